// Draws the cells of transcript rows: every character's glyphs looked up once, a row's drawn in one
// run per font.
#pragma once

#include "controls/TranscriptText.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>

#include <array>
#include <vector>

class QColor;
class QPainter;

class TranscriptCellPainter {
public:
    // The view's font and its cells: `left` is where column 0 starts.
    void setFont(const QFont& font, qreal left, qreal cellWidth, int rowHeight, int ascent);

    // Starts a paint: it lays out the characters it has not drawn before for a bounded time.
    void beginPaint();
    // Characters of this paint were left out, to be laid out by the next one.
    bool deferred() const { return deferred_; }

    // Draws cells [first, last) of a row whose top is at y: characters in `colour`, control bytes
    // as their hex digits in a frame in `muted`.
    void draw(QPainter& painter, const transcript::Row& row, size_t first, size_t last, int y,
              const QColor& colour, const QColor& muted);

private:
    // One glyph of a character or label laid out on its own, from the top left of its line.
    struct Glyph {
        quint32 index;
        int font;  // in fonts_
        QPointF position;
    };
    // A character or a control byte's label as its font and fallbacks lay it out alone.
    struct LaidOut {
        qsizetype first = 0;  // its glyphs in glyphs_
        qsizetype count = 0;
        qreal advance = 0;
        qreal ascent = 0;
        qreal height = 0;
    };
    // Glyphs of one font gathered for one run.
    struct Batch {
        QList<quint32> indexes;
        QList<QPointF> positions;
    };

    qsizetype charIndex(char32_t c);
    LaidOut layOut(const QString& text, const QFont& font);
    int fontIndex(const QRawFont& font);
    void add(std::vector<Batch>& batches, const LaidOut& text, QPointF origin);
    void flush(QPainter& painter, std::vector<Batch>& batches);
    void flush(QPainter& painter, Batch& batch, const QRawFont& font);
    void drawScaled(QPainter& painter, const LaidOut& text, const QRectF& box, qreal baseline);

    QFont font_;
    QFont controlFont_;  // the hex digits of control bytes
    qreal left_ = 0;
    qreal cellWidth_ = 1;
    int rowHeight_ = 1;
    int ascent_ = 0;

    std::vector<QRawFont> fonts_;  // the view's own first: printable ASCII is drawn from it
    std::array<quint32, 128> plainGlyphs_{};
    std::vector<Glyph> glyphs_;
    std::vector<LaidOut> laidOut_;
    // Random bytes bring some two thousand distinct characters into view: each is laid out once,
    // found again in a flat table for the first 64 Ki code points and a hash for the rest.
    std::vector<qint32> bmpChars_;  // index in laidOut_, -1 while not laid out
    QHash<char32_t, qint32> otherChars_;
    std::array<qint32, 33> controlLabels_{};  // bytes 0-31 and DEL (at 32); -1 while not laid out
    qint32 missingGlyph_ = -1;                // in laidOut_: what a character no font has shows
    int newCharacters_ = 0;                   // laid out in this paint
    QElapsedTimer paintClock_;
    bool deferred_ = false;

    // Reused from row to row so that drawing a row allocates nothing once they have grown.
    Batch plain_;
    std::vector<Batch> textBatches_, labelBatches_;
    QList<QRectF> frames_;
};
