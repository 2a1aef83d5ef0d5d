// A replay's verdict as lines of text: where the bytes part, and the recorded and the received
// bytes around that place, as text and as hex.
#include "replay/ReplayReport.h"

#include <algorithm>

namespace {

// Bytes shown on each side of the place where the streams part.
constexpr qsizetype Context = 16;

const QString Red = "\x1b[31m", Green = "\x1b[32m", Plain = "\x1b[0m";

QString quotedByte(char c)
{
    switch (c) {
    case '\r':
        return "\\r";
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    default:
        if (c >= 0x20 && c < 0x7f)
            return QString(QChar(c));
        return QString("\\x%1").arg(uchar(c), 2, 16, QChar('0'));
    }
}

// One line of bytes: its text, and the column of the byte at the place (past the end when the
// bytes end before it).
struct Shown {
    QString text;
    qsizetype column = 0;
};

Shown shownBytes(QByteArrayView bytes, qsizetype at, bool hex, const QString& mark)
{
    const qsizetype from = std::max<qsizetype>(0, at - Context);
    const qsizetype to = std::min(bytes.size(), at + Context);
    Shown shown;
    shown.text = hex ? QString() : QString("\"");
    for (qsizetype i = from; i < to; ++i) {
        QString piece =
            hex ? QString("%1").arg(uchar(bytes[i]), 2, 16, QChar('0')) : quotedByte(bytes[i]);
        if (hex && i > from)
            shown.text += ' ';
        if (i == at) {
            shown.column = shown.text.size();
            if (!mark.isEmpty())
                piece = mark + piece + Plain;
        }
        shown.text += piece;
    }
    if (at >= to)
        shown.column = shown.text.size() + (hex && to > from ? 1 : 0);
    if (!hex)
        shown.text += '"';
    return shown;
}

// The lines of one form (text or hex) for both streams, with a caret under the place: one caret
// line under both when the places line up, else one under each.
void addForm(QStringList& lines, const ReplayVerdict& verdict, bool hex, bool colour)
{
    struct Row {
        QString label;
        Shown shown;
    };
    std::vector<Row> rows;
    if (verdict.expectedAt >= 0 && !verdict.expected.isEmpty())
        rows.push_back({"expected", shownBytes(verdict.expected, verdict.expectedAt, hex,
                                               colour ? Green : QString())});
    if (verdict.receivedAt >= 0)
        rows.push_back({"received", shownBytes(verdict.received, verdict.receivedAt, hex,
                                               colour ? Red : QString())});
    const QString indent = "  ";
    const auto caret = [&](qsizetype column) { return indent + QString(10 + column, ' ') + '^'; };
    const bool together = rows.size() == 2 && rows[0].shown.column == rows[1].shown.column;
    for (const Row& row : rows) {
        lines << indent + row.label + "  " + row.shown.text;
        if (!together)
            lines << caret(row.shown.column);
    }
    if (together)
        lines << caret(rows[0].shown.column);
}

}  // namespace

QString quotedBytes(QByteArrayView bytes)
{
    QString text;
    for (const char c : bytes)
        text += quotedByte(c);
    return text;
}

QStringList verdictLines(const ReplayVerdict& verdict, bool colour)
{
    const bool bad = verdict.outcome != ReplayVerdict::Outcome::Matched;
    QStringList lines{colour && bad ? Red + verdict.text + Plain : verdict.text};
    if (verdict.receivedAt < 0 && verdict.expectedAt < 0)
        return lines;
    addForm(lines, verdict, false, colour);
    addForm(lines, verdict, true, colour);
    return lines;
}
