// How transcript bytes are shown: UTF-8 decoded into display units, wrapped into rows of
// fixed-pitch columns.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <limits>
#include <vector>

namespace transcript {

// One displayed unit of an entry: a character, a control byte, a tab, or a line break (CR LF, CR
// alone or LF alone).
struct Unit {
    enum Kind : quint8 { Glyph, Control, Tab, Break };
    // The unit's text: U+FFFD for a malformed sequence, U+2400.. (U+2421 for DEL) for a control
    // byte.
    char32_t shown = 0;
    int size = 0;  // bytes the unit takes
    Kind kind = Glyph;
    int width = 1;  // cells: two for a wide character and a control byte; a tab's is set by its row
};

// The control byte a Control unit stands for.
uchar controlByte(char32_t shown);

// Cells a character takes: two for East Asian wide and full-width characters and emoji.
int charWidth(char32_t c);

// The unit that starts at `at` (at < bytes.size()). A malformed sequence yields one U+FFFD for each
// maximal part of it that could have begun a character.
Unit decodeUnit(QByteArrayView bytes, qsizetype at);

// The displayed text of bytes[from, to): line breaks as \n, tabs as \t. Both ends are unit
// boundaries.
QString displayedText(QByteArrayView bytes, qsizetype from, qsizetype to);

// Moves past whole units from `from` while their characters (UTF-16 code units) fit in `chars`,
// which is reduced by what was passed; returns the offset reached.
qsizetype skipChars(QByteArrayView bytes, qsizetype from, qint64& chars);

// Rows: every unit takes its width in columns, a tab up to the next multiple of eight; a unit that
// does not fit in the row starts the next one (a unit wider than the row fills a row of its own);
// a line break ends its row. Every row but the first starts at column `indent` (less than
// `columns`), under the text that follows a time.

inline constexpr qint64 NoRow = std::numeric_limits<qint64>::max();

// A place in an entry's rows: a unit boundary, the row it is on and the columns used before it.
struct WrapPos {
    qsizetype offset = 0;
    qint64 row = 0;
    qint64 column = 0;
    bool operator==(const WrapPos&) const = default;
};

// Walks from `from` until the start of row `row` (returned with its first column), until the unit
// at `stop` has been placed in its row, or to the end of the bytes, whichever comes first.
WrapPos walk(QByteArrayView bytes, int columns, WrapPos from, qint64 row, qsizetype stop,
             int indent = 0);

// The instructions a walk can take its bytes in with, each set faster than the one before.
enum class WalkInstructions { Portable, Ssse3, Avx2 };
// The best set this processor has: the one walk takes.
WalkInstructions bestWalkInstructions();
// Walk with a given set, no better than the best: every set finds the same rows.
WrapPos walkWith(WalkInstructions instructions, QByteArrayView bytes, int columns, WrapPos from,
                 qint64 row, qsizetype stop, int indent = 0);

// Rows the bytes take: at least one, and one more after a line break at the very end.
inline qint64 countRows(QByteArrayView bytes, int columns)
{
    return walk(bytes, columns, {}, NoRow, bytes.size()).row + 1;
}

// One row laid out for painting and hit testing.
struct RowCell {
    qsizetype offset;     // the unit's first byte
    qint64 column;        // its first column
    int width;            // columns it covers
    qsizetype textIndex;  // its first character in Row::text
    char32_t shown;       // the unit's text (a space for a tab)
    Unit::Kind kind;
};
struct Row {
    QString text;  // as drawn: tabs expanded to spaces
    std::vector<RowCell> cells;
    qsizetype end =
        0;  // offset after the row's last unit (a line break that ends the row lies here)
    qsizetype next = 0;   // where the next row starts
    bool broken = false;  // the row ends with a line break
    int indent = 0;       // the column its first unit starts at
};

// The row that starts at `start`.
Row layRow(QByteArrayView bytes, int columns, qsizetype start, int indent = 0);

}  // namespace transcript
