// The transcript: a read-only, colour-coded, append-only text view that lays out only what is in
// view.
#pragma once

#include "controls/TranscriptCellPainter.h"
#include "controls/TranscriptLayout.h"
#include "controls/TranscriptPresentation.h"
#include "controls/TranscriptSearch.h"
#include "controls/TranscriptStore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <compare>
#include <optional>

class QPainter;

class TranscriptView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TranscriptView(QWidget* parent = nullptr);
    // Drawn in `font` from the start, in place of the default fixed-pitch font, which is then never
    // loaded.
    TranscriptView(const QFont& font, QWidget* parent);
    // With the store's block size, cache and memory bound, and the folder of its file.
    explicit TranscriptView(const TranscriptStore::Options& storeOptions,
                            QWidget* parent = nullptr);

    // Appends one new line (entry) at the end in the given colour (an invalid colour means the
    // default one). The bytes are UTF-8: malformed sequences show as U+FFFD, control bytes as
    // their hex digits in a frame (copied as U+2400.., U+2400 for a zero byte), wide characters
    // in two cells, and CR LF, CR alone and LF alone each as one
    // line break inside the entry. An empty text adds an empty line. The lines of one colour and
    // one peer are one stream of bytes: a character that one line began and the next one ends
    // shows whole at the start of the second, and hex offsets run on from line to line. `peer`
    // numbers the peer the bytes came from or went to, when several are served at once; 0: none.
    void addLine(QByteArrayView bytes, const QColor& colour, quint32 peer = 0);
    void addLine(const QByteArray& bytes, const QColor& colour, quint32 peer = 0)
    {
        addLine(QByteArrayView(bytes), colour, peer);
    }
    void addLine(const QString& text, const QColor& colour, quint32 peer = 0);  // text as UTF-8
    void addLine(const char* text, const QColor& colour, quint32 peer = 0)
    {
        addLine(QByteArrayView(text), colour, peer);
    }
    // Appends a line of the program's own (a status, an error): text in every view, in no
    // stream.
    void addStatusLine(const QString& text, const QColor& colour, quint32 peer = 0);
    // Appends one datagram as one line of no stream: its hex offsets start at 0, no character
    // runs into or out of it, and the hex view ends its rows with its length.
    void addDatagram(QByteArrayView bytes, const QColor& colour, quint32 peer = 0);

    qsizetype entryCount() const { return store_.count(); }
    QByteArray entryBytes(qsizetype index) const;  // exactly the bytes added
    // The same bytes shared with the transcript while they are in memory, kept while this lives.
    TranscriptStore::Data entryData(qsizetype index) const { return store_.bytes(index); }
    QColor entryColour(qsizetype index) const;
    quint32 entryPeer(qsizetype index) const;  // 0: none
    qint64 entryTime(qsizetype index) const;   // when it was added, microseconds since the epoch
    // Every entry as it is now, for reading on another thread (see TranscriptStore::Snapshot).
    TranscriptStore::Snapshot snapshot() const { return store_.snapshot(); }
    // Removes every entry, from memory and from the disk.
    void clear();
    // True while the entries' file lags too far behind (writesCaughtUp follows): whoever can wait
    // with new lines should. The bound is in bytes; held, the file takes nothing more until
    // released.
    bool writesBehind() const { return store_.writesBehind(); }
    void setWriteBacklogBound(qint64 bytes) { store_.setWriteBacklogBound(bytes); }
    void setWritesHeld(bool held) { store_.setWritesHeld(held); }

    // Entries shown as hex dump rows instead of their text; each with its local time before it.
    // Both change what is shown, copied, selected and searched, never the entries.
    bool hexView() const { return shown_.hex(); }
    void setHexView(bool on);
    bool timestampsShown() const { return shown_.timestamps(); }
    void setTimestampsShown(bool on);
    // A column with each entry's peer ("#2", blank for none) after the time, as wide as the
    // largest number needs: it widens when a number of more digits comes.
    bool showsPeers() const { return shown_.peers(); }
    void setShowsPeers(bool on);
    QString selectedText() const;  // what Copy puts on the clipboard (line breaks as \n)
    // In characters (UTF-16 code units) of the displayed text, where entries are separated by one
    // line break; (0, 0) clears the selection and puts the caret at the start.
    void setSelection(qint64 start, qint64 length);
    void copy();  // the selected text to the clipboard (nothing when empty)
    void scrollToBottom();
    void scrollLines(int lines);   // +1 down one row, -1 up one row
    bool atBottom() const;         // the last row is in view
    int firstVisibleLine() const;  // the row at the top of the view, counted from the first
    void setDefaultColour(const QColor& colour) { defaultColour_ = colour; }

    // Finding a text as it is shown. Here searches from the current match on (the text changed),
    // Next and Previous from beside it; without a current match, from the top row in view. The
    // search runs in slices from the event loop; a new call cancels a running one. Every match in
    // view is highlighted until endFind.
    enum class FindStep { Here, Next, Previous };
    void find(const QString& text, bool matchCase, FindStep step);
    void endFind();
    bool findRunning() const { return search_.running(); }
    TranscriptSearch::Match currentMatch() const { return currentMatch_; }  // entry -1: none

    // The text in characters (UTF-16 code units), entries separated by one line break, for
    // readers that ask by offsets: nothing longer than `limit` characters is built.
    qint64 characterCount() const;
    QString textRange(qint64 start, qint64 end, qint64 limit) const;
    qint64 selectionStart() const;  // in characters; equal to SelectionEnd when nothing is selected
    qint64 selectionEnd() const;
    qint64 caretPosition() const;  // the end of the selection that moves
    void scrollToCharacter(qint64 chars);

    // For tests and benchmarks.
    QStringList visibleRows() const;  // the rows wholly in view, top to bottom, as drawn, indented
    int columns() const { return layout_.columns(); }  // where rows wrap
    qint64 bytesAdded() const { return store_.totalBytes(); }
    qint64 bytesHeld() const { return store_.bytesHeld() + layout_.bytesHeld(); }
    qint64 paintedBytes() const { return paintedBytes_; }  // entry bytes the last paint read
    // Every entry's rows are counted at the current width: the housekeeping has nothing left.
    bool rowsCounted() const { return layout_.laidOut() == store_.count(); }
    qint64 bytesCounted() const { return layout_.bytesScanned(); }  // read to count rows, in all

signals:
    void changed();                              // after every addLine
    void mouseReleased(Qt::MouseButton button);  // any button released over the view
    void findDone(bool found);                   // a search ended; the current match is in view
    void writesCaughtUp();                       // the entries' file no longer lags behind

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    TranscriptView(const TranscriptStore::Options& storeOptions, const QFont& font,
                   QWidget* parent);

    // A place in the text: before the unit at `offset` of an entry; the line break between two
    // entries sits at the end offset of the first.
    struct TextPos {
        qsizetype entry = 0;
        qsizetype offset = 0;
        auto operator<=>(const TextPos&) const = default;
    };

    void entryAppended(quint32 peer);
    void entriesAdded();
    void entryEndChanged(qsizetype entry);
    bool
    takeStoreChanges();  // the store's failure line and dropped entries; true when there were any
    void writesProgressed();
    void entriesDropped(const TranscriptStore::Dropped& dropped);
    void presentationChanged();
    QColor mutedColour(const QColor& colour) const;
    void updateMetrics();
    void applyWidth();
    int pageRows() const;
    RowPos bottomTop() const;
    RowPos top() const;
    void moveTop(RowPos at);
    void syncScrollBar();
    void scrollBarAction(int action);
    void scrollBarMoved(int value);
    void housekeep();
    void scheduleHousekeeping();
    void scheduleFrame();
    void refresh();
    void
    showAddedRows();  // the frame: scroll bar and picture brought up to date with the rows added
    // Rows from one place to a later one, up to `limit`; -1 when `to` lies before `from`.
    qint64 rowsBetween(RowPos from, RowPos to, qint64 limit) const;

    // Calls visit(entry, row, index) for up to `count` rows from the top of the view.
    template <typename Visit>
    void visitRows(int count, Visit visit) const;
    // The same for rows [index, end) of the view, the row at `index` being `at`.
    template <typename Visit>
    void visitRows(RowPos at, int index, int end, Visit visit) const;
    void paintRow(QPainter& painter, qsizetype entry, const transcript::Row& row, int index) const;
    // Draws cells [first, last) of a row at height y, control bytes' frames in a muted colour.
    void drawCells(QPainter& painter, const transcript::Row& row, size_t first, size_t last, int y,
                   const QColor& colour) const;
    TextPos hitTest(QPoint point) const;
    void selectRunAt(QPoint point);
    TextPos textEnd() const;
    TextPos posOfChar(qint64 chars) const;
    QString textBetween(TextPos from, TextPos to) const;
    qreal columnX(qint64 column) const;
    qint64 charOf(TextPos at) const;
    qint64 charsBefore(qsizetype entry) const;
    void forgetCharCounts();

    // Keyboard selection: the caret moved by units, rows and pages.
    bool moveCaret(QKeyEvent* event);
    TextPos caretStart(bool forward) const;
    TextPos nextPos(TextPos at) const;
    TextPos previousPos(TextPos at) const;
    TextPos posInRow(RowPos row, qint64 column, bool rowEnd) const;
    qint64 columnOfPos(TextPos at) const;
    RowPos rowOfPos(TextPos at) const;
    void scrollToRow(RowPos at);

    void searchSlice();
    const std::vector<TranscriptSearch::Match>& matchesIn(qsizetype entry) const;
    void forgetMatches();
    void paintMatches(QPainter& painter, qsizetype entry, const transcript::Row& row, int y) const;

    TranscriptStore store_;  // older entries on disk; when the disk is full, a red line says so
    TranscriptPresentation shown_{store_};
    // Row counts only cache what the store holds, so queries that need them exact may count.
    mutable TranscriptLayout layout_{shown_};
    QColor defaultColour_ = Qt::black;

    bool followBottom_ = true;  // the bottom row stays in view as lines are added
    RowPos top_;                // the top row while not following the bottom
    qsizetype topOffset_ = 0;   // where that row starts, so that it stays on top across widths

    TextPos anchor_, active_;  // the selection, between them in either order
    bool selecting_ = false;
    QPoint dragAt_;
    QBasicTimer dragScroll_;

    qreal charWidth_ = 1;
    int rowHeight_ = 1;
    int ascent_ = 0;
    mutable TranscriptCellPainter cells_;
    bool syncingBar_ = false;
    QTimer housekeeping_;  // counts rows in slices while the event loop is idle
    QTimer frame_;         // brings the scroll bar and the picture up to date, at most once a frame
    int framesPutOff_ = 0;       // in a row, while a long entry is being counted
    bool repaintWhole_ = false;  // a paint left characters out
    qint64 paintedBytes_ = 0;
    // The picture on the screen: its top row, and how many rows it shows from there.
    std::optional<RowPos> shownTop_;
    qint64 shownRows_ = 0;

    TranscriptSearch search_{store_, shown_};
    QString findText_;
    bool findCase_ = false;
    TranscriptSearch::Match currentMatch_;
    QTimer searchSlices_;  // runs a search a slice at a time while the event loop is idle
    mutable QHash<qsizetype, std::vector<TranscriptSearch::Match>> matches_;  // of entries painted
    // Characters before each entry, counted as far as a reader of the text has asked.
    mutable std::vector<qint64> charsBefore_;
};
