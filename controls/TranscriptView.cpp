// The transcript: a read-only, colour-coded, append-only text view that lays out only what is in
// view.
#include "controls/TranscriptView.h"

#include "controls/TranscriptAccessible.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

using transcript::Row;
using transcript::RowCell;

namespace {

constexpr int Margin = 2;  // pixels left and right of the text
constexpr qint64 FramePutOffBytes = 4 << 20;
constexpr int FramesPutOffAtMost = 10;
constexpr int LayOutBudgetMs = 4;  // the longest a slice of row counting holds up the event loop
constexpr int FrameMs = 16;  // added lines reach the screen and the scroll bar at most this often
constexpr int DragScrollMs = 50;        // scrolling while a selection is dragged past an edge
constexpr int SearchSliceMs = 8;        // the longest a slice of a search holds up the event loop
constexpr int MatchCacheEntries = 256;  // entries whose matches are kept between paints

// Times and control bytes' frames are drawn fainter than their entry, yet at least this contrast
// ratio against the background: WCAG's least for text is 4.5, and the edges of thin glyphs come
// out fainter than their colour.
constexpr qreal MutedContrast = 5.5;

const QColor MatchColour(255, 240, 120);        // every match in view
const QColor CurrentMatchColour(255, 160, 60);  // the one found last

// A fixed-pitch font that has U+FFFD and most symbols; what it lacks is drawn by a fallback
// font, squeezed into the character's cells.
QFont transcriptFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    return font;
}

// WCAG's contrast ratio of two colours, from their relative luminance: 1 to 21.
qreal contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](qreal v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a double click selects: a run of characters of one class.
int charClass(QStringView text)
{
    const char32_t c = text.size() > 1 && text[0].isHighSurrogate()
                           ? QChar::surrogateToUcs4(text[0], text[1])
                           : text[0].unicode();
    if (QChar::isLetterOrNumber(c) || c == '_')
        return 0;
    return QChar::isSpace(c) ? 1 : 2;
}

}  // namespace

TranscriptView::TranscriptView(QWidget* parent)
    : TranscriptView(TranscriptStore::Options{}, transcriptFont(), parent)
{
}

TranscriptView::TranscriptView(const QFont& font, QWidget* parent)
    : TranscriptView(TranscriptStore::Options{}, font, parent)
{
}

TranscriptView::TranscriptView(const TranscriptStore::Options& storeOptions, QWidget* parent)
    : TranscriptView(storeOptions, transcriptFont(), parent)
{
}

TranscriptView::TranscriptView(const TranscriptStore::Options& storeOptions, const QFont& font,
                               QWidget* parent)
    : QAbstractScrollArea(parent), store_(storeOptions)
{
    static const bool accessible = (TranscriptAccessible::install(), true);
    Q_UNUSED(accessible);
    setFont(font);
    // The background stays white and the text black whatever the desktop's palette: the
    // entries' own colours are chosen against white (navy on a dark base would be unreadable).
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::ArrowCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // the paint fills what it paints
    housekeeping_.setSingleShot(true);
    housekeeping_.setInterval(0);
    frame_.setSingleShot(true);
    frame_.setInterval(FrameMs);
    connect(&housekeeping_, &QTimer::timeout, this, &TranscriptView::housekeep);
    connect(&frame_, &QTimer::timeout, this, &TranscriptView::showAddedRows);
    searchSlices_.setSingleShot(true);
    searchSlices_.setInterval(0);
    connect(&searchSlices_, &QTimer::timeout, this, &TranscriptView::searchSlice);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &TranscriptView::scrollBarAction);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this,
            &TranscriptView::scrollBarMoved);
    // From the store's writer thread: what it did is taken in here, on this one.
    store_.setWriteProgressHandler([this] {
        QMetaObject::invokeMethod(this, &TranscriptView::writesProgressed, Qt::QueuedConnection);
    });
    layout_.setSpill(store_.indexSpill());
    // From the layout's counting thread: the rows it waited for are counted.
    layout_.countInBackground([this] {
        QMetaObject::invokeMethod(this, &TranscriptView::scheduleHousekeeping,
                                  Qt::QueuedConnection);
    });
    updateMetrics();
}

void TranscriptView::addLine(QByteArrayView bytes, const QColor& colour, quint32 peer)
{
    store_.append(bytes, colour.isValid() ? colour : defaultColour_, -1,
                  TranscriptStore::Kind::Data, peer);
    if (store_.carried(store_.count() - 1) > 0)
        entryEndChanged(store_.count() - 2);
    entryAppended(peer);
}

void TranscriptView::addStatusLine(const QString& text, const QColor& colour, quint32 peer)
{
    store_.append(text.toUtf8(), colour.isValid() ? colour : defaultColour_, -1,
                  TranscriptStore::Kind::Status, peer);
    entryAppended(peer);
}

void TranscriptView::addDatagram(QByteArrayView bytes, const QColor& colour, quint32 peer)
{
    store_.append(bytes, colour.isValid() ? colour : defaultColour_, -1,
                  TranscriptStore::Kind::Datagram, peer);
    entryAppended(peer);
}

void TranscriptView::entryAppended(quint32 peer)
{
    takeStoreChanges();
    // A number of more digits than the peer column fits widens it for every entry.
    if (peer != 0 && shown_.fitPeers())
        presentationChanged();
    entriesAdded();
}

void TranscriptView::entryEndChanged(qsizetype entry)
{
    // The entry's text ends sooner: the next entry carried its last bytes away. Hex rows show the
    // entry's own bytes.
    if (shown_.hexShown(entry))
        return;
    shown_.forget();
    layout_.lastUnitTaken(entry);
    if (qsizetype(charsBefore_.size()) > entry + 1)
        charsBefore_.resize(size_t(entry + 1));
    matches_.remove(entry);
    const qsizetype end = shown_.size(entry);
    for (TextPos* at : {&anchor_, &active_})
        if (at->entry == entry)
            at->offset = std::min(at->offset, end);
    if (top_.entry == entry) {
        topOffset_ = std::min(topOffset_, end);
        top_.row = layout_.rowOf(entry, topOffset_);
    }
    repaintWhole_ = true;
}

void TranscriptView::entriesAdded()
{
    scheduleHousekeeping();
    scheduleFrame();
    emit changed();
}

bool TranscriptView::takeStoreChanges()
{
    bool changes = false;
    if (const std::optional<QString> failure = store_.takeWriteFailure()) {
        store_.appendNote(failure->toUtf8(), Qt::red);
        changes = true;
    }
    if (const std::optional<TranscriptStore::Dropped> dropped = store_.takeDropped()) {
        shown_.forget();
        entriesDropped(*dropped);
        changes = true;
    }
    return changes;
}

void TranscriptView::writesProgressed()
{
    store_.collectWrites();
    if (takeStoreChanges())
        entriesAdded();
    if (!store_.writesBehind())
        emit writesCaughtUp();
}

void TranscriptView::addLine(const QString& text, const QColor& colour, quint32 peer)
{
    addLine(QByteArrayView(text.toUtf8()), colour, peer);
}

void TranscriptView::entriesDropped(const TranscriptStore::Dropped& dropped)
{
    // Places in the entries that were dropped move to the entry that stands for them.
    const auto moved = [&](qsizetype& entry) {
        if (entry < dropped.entry)
            return false;
        entry = entry > dropped.entry + dropped.removed ? entry - dropped.removed : dropped.entry;
        return entry == dropped.entry;
    };
    for (TextPos* at : {&anchor_, &active_})
        if (moved(at->entry))
            at->offset = 0;
    if (moved(top_.entry)) {
        top_.row = 0;
        topOffset_ = 0;
    }
    layout_.entriesRemoved(dropped.entry, dropped.end, dropped.removed);
    forgetCharCounts();
    forgetMatches();
    currentMatch_ = {};
    shownTop_.reset();  // the rows in view are other rows now
    viewport()->update();
}

void TranscriptView::clear()
{
    store_.clear();
    layout_.setSpill(store_.indexSpill());
    shown_.forget();
    layout_.forget(0);
    search_.cancel();
    searchSlices_.stop();
    currentMatch_ = {};
    forgetMatches();
    forgetCharCounts();
    anchor_ = active_ = {};
    followBottom_ = true;
    top_ = {};
    topOffset_ = 0;
    refresh();
    emit writesCaughtUp();  // nothing waits for the file any more
}

void TranscriptView::setHexView(bool on)
{
    if (on != shown_.hex()) {
        shown_.setHex(on);
        presentationChanged();
    }
}

void TranscriptView::setTimestampsShown(bool on)
{
    if (on != shown_.timestamps()) {
        shown_.setTimestamps(on);
        presentationChanged();
    }
}

void TranscriptView::setShowsPeers(bool on)
{
    if (on != shown_.peers()) {
        shown_.setPeers(on);
        presentationChanged();
    }
}

void TranscriptView::presentationChanged()
{
    // Offsets into the shown text mean other bytes now: the selection goes, the top row stays
    // on its entry.
    anchor_ = active_ = {};
    top_.row = 0;
    topOffset_ = 0;
    layout_.forget(0);
    forgetCharCounts();
    // Matches are of what was shown: the same text is looked for in what is shown now.
    search_.setQuery(findText_, findCase_);
    searchSlices_.stop();
    currentMatch_ = {};
    forgetMatches();
    scheduleHousekeeping();
    refresh();
}

qint64 TranscriptView::entryTime(qsizetype index) const
{
    if (index < 0 || index >= store_.count())
        return -1;
    return store_.time(index);
}

QByteArray TranscriptView::entryBytes(qsizetype index) const
{
    if (index < 0 || index >= store_.count())
        return {};
    return store_.bytes(index).toByteArray();
}

QColor TranscriptView::entryColour(qsizetype index) const
{
    if (index < 0 || index >= store_.count())
        return {};
    return store_.colour(index);
}

quint32 TranscriptView::entryPeer(qsizetype index) const
{
    if (index < 0 || index >= store_.count())
        return 0;
    return store_.peer(index);
}

QString TranscriptView::selectedText() const
{
    return textBetween(std::min(anchor_, active_), std::max(anchor_, active_));
}

QString TranscriptView::textBetween(TextPos from, TextPos to) const
{
    QString text;
    for (qsizetype entry = from.entry; entry <= to.entry && entry < store_.count(); ++entry) {
        const TranscriptPresentation::Shown data = shown_.bytes(entry);
        const QByteArrayView bytes = data.view();
        text += transcript::displayedText(bytes, entry == from.entry ? from.offset : 0,
                                          entry == to.entry ? to.offset : bytes.size());
        if (entry < to.entry)
            text += QChar('\n');
    }
    return text;
}

void TranscriptView::setSelection(qint64 start, qint64 length)
{
    start = std::max<qint64>(start, 0);
    anchor_ = posOfChar(start);
    active_ = length > 0 ? posOfChar(start + std::min(length, LLONG_MAX - start)) : anchor_;
    viewport()->update();
}

void TranscriptView::copy()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TranscriptView::scrollToBottom()
{
    followBottom_ = true;
    scheduleFrame();
}

void TranscriptView::scrollLines(int lines)
{
    if (store_.count() > 0)
        moveTop(layout_.move(top(), lines));
}

bool TranscriptView::atBottom() const { return top() == bottomTop(); }

int TranscriptView::firstVisibleLine() const
{
    const RowPos at = top();
    layout_.layOutThrough(at.entry - 1);
    return int(std::min<qint64>(layout_.rowsBefore(at.entry) + at.row, INT_MAX));
}

QStringList TranscriptView::visibleRows() const
{
    QStringList rows;
    visitRows(pageRows(),
              [&](qsizetype, const Row& row, int) { rows << QString(row.indent, ' ') + row.text; });
    return rows;
}

// Layout and scrolling.

void TranscriptView::updateMetrics()
{
    const QFontMetrics metrics(font());
    charWidth_ = std::max<qreal>(QFontMetricsF(font()).horizontalAdvance(QChar('M')), 1);
    rowHeight_ = std::max(metrics.lineSpacing(), 1);
    ascent_ = metrics.ascent();
    cells_.setFont(font(), Margin, charWidth_, rowHeight_, ascent_);
    applyWidth();
}

void TranscriptView::applyWidth()
{
    const int columns = std::max(1, int((viewport()->width() - 2 * Margin) / charWidth_));
    const bool rewrap = columns != layout_.columns();
    layout_.setColumns(columns);
    if (shown_.setColumns(columns)) {
        presentationChanged();  // hex rows of another length
    } else if (rewrap) {
        if (!followBottom_)
            top_.row = layout_.rowOf(top_.entry, topOffset_);
        scheduleHousekeeping();
    }
    if (!followBottom_ && top_ >= bottomTop())
        followBottom_ = true;
    syncScrollBar();
    viewport()->update();
}

int TranscriptView::pageRows() const { return std::max(1, viewport()->height() / rowHeight_); }

RowPos TranscriptView::bottomTop() const { return layout_.move(layout_.last(), 1 - pageRows()); }

RowPos TranscriptView::top() const
{
    if (!followBottom_) {
        const RowPos bottom = bottomTop();
        return top_ < bottom ? top_ : bottom;
    }
    return bottomTop();
}

void TranscriptView::moveTop(RowPos at)
{
    followBottom_ = at >= bottomTop();
    if (!followBottom_) {
        top_ = at;
        topOffset_ = layout_.rowStart(at);
    }
    syncScrollBar();
    viewport()->update();
}

void TranscriptView::syncScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int maximum = int(std::clamp<qint64>(layout_.totalRows() - pageRows(), 0, INT_MAX));
    const qint64 value = followBottom_ ? maximum : layout_.rowsBefore(top_.entry) + top_.row;
    syncingBar_ = true;
    bar->setRange(0, maximum);
    bar->setPageStep(pageRows());
    bar->setSingleStep(1);
    if (!bar->isSliderDown())  // a dragged slider stays under the mouse
        bar->setValue(int(std::min<qint64>(value, maximum)));
    syncingBar_ = false;
}

void TranscriptView::scrollBarAction(int action)
{
    // Steps move from the row in view, so they stay exact while far rows are only estimated.
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        scrollLines(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        scrollLines(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        scrollLines(pageRows());
        break;
    case QAbstractSlider::SliderPageStepSub:
        scrollLines(-pageRows());
        break;
    case QAbstractSlider::SliderToMinimum:
        moveTop({});
        break;
    case QAbstractSlider::SliderToMaximum:
        moveTop(bottomTop());
        break;
    case QAbstractSlider::SliderMove:
        // The wheel moves the slider without holding it; a drag goes to scrollBarMoved.
        if (!bar->isSliderDown())
            scrollLines(bar->sliderPosition() - bar->value());
        break;
    default:
        break;
    }
}

void TranscriptView::scrollBarMoved(int value)
{
    if (syncingBar_)
        return;
    followBottom_ = value >= verticalScrollBar()->maximum();
    if (!followBottom_) {
        top_ = layout_.atRow(value);
        topOffset_ = layout_.rowStart(top_);
    }
    viewport()->update();
}

void TranscriptView::scrollContentsBy(int, int)
{
    // The view follows the scroll bar in scrollBarMoved; there is nothing to shift.
}

void TranscriptView::housekeep()
{
    // Rows the counting thread has yet to count call for the next slice when they are done.
    if (!layout_.layOut(QDeadlineTimer(LayOutBudgetMs)) && !layout_.waitingForCounts())
        housekeeping_.start();
    scheduleFrame();
}

void TranscriptView::scheduleHousekeeping()
{
    if (!housekeeping_.isActive())
        housekeeping_.start();
}

void TranscriptView::scheduleFrame()
{
    // Restarting a running timer would put the frame off for as long as lines keep coming.
    if (!frame_.isActive())
        frame_.start();
}

void TranscriptView::refresh()
{
    syncScrollBar();
    viewport()->update();
}

void TranscriptView::showAddedRows()
{
    // A frame waits while the housekeeping's slices count a long stretch (a huge line), a few
    // frames at most; then it shows the rows counted so far, which grow with the slices. Rows
    // the counting thread has are soon counted: the frame shows the rows at the end meanwhile.
    if (layout_.laidOut() < shown_.count() && !layout_.waitingForCounts()
        && shown_.start(shown_.count()) - shown_.start(layout_.laidOut()) > FramePutOffBytes
        && framesPutOff_ < FramesPutOffAtMost) {
        ++framesPutOff_;
        scheduleFrame();
        return;
    }
    framesPutOff_ = 0;
    syncScrollBar();
    if (std::exchange(repaintWhole_, false)) {
        viewport()->update();
        return;
    }
    // Rows are only ever added below the last one: the picture moves up by the rows the top row
    // moved, and only the rows below what it showed are painted. Sending the whole viewport to
    // the display at every frame was most of what painting cost on an X server.
    const int viewRows = (viewport()->height() + rowHeight_ - 1) / rowHeight_;
    if (!shownTop_ || store_.count() == 0) {
        viewport()->update();
        return;
    }
    const RowPos now = top();
    const qint64 moved = rowsBetween(*shownTop_, now, viewRows);
    if (moved < 0 || moved >= viewRows) {
        viewport()->update();
        return;
    }
    shownRows_ =
        std::max<qint64>(shownRows_ - moved, 0);  // the painting of the rest tells the rows
    shownTop_ = now;
    const int from = int(shownRows_) * rowHeight_;
    if (moved > 0)
        viewport()->scroll(0, int(-moved * rowHeight_));
    if (from < viewport()->height())
        viewport()->update(0, from, viewport()->width(), viewport()->height() - from);
}

qint64 TranscriptView::rowsBetween(RowPos from, RowPos to, qint64 limit) const
{
    if (to < from)
        return -1;
    qint64 rows = to.row - from.row;
    for (qsizetype entry = from.entry; entry < to.entry && rows < limit; ++entry)
        rows += layout_.rows(entry);
    return std::min(rows, limit);
}

// Painting.

template <typename Visit>
void TranscriptView::visitRows(int count, Visit visit) const
{
    if (store_.count() > 0)
        visitRows(top(), 0, count, visit);
}

template <typename Visit>
void TranscriptView::visitRows(RowPos at, int index, int end, Visit visit) const
{
    qsizetype start = layout_.rowStart(at);
    for (; index < end; ++index) {
        const TranscriptPresentation::Shown data = shown_.bytes(at.entry);
        const QByteArrayView bytes = data.view();
        const Row row =
            transcript::layRow(bytes, layout_.columns(), start, layout_.indent(at.entry));
        visit(at.entry, row, index);
        if (row.broken || row.next < bytes.size()) {
            start = row.next;
            ++at.row;
        } else if (at.entry + 1 < store_.count()) {
            ++at.entry;
            at.row = 0;
            start = 0;
        } else {
            break;
        }
    }
}

qreal TranscriptView::columnX(qint64 column) const { return Margin + column * charWidth_; }

void TranscriptView::paintEvent(QPaintEvent* event)
{
    const qint64 scannedBefore = layout_.bytesScanned();
    qint64 rowBytes = 0;
    QPainter painter(viewport());
    cells_.beginPaint();
    const QRect area = event->rect();
    painter.fillRect(area, palette().base());
    // A part of the picture is painted from the top row the rest of it shows, which may lag
    // behind the rows added since the picture was shifted up.
    if (!shownTop_ || QRegion(viewport()->rect()).subtracted(event->region()).isEmpty())
        shownTop_ = top();
    const int first = area.top() / rowHeight_, end = area.bottom() / rowHeight_ + 1;
    int painted = first;
    const RowPos at = store_.count() > 0 ? layout_.move(*shownTop_, first) : RowPos{};
    // Below the last row there is nothing to paint: the move stops at it.
    if (store_.count() > 0 && rowsBetween(*shownTop_, at, first) == first) {
        visitRows(at, first, end, [&](qsizetype entry, const Row& row, int index) {
            rowBytes += row.next - (row.cells.empty() ? row.end : row.cells.front().offset);
            paintRow(painter, entry, row, index);
            painted = index + 1;
        });
    }
    if (area.bottom() >= viewport()->height() - 1)
        shownRows_ = painted;
    if (cells_.deferred()) {
        // The next frame paints the whole view again, with what was left out (whatever a grab
        // of the view painted meanwhile: that was not the screen).
        repaintWhole_ = true;
        scheduleFrame();
    }
    paintedBytes_ = layout_.bytesScanned() - scannedBefore + rowBytes;
}

void TranscriptView::paintRow(QPainter& painter, qsizetype entry, const Row& row, int index) const
{
    const int y = index * rowHeight_;
    paintMatches(painter, entry, row, y);
    const QColor colour = store_.colour(entry);
    // The entry's time and peer lead its first row, in a colour between the entry's and the
    // background's.
    const auto timeEnd = std::find_if(row.cells.begin(), row.cells.end(), [&](const RowCell& cell) {
        return cell.offset >= shown_.leadBytes();
    });
    const size_t timeCells = size_t(timeEnd - row.cells.begin());
    drawCells(painter, row, 0, timeCells, y, mutedColour(colour));
    drawCells(painter, row, timeCells, row.cells.size(), y, colour);

    const TextPos from = std::min(anchor_, active_), to = std::max(anchor_, active_);
    if (from == to)
        return;
    auto selected = [&](qsizetype offset) {
        const TextPos at{entry, offset};
        return from <= at && at < to;
    };
    const auto first = std::find_if(row.cells.begin(), row.cells.end(),
                                    [&](const RowCell& cell) { return selected(cell.offset); });
    const auto last = std::find_if(first, row.cells.end(),
                                   [&](const RowCell& cell) { return !selected(cell.offset); });
    const QColor highlight = palette().color(QPalette::Highlight);
    if (first != last) {
        const qint64 endColumn = std::prev(last)->column + std::prev(last)->width;
        painter.fillRect(
            QRectF(columnX(first->column), y, (endColumn - first->column) * charWidth_, rowHeight_),
            highlight);
        drawCells(painter, row, size_t(first - row.cells.begin()), size_t(last - row.cells.begin()),
                  y, palette().color(QPalette::HighlightedText));
    }
    // A selected line break, or the break between two entries, shows as one selected column.
    const bool endsLine =
        row.broken || (row.next == shown_.size(entry) && entry + 1 < store_.count());
    if (endsLine && selected(row.end)) {
        const qint64 column =
            row.cells.empty() ? row.indent : row.cells.back().column + row.cells.back().width;
        painter.fillRect(QRectF(columnX(column), y, charWidth_, rowHeight_), highlight);
    }
}

void TranscriptView::drawCells(QPainter& painter, const Row& row, size_t first, size_t last, int y,
                               const QColor& colour) const
{
    cells_.draw(painter, row, first, last, y, colour, mutedColour(colour));
}

QColor TranscriptView::mutedColour(const QColor& colour) const
{
    // Towards the background, at most halfway, as far as it still reads against it; a colour
    // that reads too faintly itself is darkened instead.
    const QColor base = palette().color(QPalette::Base);
    const auto towards = [&](const QColor& to, qreal part) {
        return QColor::fromRgbF(colour.redF() + (to.redF() - colour.redF()) * part,
                                colour.greenF() + (to.greenF() - colour.greenF()) * part,
                                colour.blueF() + (to.blueF() - colour.blueF()) * part);
    };
    for (int step = 10; step > 0; --step) {
        const QColor muted = towards(base, step / 20.0);
        if (contrastRatio(muted, base) >= MutedContrast)
            return muted;
    }
    for (int step = 0; step <= 10; ++step) {
        const QColor darker = towards(Qt::black, step / 10.0);
        if (contrastRatio(darker, base) >= MutedContrast)
            return darker;
    }
    return Qt::black;
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    applyWidth();
}

void TranscriptView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

// Selection.

TranscriptView::TextPos TranscriptView::textEnd() const
{
    if (store_.count() == 0)
        return {};
    return {store_.count() - 1, shown_.size(store_.count() - 1)};
}

TranscriptView::TextPos TranscriptView::posOfChar(qint64 chars) const
{
    const qsizetype count = store_.count();
    if (count == 0)
        return {};
    // Counts entries only as far as the place asked for.
    while (qsizetype(charsBefore_.size()) < count
           && (charsBefore_.empty() || charsBefore_.back() <= chars))
        charsBefore(qsizetype(charsBefore_.size()));
    const qsizetype entry =
        qsizetype(std::upper_bound(charsBefore_.begin(), charsBefore_.end(), chars)
                  - charsBefore_.begin())
        - 1;
    qint64 rest = chars - charsBefore_[size_t(std::max<qsizetype>(entry, 0))];
    const TranscriptPresentation::Shown data = shown_.bytes(entry);
    return {entry, transcript::skipChars(data.view(), 0, rest)};
}

qint64 TranscriptView::charsBefore(qsizetype entry) const
{
    while (qsizetype(charsBefore_.size()) <= entry) {
        const qsizetype previous = qsizetype(charsBefore_.size()) - 1;
        qint64 chars = 0;
        if (previous >= 0) {
            const TranscriptPresentation::Shown data = shown_.bytes(previous);
            qint64 all = LLONG_MAX;
            transcript::skipChars(data.view(), 0, all);
            chars = charsBefore_.back() + (LLONG_MAX - all) + 1;  // and the line break after it
        }
        charsBefore_.push_back(chars);
    }
    return charsBefore_[size_t(entry)];
}

qint64 TranscriptView::charOf(TextPos at) const
{
    if (store_.count() == 0)
        return 0;
    const TranscriptPresentation::Shown data = shown_.bytes(at.entry);
    qint64 all = LLONG_MAX;
    transcript::skipChars(data.view().first(std::min(at.offset, data.size())), 0, all);
    return charsBefore(at.entry) + (LLONG_MAX - all);
}

void TranscriptView::forgetCharCounts() { charsBefore_.clear(); }

qint64 TranscriptView::characterCount() const { return charOf(textEnd()); }

QString TranscriptView::textRange(qint64 start, qint64 end, qint64 limit) const
{
    start = std::max<qint64>(start, 0);
    end = std::min(end, start + std::max<qint64>(limit, 0));
    if (end <= start)
        return {};
    return textBetween(posOfChar(start), posOfChar(end));
}

qint64 TranscriptView::selectionStart() const { return charOf(std::min(anchor_, active_)); }

qint64 TranscriptView::selectionEnd() const { return charOf(std::max(anchor_, active_)); }

qint64 TranscriptView::caretPosition() const { return charOf(active_); }

void TranscriptView::scrollToCharacter(qint64 chars)
{
    if (store_.count() > 0)
        scrollToRow(rowOfPos(posOfChar(chars)));
}

TranscriptView::TextPos TranscriptView::hitTest(QPoint point) const
{
    const int index = std::max(point.y(), 0) / rowHeight_;
    TextPos hit = textEnd();  // below the last row
    visitRows(index + 1, [&](qsizetype entry, const Row& row, int at) {
        if (at != index)
            return;
        hit = {entry, row.end};
        const qreal column = (point.x() - Margin) / charWidth_;
        for (const RowCell& cell : row.cells) {
            if (column < cell.column + cell.width / 2.0) {
                hit.offset = cell.offset;
                break;
            }
        }
    });
    return hit;
}

void TranscriptView::selectRunAt(QPoint point)
{
    const int index = std::max(point.y(), 0) / rowHeight_;
    visitRows(index + 1, [&](qsizetype entry, const Row& row, int at) {
        const qreal column = (point.x() - Margin) / charWidth_;
        const auto under =
            std::find_if(row.cells.begin(), row.cells.end(),
                         [&](const RowCell& cell) { return column < cell.column + cell.width; });
        if (at != index || under == row.cells.end())
            return;
        const auto classOf = [&](auto cell) {
            return charClass(QStringView(row.text).mid(cell->textIndex));
        };
        const int kind = classOf(under);
        auto first = under, last = std::next(under);
        while (first != row.cells.begin() && classOf(std::prev(first)) == kind)
            --first;
        while (last != row.cells.end() && classOf(last) == kind)
            ++last;
        anchor_ = {entry, first->offset};
        active_ = {entry, last == row.cells.end() ? row.end : last->offset};
    });
}

void TranscriptView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const TextPos at = hitTest(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = at;
    active_ = at;
    selecting_ = true;
    viewport()->update();
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    dragAt_ = event->position().toPoint();
    active_ = hitTest(dragAt_);
    if (dragAt_.y() < 0 || dragAt_.y() >= viewport()->height())
        dragScroll_.start(DragScrollMs, this);
    else
        dragScroll_.stop();
    viewport()->update();
}

void TranscriptView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        selecting_ = false;
        dragScroll_.stop();
    }
    emit mouseReleased(event->button());
}

void TranscriptView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    selectRunAt(event->position().toPoint());
    selecting_ = false;
    viewport()->update();
}

void TranscriptView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != dragScroll_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    scrollLines(dragAt_.y() < 0 ? -1 : 1);
    active_ = hitTest(QPoint(dragAt_.x(), std::clamp(dragAt_.y(), 0, viewport()->height() - 1)));
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    if (moveCaret(event))
        return;
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        anchor_ = {};
        active_ = textEnd();
        viewport()->update();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        moveTop({});
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        moveTop(bottomTop());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// Keyboard selection.

bool TranscriptView::moveCaret(QKeyEvent* event)
{
    enum Move { Char, Row, Page, Home, End, Document };
    struct Key {
        QKeySequence::StandardKey key;
        Move move;
        bool forward;
    };
    static const Key keys[] = {
        {QKeySequence::SelectNextChar, Char, true},
        {QKeySequence::SelectPreviousChar, Char, false},
        {QKeySequence::SelectNextLine, Row, true},
        {QKeySequence::SelectPreviousLine, Row, false},
        {QKeySequence::SelectNextPage, Page, true},
        {QKeySequence::SelectPreviousPage, Page, false},
        {QKeySequence::SelectStartOfLine, Home, false},
        {QKeySequence::SelectEndOfLine, End, true},
        {QKeySequence::SelectStartOfDocument, Document, false},
        {QKeySequence::SelectEndOfDocument, Document, true},
    };
    const auto key = std::find_if(std::begin(keys), std::end(keys),
                                  [&](const Key& k) { return event == k.key; });
    if (key == std::end(keys) || store_.count() == 0)
        return key != std::end(keys);
    const TextPos from = caretStart(key->forward);
    if (anchor_ == active_)
        anchor_ = from;
    const RowPos row = rowOfPos(from);
    const auto rowsAway = [&](qint64 rows) {
        const RowPos to = layout_.move(row, key->forward ? rows : -rows);
        // Past the first or the last row the caret goes to the very start or end.
        if (to == row)
            return key->forward ? textEnd() : TextPos{};
        return posInRow(to, columnOfPos(from), false);
    };
    switch (key->move) {
    case Char:
        active_ = key->forward ? nextPos(from) : previousPos(from);
        break;
    case Row:
        active_ = rowsAway(1);
        break;
    case Page:
        active_ = rowsAway(pageRows());
        break;
    case Home:
        active_ = posInRow(row, 0, false);
        break;
    case End:
        active_ = posInRow(row, 0, true);
        break;
    case Document:
        active_ = key->forward ? textEnd() : TextPos{};
        break;
    }
    scrollToRow(rowOfPos(active_));
    viewport()->update();
    return true;
}

TranscriptView::TextPos TranscriptView::caretStart(bool forward) const
{
    // With nothing selected, a caret out of view starts at the top row in view (moving forward)
    // or at the end of the bottom one, where the person is looking.
    const RowPos first = top(), last = layout_.move(first, pageRows() - 1);
    const RowPos at = rowOfPos(active_);
    if (anchor_ != active_ || (first <= at && at <= last))
        return active_;
    return forward ? posInRow(first, 0, false) : posInRow(last, 0, true);
}

TranscriptView::TextPos TranscriptView::nextPos(TextPos at) const
{
    const TranscriptPresentation::Shown data = shown_.bytes(at.entry);
    if (at.offset < data.size())
        return {at.entry, at.offset + transcript::decodeUnit(data.view(), at.offset).size};
    return at.entry + 1 < store_.count() ? TextPos{at.entry + 1, 0} : at;
}

TranscriptView::TextPos TranscriptView::previousPos(TextPos at) const
{
    if (at.offset == 0)
        return at.entry > 0 ? TextPos{at.entry - 1, shown_.size(at.entry - 1)} : at;
    // Units are found walking forward from the start of a row: UTF-8 cannot be read backwards
    // once malformed sequences count as units.
    RowPos row = rowOfPos(at);
    qsizetype start = layout_.rowStart(row);
    if (start >= at.offset && row.row > 0)
        start = layout_.rowStart({row.entry, row.row - 1});
    const TranscriptPresentation::Shown data = shown_.bytes(at.entry);
    qsizetype unit = start;
    for (qsizetype next = start; next < at.offset;
         next += transcript::decodeUnit(data.view(), next).size)
        unit = next;
    return {at.entry, unit};
}

TranscriptView::TextPos TranscriptView::posInRow(RowPos at, qint64 column, bool rowEnd) const
{
    const TranscriptPresentation::Shown data = shown_.bytes(at.entry);
    const Row row = transcript::layRow(data.view(), layout_.columns(), layout_.rowStart(at),
                                       layout_.indent(at.entry));
    const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                   [&](const RowCell& c) { return c.column >= column; });
    return {at.entry, rowEnd || cell == row.cells.end() ? row.end : cell->offset};
}

qint64 TranscriptView::columnOfPos(TextPos at) const
{
    const TranscriptPresentation::Shown data = shown_.bytes(at.entry);
    const Row row = transcript::layRow(data.view(), layout_.columns(),
                                       layout_.rowStart(rowOfPos(at)), layout_.indent(at.entry));
    for (const RowCell& cell : row.cells)
        if (cell.offset >= at.offset)
            return cell.column;
    return row.cells.empty() ? row.indent : row.cells.back().column + row.cells.back().width;
}

RowPos TranscriptView::rowOfPos(TextPos at) const
{
    return {at.entry, layout_.rowOf(at.entry, at.offset)};
}

void TranscriptView::scrollToRow(RowPos at)
{
    const RowPos first = top(), last = layout_.move(first, pageRows() - 1);
    if (at < first)
        moveTop(at);
    else if (last < at)
        moveTop(layout_.move(at, 1 - pageRows()));
}

// Find.

void TranscriptView::find(const QString& text, bool matchCase, FindStep step)
{
    if (text != findText_ || matchCase != findCase_ || !search_.hasQuery()) {
        findText_ = text;
        findCase_ = matchCase;
        search_.setQuery(text, matchCase);
        forgetMatches();
    }
    TranscriptSearch::Match from = currentMatch_;
    if (step == FindStep::Here && from.entry >= 0)
        from.begin -= 1;  // the next match from one before: the current place itself may match
    search_.start(from, top().entry, step == FindStep::Previous);
    searchSlices_.start();
    viewport()->update();
}

void TranscriptView::endFind()
{
    search_.setQuery({}, findCase_);
    findText_.clear();
    searchSlices_.stop();
    currentMatch_ = {};
    forgetMatches();
    viewport()->update();
}

void TranscriptView::searchSlice()
{
    if (!search_.step(QDeadlineTimer(SearchSliceMs))) {
        searchSlices_.start();
        return;
    }
    currentMatch_ = search_.found();
    if (currentMatch_.entry >= 0)
        scrollToRow({currentMatch_.entry,
                     layout_.rowOf(currentMatch_.entry, search_.shownOffset(currentMatch_))});
    viewport()->update();
    emit findDone(currentMatch_.entry >= 0);
}

const std::vector<TranscriptSearch::Match>& TranscriptView::matchesIn(qsizetype entry) const
{
    auto found = matches_.find(entry);
    if (found != matches_.end())
        return *found;
    if (matches_.size() >= MatchCacheEntries)
        matches_.clear();
    return *matches_.insert(entry, search_.matchesIn(entry));
}

void TranscriptView::forgetMatches() { matches_.clear(); }

void TranscriptView::paintMatches(QPainter& painter, qsizetype entry, const Row& row, int y) const
{
    if (!search_.hasQuery())
        return;
    const std::vector<TranscriptSearch::Match>& matches = matchesIn(entry);
    if (matches.empty())
        return;
    for (const RowCell& cell : row.cells) {
        const qsizetype at = search_.matchOffset(entry, cell.offset);
        const auto match = std::find_if(
            matches.begin(), matches.end(),
            [&](const TranscriptSearch::Match& m) { return at >= m.begin && at < m.end; });
        if (at < 0 || match == matches.end())
            continue;
        const bool current =
            currentMatch_.entry == entry && at >= currentMatch_.begin && at < currentMatch_.end;
        painter.fillRect(QRectF(columnX(cell.column), y, cell.width * charWidth_, rowHeight_),
                         current ? CurrentMatchColour : MatchColour);
    }
}
