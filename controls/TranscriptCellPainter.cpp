// Draws the cells of transcript rows: every character's glyphs looked up once, a row's drawn in one
// run per font.
#include "controls/TranscriptCellPainter.h"

#include "platform/ui/FontCoverage.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

using transcript::RowCell;
using transcript::Unit;

namespace {

constexpr qsizetype BmpSize = 0x10000;
// Laying out a character its font lacks means a search through the fallback fonts (a character
// that no font has is not laid out: see ui::someFontHas): the first screen of random bytes brings
// hundreds of characters, of a dozen scripts. A paint lays out one new one in any case, more while
// this time lasts, so that a paint and a slice of row counting together stay within a frame.
constexpr int NewCharactersAlways = 1;
constexpr qint64 NewCharactersNs = 1'000'000;

// Printable ASCII: drawn from the glyphs looked up once, the font's own advance matching the cells.
bool isPlain(const RowCell& cell) { return cell.kind == Unit::Glyph && cell.shown < 0x7F; }

int controlSlot(uchar byte) { return byte == 0x7F ? 32 : byte; }

}  // namespace

void TranscriptCellPainter::setFont(const QFont& font, qreal left, qreal cellWidth, int rowHeight,
                                    int ascent)
{
    font_ = font;
    left_ = left;
    cellWidth_ = cellWidth;
    rowHeight_ = rowHeight;
    ascent_ = ascent;
    controlFont_ = font;
    controlFont_.setPixelSize(std::max(6, rowHeight * 2 / 3));

    fonts_.assign(1, QRawFont::fromFont(font));
    QString ascii;
    for (char16_t c = ' '; c < 0x7F; ++c)
        ascii += QChar(c);
    const QList<quint32> indexes = fonts_.front().glyphIndexesForString(ascii);
    for (qsizetype i = 0; i < indexes.size(); ++i)
        plainGlyphs_[size_t(' ' + i)] = indexes[i];
    glyphs_.clear();
    laidOut_.clear();
    bmpChars_.assign(BmpSize, -1);
    otherChars_.clear();
    controlLabels_.fill(-1);
    // A character that no font has: the font's missing-glyph box (glyph 0) on the line of a
    // space, with its own advance.
    const LaidOut line = layOut(QStringLiteral(" "), font_);
    glyphs_.resize(size_t(line.first));
    glyphs_.push_back({0, 0, QPointF(0, line.ascent)});
    laidOut_.push_back({qsizetype(glyphs_.size() - 1), 1,
                        fonts_.front().advancesForGlyphIndexes(QList<quint32>{0}).value(0).x(),
                        line.ascent, line.height});
    missingGlyph_ = qint32(laidOut_.size() - 1);
}

void TranscriptCellPainter::beginPaint()
{
    newCharacters_ = 0;
    paintClock_.start();
    deferred_ = false;
}

void TranscriptCellPainter::draw(QPainter& painter, const transcript::Row& row, size_t first,
                                 size_t last, int y, const QColor& colour, const QColor& muted)
{
    const qreal baseline = y + ascent_;
    painter.setPen(colour);
    for (size_t i = first; i < last; ++i) {
        const RowCell& cell = row.cells[i];
        const qreal x = left_ + cell.column * cellWidth_;
        if (isPlain(cell)) {
            plain_.indexes.append(plainGlyphs_[cell.shown]);
            plain_.positions.append(QPointF(x, baseline));
            continue;
        }
        if (cell.kind == Unit::Tab)
            continue;  // blank cells
        const QRectF box(x, y, cell.width * cellWidth_, rowHeight_);
        if (cell.kind == Unit::Control) {
            // The byte's two hex digits in a frame, in a colour between the text's and the
            // background's: no font has pictures for control bytes, and every font has hex digits.
            frames_.append(box.adjusted(0.5, 1.5, -1.5, -1.5));
            qint32& slot = controlLabels_[size_t(controlSlot(transcript::controlByte(cell.shown)))];
            if (slot < 0) {
                const QString digits =
                    QStringLiteral("%1")
                        .arg(transcript::controlByte(cell.shown), 2, 16, QChar('0'))
                        .toUpper();
                laidOut_.push_back(layOut(digits, controlFont_));
                slot = qint32(laidOut_.size() - 1);
            }
            const LaidOut& label = laidOut_[size_t(slot)];
            add(labelBatches_, label,
                {box.left() + (box.width() - label.advance) / 2,
                 box.top() + (box.height() - label.height) / 2});
            continue;
        }
        const qsizetype index = charIndex(cell.shown);
        if (index < 0) {
            deferred_ = true;  // blank until the next paint
            continue;
        }
        const LaidOut& text = laidOut_[size_t(index)];
        // A glyph wider than its cells (from a fallback font) is narrowed to fit, so that it
        // hides nothing after it and the cells stay where the mouse finds them.
        if (text.advance <= box.width())
            add(textBatches_, text,
                {box.left() + (box.width() - text.advance) / 2, baseline - text.ascent});
        else
            drawScaled(painter, text, box, baseline);
    }
    // Where ink spills into a neighbour's cells, what is drawn later wins: frames over other
    // characters, plain text over both, as when every cell was drawn on its own.
    flush(painter, textBatches_);
    if (!frames_.isEmpty()) {
        painter.setPen(muted);
        painter.drawRects(frames_.constData(), int(frames_.size()));
        frames_.clear();
        flush(painter, labelBatches_);
        painter.setPen(colour);
    }
    flush(painter, plain_, fonts_.front());
}

qsizetype TranscriptCellPainter::charIndex(char32_t c)
{
    qint32 index = c < BmpSize ? bmpChars_[c] : otherChars_.value(c, -1);
    if (index >= 0)
        return index;
    if (!ui::someFontHas(c)) {
        index = missingGlyph_;  // without a search through the fallback fonts
    } else {
        if (newCharacters_ >= NewCharactersAlways && paintClock_.nsecsElapsed() >= NewCharactersNs)
            return -1;
        ++newCharacters_;
        laidOut_.push_back(layOut(QString::fromUcs4(&c, 1), font_));
        index = qint32(laidOut_.size() - 1);
    }
    if (c < BmpSize)
        bmpChars_[c] = index;
    else
        otherChars_.insert(c, index);
    return index;
}

TranscriptCellPainter::LaidOut TranscriptCellPainter::layOut(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    LaidOut laid{qsizetype(glyphs_.size()), 0, line.naturalTextWidth(), line.ascent(),
                 line.height()};
    for (const QGlyphRun& run : line.glyphRuns()) {
        const int font = fontIndex(run.rawFont());
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            glyphs_.push_back({indexes[i], font, positions[i]});
    }
    laid.count = qsizetype(glyphs_.size()) - laid.first;
    return laid;
}

int TranscriptCellPainter::fontIndex(const QRawFont& font)
{
    const auto found = std::find(fonts_.begin(), fonts_.end(), font);
    if (found != fonts_.end())
        return int(found - fonts_.begin());
    fonts_.push_back(font);
    return int(fonts_.size() - 1);
}

void TranscriptCellPainter::add(std::vector<Batch>& batches, const LaidOut& text, QPointF origin)
{
    batches.resize(fonts_.size());
    for (qsizetype i = text.first; i < text.first + text.count; ++i) {
        const Glyph& glyph = glyphs_[size_t(i)];
        batches[size_t(glyph.font)].indexes.append(glyph.index);
        batches[size_t(glyph.font)].positions.append(origin + glyph.position);
    }
}

void TranscriptCellPainter::flush(QPainter& painter, std::vector<Batch>& batches)
{
    for (size_t font = 0; font < batches.size(); ++font)
        flush(painter, batches[font], fonts_[font]);
}

void TranscriptCellPainter::flush(QPainter& painter, Batch& batch, const QRawFont& font)
{
    if (batch.indexes.isEmpty())
        return;
    {
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes(batch.indexes);
        run.setPositions(batch.positions);
        painter.drawGlyphRun(QPointF(), run);
    }  // the run shares the lists: gone before they are cleared, they keep their capacity
    batch.indexes.clear();
    batch.positions.clear();
}

void TranscriptCellPainter::drawScaled(QPainter& painter, const LaidOut& text, const QRectF& box,
                                       qreal baseline)
{
    painter.save();
    painter.translate(box.left(), 0);
    painter.scale(box.width() / text.advance, 1);
    std::vector<Batch> alone(fonts_.size());
    add(alone, text, {0, baseline - text.ascent});
    flush(painter, alone);
    painter.restore();
}
