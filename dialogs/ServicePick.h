// The port that a row of the services list gives when it is picked.
#pragma once

#include <QString>

// The number in columns 16 to 21 of the row (counted from 1): leading blanks and one sign are
// skipped, then the decimal digits up to the first other character are read; no digits read as 0.
int portInServiceRow(const QString& row);
