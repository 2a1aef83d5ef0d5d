// What screen readers see of the transcript: a read-only text whose parts are read by offsets,
// and the news of text added to it.
#pragma once

#include <QAccessibleWidget>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

class TranscriptView;

class TranscriptAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TranscriptAccessible(TranscriptView* view);

    // Makes QAccessible::queryAccessibleInterface answer with this for every transcript view.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    // Qt's own versions read the whole text; these read a stretch around the offset.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TranscriptView* view() const;
    template <typename Ask>
    QString inWindow(int offset, int* startOffset, int* endOffset, Ask ask) const;
};

// Tells screen readers of entries added to a transcript, at most once an interval: the first at
// once, those added meanwhile together when the interval is over, as text inserted at the end.
class TranscriptAnnouncer : public QObject {
    Q_OBJECT

public:
    explicit TranscriptAnnouncer(TranscriptView* view,
                                 std::chrono::milliseconds interval = std::chrono::seconds(1));

    // Entry `index` of the view was added and is to be told.
    void entryAdded(qsizetype index);

signals:
    // What was told: the newest entries' text, as much as one announcement reads.
    void announced(const QString& text);

private:
    void announce();

    TranscriptView* view_;
    QTimer interval_;
    std::vector<qsizetype> waiting_;  // entries not told yet, oldest first
};
