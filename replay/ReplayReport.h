// A replay's verdict as lines of text: where the bytes part, and the recorded and the received
// bytes around that place, as text and as hex.
#pragma once

#include "replay/SessionReplay.h"

#include <QStringList>

// The verdict's line, then for a difference the bytes around it; with `colour`, ANSI colours mark
// the first differing byte (green as recorded, red as received) and the verdict's line.
QStringList verdictLines(const ReplayVerdict& verdict, bool colour);

// Bytes as a quoted text: printable ASCII as it is, \r \n \t \\ \" and \xHH for the rest.
QString quotedBytes(QByteArrayView bytes);
