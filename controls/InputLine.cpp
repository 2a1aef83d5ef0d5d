// The input line: a line edit for a line of any length, which shows a very long one as its head and
// tail.
#include "controls/InputLine.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace {

constexpr QChar Ellipsis(0x2026);

qsizetype utf8Size(QStringView text) { return text.toUtf8().size(); }

// The start of the UTF-8 sequence that holds byte `at`, so that a cut never splits a character.
qsizetype characterStart(const QByteArray& bytes, qsizetype at)
{
    while (at > 0 && at < bytes.size() && (uchar(bytes[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

}  // namespace

InputLine::InputLine(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this](const QString& shown) {
        if (isHeld() && !showing_)
            followEdit(shown);
    });
}

QString InputLine::text() const { return isHeld() ? QString::fromUtf8(held_) : QLineEdit::text(); }

void InputLine::setText(const QString& text)
{
    if (text.size() > HeldAbove)
        setUtf8(text.toUtf8());
    else {
        held_.clear();
        QLineEdit::setText(text);
    }
}

void InputLine::clear()
{
    held_.clear();
    QLineEdit::clear();
}

QByteArray InputLine::utf8() const { return isHeld() ? held_ : QLineEdit::text().toUtf8(); }

void InputLine::setUtf8(const QByteArray& bytes)
{
    if (bytes.size() <= HeldAbove) {
        clear();
        QLineEdit::setText(QString::fromUtf8(bytes));
        return;
    }
    held_ = bytes;
    showHeld(held_.size());
}

void InputLine::insert(const QString& text)
{
    if (!isHeld() && QLineEdit::text().size() + text.size() <= HeldAbove / 3) {
        QLineEdit::insert(
            text);  // short enough in any encoding: the line edit's own insert and undo
        return;
    }
    insertUtf8(text.toUtf8());
}

void InputLine::insertUtf8(const QByteArray& bytes)
{
    const qsizetype start = selectionStartByte();
    const qsizetype end = selectionEndByte();
    const QByteArray line = utf8();
    QByteArray next;
    if (end - start == line.size()) {
        next = bytes;
    } else {
        next.reserve(line.size() - (end - start) + bytes.size());
        next.append(QByteArrayView(line).first(start))
            .append(bytes)
            .append(QByteArrayView(line).sliced(end));
    }
    if (next.size() <= HeldAbove) {
        held_.clear();
        QLineEdit::setText(QString::fromUtf8(next));
        setCursorPosition(
            int(QString::fromUtf8(QByteArrayView(next).first(start + bytes.size())).size()));
        return;
    }
    held_ = std::move(next);
    showHeld(start + bytes.size());
}

void InputLine::paste() { insert(QGuiApplication::clipboard()->text()); }

qsizetype InputLine::byteAt(qsizetype shownPosition) const
{
    if (!isHeld())
        return utf8Size(QStringView(QLineEdit::text()).first(shownPosition));
    if (shownPosition <= ellipsisAt_)
        return utf8Size(QStringView(shown_).first(shownPosition));
    return hiddenEnd_
           + utf8Size(QStringView(shown_).sliced(ellipsisAt_ + 1, shownPosition - ellipsisAt_ - 1));
}

qsizetype InputLine::selectionStartByte() const
{
    return byteAt(hasSelectedText() ? selectionStart() : cursorPosition());
}

qsizetype InputLine::selectionEndByte() const
{
    return byteAt(hasSelectedText() ? selectionEnd() : cursorPosition());
}

// Shows the held line's two ends around an ellipsis; a cursor that would fall inside the middle
// goes to the end of the line.
void InputLine::showHeld(qsizetype cursorByte)
{
    hiddenStart_ = characterStart(held_, ShownEnds);
    hiddenEnd_ = characterStart(held_, held_.size() - ShownEnds);
    const QString head = QString::fromUtf8(QByteArrayView(held_).first(hiddenStart_));
    shown_ = head + Ellipsis + QString::fromUtf8(QByteArrayView(held_).sliced(hiddenEnd_));
    ellipsisAt_ = head.size();
    showing_ = true;
    QLineEdit::setText(shown_);
    showing_ = false;
    if (cursorByte <= hiddenStart_)
        setCursorPosition(int(QString::fromUtf8(QByteArrayView(held_).first(cursorByte)).size()));
    else if (cursorByte >= hiddenEnd_)
        setCursorPosition(int(
            ellipsisAt_ + 1
            + QString::fromUtf8(QByteArrayView(held_).sliced(hiddenEnd_, cursorByte - hiddenEnd_))
                  .size()));
}

// The line edit's text changed under the user's hands: the same change is made to the held line.
void InputLine::followEdit(const QString& shown)
{
    qsizetype prefix = 0;
    const qsizetype common = std::min(shown.size(), shown_.size());
    while (prefix < common && shown[prefix] == shown_[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix
           && shown[shown.size() - 1 - suffix] == shown_[shown_.size() - 1 - suffix])
        ++suffix;
    const qsizetype oldEnd = shown_.size() - suffix;
    if (prefix <= ellipsisAt_ && oldEnd > ellipsisAt_) {
        // The ellipsis went, and the middle with it: what is shown is now the whole line.
        held_.clear();
        shown_.clear();
        return;
    }
    const qsizetype start = byteAt(prefix);
    const qsizetype end = byteAt(oldEnd);
    const QByteArray replacement =
        QStringView(shown).sliced(prefix, shown.size() - suffix - prefix).toUtf8();
    held_.replace(start, end - start, replacement);
    if (oldEnd <= ellipsisAt_) {
        const qsizetype shift = replacement.size() - (end - start);
        hiddenStart_ += shift;
        hiddenEnd_ += shift;
        ellipsisAt_ += shown.size() - shown_.size();
    }
    shown_ = shown;
}

void InputLine::copyHeldSelection()
{
    const qsizetype start = selectionStartByte();
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(QByteArrayView(held_).sliced(start, selectionEndByte() - start)));
}

void InputLine::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Paste && !isReadOnly()) {
        paste();
        event->accept();
        return;
    }
    const bool acrossMiddle = isHeld() && hasSelectedText() && selectionStart() <= ellipsisAt_
                              && selectionEnd() > ellipsisAt_;
    if (acrossMiddle && (event == QKeySequence::Copy || event == QKeySequence::Cut)) {
        copyHeldSelection();
        if (event == QKeySequence::Cut && !isReadOnly())
            insertUtf8(QByteArray());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void InputLine::mouseReleaseEvent(QMouseEvent* event)
{
    // The X selection pasted with the middle button, the way the line edit does it, but whole.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        deselect();
        insert(clipboard->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void InputLine::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data->hasText() || isReadOnly()
        || (!isHeld() && QLineEdit::text().size() + data->text().size() <= HeldAbove / 3)) {
        QLineEdit::dropEvent(event);
        return;
    }
    deselect();
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    insert(data->text());
    event->acceptProposedAction();
}
