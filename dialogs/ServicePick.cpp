// The port that a row of the services list gives when it is picked.
#include "dialogs/ServicePick.h"

namespace {
constexpr int PickColumn = 16;
constexpr int PickWidth = 6;
}  // namespace

int portInServiceRow(const QString& row)
{
    const QString window = row.mid(PickColumn - 1, PickWidth);
    qsizetype at = 0;
    while (at < window.size() && window[at] == ' ')
        ++at;
    if (at < window.size() && (window[at] == '+' || window[at] == '-'))
        ++at;
    int value = 0;
    for (; at < window.size() && window[at] >= '0' && window[at] <= '9'; ++at)
        value = value * 10 + window[at].digitValue();
    return value;
}
