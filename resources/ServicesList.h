// The built-in services list: the rows of a Unix services database, as the services dialog shows
// them.
#pragma once

#include <QStringList>

namespace services {

// The 314 rows in stored order, without line ends.
QStringList servicesList();

}  // namespace services
