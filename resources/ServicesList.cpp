// The built-in services list, read from the program's compiled-in resources.
#include "resources/ServicesList.h"

#include <QFile>

// The resource lives in a static library: referencing its initialiser keeps it in the program.
static void initServicesResource() { Q_INIT_RESOURCE(services); }

namespace services {

QStringList servicesList()
{
    static const bool registered = (initServicesResource(), true);
    Q_UNUSED(registered);
    QFile file(":/services/services.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rows = QString::fromLatin1(file.readAll()).split('\n');
    // The file ends with a line end, which leaves one empty piece behind the last row.
    if (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast();
    return rows;
}

}  // namespace services
