// Fuzz target: the transcript's decoding and row layout agree with each other on any bytes.
#include "controls/TranscriptText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace transcript;

namespace {

// Every byte belongs to exactly one unit, and the displayed text is the units' texts in order.
void CheckUnits(QByteArrayView bytes)
{
    QString joined;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const Unit unit = decodeUnit(bytes, at);
        FuzzCheck(unit.size >= 1 && at + unit.size <= bytes.size(),
                  "a unit takes one byte or more, within the bytes");
        FuzzCheck(unit.kind == Unit::Tab || unit.kind == Unit::Break
                      || (unit.width >= 1 && unit.width <= 2),
                  "a character or control byte takes one or two cells");
        joined += displayedText(bytes, at, at + unit.size);
        at += unit.size;
    }
    FuzzCheck(joined == displayedText(bytes, 0, bytes.size()),
              "the whole text is the units' texts in order");
}

// Rows laid one after another cover the bytes in order, fit the columns, and are as many as
// countRows says; walking to a row finds where layRow starts it.
void CheckRows(QByteArrayView bytes, int columns)
{
    const qint64 rows = countRows(bytes, columns);
    FuzzCheck(rows >= 1, "at least one row");
    qsizetype start = 0;
    for (qint64 r = 0; r < rows; ++r) {
        const WrapPos walked = walk(bytes, columns, {}, r, bytes.size());
        FuzzCheck(walked.offset == start && walked.column == 0,
                  "walking to a row reaches the row's start");
        const Row row = layRow(bytes, columns, start);
        qsizetype offset = start;
        qint64 column = 0;
        for (const RowCell& cell : row.cells) {
            FuzzCheck(cell.offset == offset && cell.column == column, "cells follow each other");
            FuzzCheck(cell.column + cell.width <= columns || row.cells.size() == 1,
                      "a row fits its columns");
            offset += decodeUnit(bytes, offset).size;
            column += cell.width;
        }
        FuzzCheck(row.end == offset || row.cells.empty(), "a row ends after its last unit");
        FuzzCheck(row.next >= row.end && row.next <= bytes.size(),
                  "the next row starts after this one");
        if (r + 1 < rows)
            FuzzCheck(row.next > start || row.broken, "rows before the last move on");
        start = row.next;
    }
    FuzzCheck(start == bytes.size(), "the rows cover every byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int columns = 1 + data[0] % 120;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    CheckUnits(bytes);
    CheckRows(bytes, columns);
    return 0;
}
