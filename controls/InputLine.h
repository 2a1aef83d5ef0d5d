// The input line: a line edit for a line of any length, which shows a very long one as its head and
// tail.
#pragma once

#include <QByteArray>
#include <QLineEdit>

// A line of up to HeldAbove bytes is the line edit's own text. A longer one is held aside as
// UTF-8 and the line edit shows its head, an ellipsis for the middle and its tail, so that
// pasting, editing and sending it never lays the whole line out. Editing the head or the tail
// edits the line; deleting the ellipsis deletes the middle it stands for; copying or cutting a
// selection across it takes the whole middle.
class InputLine : public QLineEdit {
    Q_OBJECT

public:
    static constexpr qsizetype HeldAbove = 16 * 1024;
    static constexpr qsizetype ShownEnds = 2 * 1024;  // bytes shown at each end of a held line

    explicit InputLine(QWidget* parent = nullptr);

    // These stand in for the line edit's own and see the whole line.
    QString text() const;
    void setText(const QString& text);
    void clear();
    // Replaces the selection, or inserts at the cursor, as a paste does.
    void insert(const QString& text);
    void paste();

    QByteArray utf8() const;  // the whole line, shared rather than copied while held aside
    void setUtf8(const QByteArray& bytes);
    void insertUtf8(const QByteArray& bytes);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isHeld() const { return !held_.isEmpty(); }
    // The byte in the line that a cursor position in the shown text stands for; the ellipsis
    // stands for the whole middle.
    qsizetype byteAt(qsizetype shownPosition) const;
    qsizetype selectionStartByte() const;
    qsizetype selectionEndByte() const;
    void showHeld(qsizetype cursorByte);
    void followEdit(const QString& shown);
    void copyHeldSelection();

    QByteArray held_;            // the whole line while it is held aside, else empty
    qsizetype hiddenStart_ = 0;  // the middle of held_ that the ellipsis stands for
    qsizetype hiddenEnd_ = 0;
    QString shown_;             // the line edit's text while a line is held
    qsizetype ellipsisAt_ = 0;  // where the ellipsis is in shown_
    bool showing_ = false;      // the line edit's text is being set from held_
};
