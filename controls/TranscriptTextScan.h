// The two ways the row walk goes through bytes: unit by unit, and in windows of 64 bytes that
// vector instructions classify at once.
#pragma once

#include "controls/TranscriptText.h"

namespace transcript {

// The walk unit by unit: blocks of sixteen bytes for plain text and one- and two-byte units, the
// full decoder for the rest. Any processor runs it; the windows hand it the last unit before
// `stop`.
WrapPos walkPortable(QByteArrayView bytes, int columns, WrapPos from, qint64 row, qsizetype stop,
                     int indent);

// Walks `at` on through whole windows of units that start before `stop`, with the given
// instructions (not Portable), while the rows after the first are two columns wide or more.
// True when it reached the start of `row` (then `at` is what walk returns); false when it stopped
// at the first unit boundary at or past `stop`, for the portable walk to go on from.
bool walkWindows(WalkInstructions instructions, QByteArrayView bytes, int columns, WrapPos& at,
                 qint64 row, qsizetype stop, int indent);

}  // namespace transcript
