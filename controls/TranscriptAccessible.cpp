// The transcript's accessible text: characters of the text as shown, read only as far as a reader
// asks; and the throttled news of new entries.
#include "controls/TranscriptAccessible.h"

#include "controls/TranscriptView.h"

#include <QAccessible>

#include <climits>

namespace {

// The longest text handed out at once, and the stretch around an offset that words and lines
// are looked for in: a 1 GiB transcript is never turned into one string.
constexpr qint64 TextLimit = 1 << 20;
constexpr int Window = 4096;
// The most that one announcement reads out: the newest entries' text, up to this many characters.
constexpr qsizetype AnnouncedLimit = 500;

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TranscriptView") && object && object->isWidgetType())
        return new TranscriptAccessible(static_cast<TranscriptView*>(object));
    return nullptr;
}

// A stretch of the text, so that Qt's own boundary rules can run over it.
class Stretch : public QAccessibleTextInterface {
public:
    explicit Stretch(QString text) : text_(std::move(text)) {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return int(text_.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = *end = 0;
        return {};
    }

private:
    QString text_;
};

int clamp(qint64 value) { return int(std::clamp<qint64>(value, 0, INT_MAX)); }

}  // namespace

TranscriptAccessible::TranscriptAccessible(TranscriptView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void TranscriptAccessible::install() { QAccessible::installFactory(factory); }

TranscriptView* TranscriptAccessible::view() const
{
    return static_cast<TranscriptView*>(widget());
}

void* TranscriptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TranscriptAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void TranscriptAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && selectionCount() == 1) {
        *startOffset = clamp(view()->selectionStart());
        *endOffset = clamp(view()->selectionEnd());
    }
}

int TranscriptAccessible::selectionCount() const
{
    return view()->selectionStart() < view()->selectionEnd() ? 1 : 0;
}

void TranscriptAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TranscriptAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->setSelection(view()->caretPosition(), 0);
}

void TranscriptAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelection(std::min(startOffset, endOffset), std::abs(endOffset - startOffset));
}

int TranscriptAccessible::cursorPosition() const { return clamp(view()->caretPosition()); }

void TranscriptAccessible::setCursorPosition(int position) { view()->setSelection(position, 0); }

QString TranscriptAccessible::text(int startOffset, int endOffset) const
{
    return view()->textRange(startOffset, endOffset, TextLimit);
}

template <typename Ask>
QString TranscriptAccessible::inWindow(int offset, int* startOffset, int* endOffset, Ask ask) const
{
    const int from = std::max(0, offset - Window);
    Stretch stretch(view()->textRange(from, qint64(offset) + Window, 2 * Window));
    const QString text = ask(stretch, offset - from);
    if (*startOffset >= 0) {
        *startOffset += from;
        *endOffset += from;
    }
    return text;
}

QString TranscriptAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const
{
    return inWindow(offset, startOffset, endOffset, [&](Stretch& s, int at) {
        return s.QAccessibleTextInterface::textBeforeOffset(at, type, startOffset, endOffset);
    });
}

QString TranscriptAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                              int* startOffset, int* endOffset) const
{
    return inWindow(offset, startOffset, endOffset, [&](Stretch& s, int at) {
        return s.QAccessibleTextInterface::textAfterOffset(at, type, startOffset, endOffset);
    });
}

QString TranscriptAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                           int* startOffset, int* endOffset) const
{
    return inWindow(offset, startOffset, endOffset, [&](Stretch& s, int at) {
        return s.QAccessibleTextInterface::textAtOffset(at, type, startOffset, endOffset);
    });
}

int TranscriptAccessible::characterCount() const { return clamp(view()->characterCount()); }

QRect TranscriptAccessible::characterRect(int) const
{
    return {};
}  // places on screen are not told

int TranscriptAccessible::offsetAtPoint(const QPoint&) const { return -1; }

void TranscriptAccessible::scrollToSubstring(int startIndex, int)
{
    view()->scrollToCharacter(startIndex);
}

QString TranscriptAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

TranscriptAnnouncer::TranscriptAnnouncer(TranscriptView* view, std::chrono::milliseconds interval)
    : QObject(view), view_(view)
{
    interval_.setSingleShot(true);
    interval_.setInterval(interval);
    connect(&interval_, &QTimer::timeout, this, [this] {
        if (!waiting_.empty())
            announce();
    });
}

void TranscriptAnnouncer::entryAdded(qsizetype index)
{
    waiting_.push_back(index);
    if (waiting_.size() > 64)  // more than one announcement reads in any case
        waiting_.erase(waiting_.begin());
    if (!interval_.isActive())
        announce();
}

void TranscriptAnnouncer::announce()
{
    // From the newest entry back, as much as one announcement reads; entries gone with a clear
    // are passed over.
    QString text;
    for (auto at = waiting_.rbegin(); at != waiting_.rend() && text.size() < AnnouncedLimit; ++at) {
        if (*at >= view_->entryCount())
            continue;
        const QString entry = QString::fromUtf8(view_->entryBytes(*at).right(4 * AnnouncedLimit));
        text = text.isEmpty() ? entry : entry + '\n' + text;
    }
    waiting_.clear();
    interval_.start();
    if (text.isEmpty())
        return;
    text = text.right(AnnouncedLimit);
    emit announced(text);
    // Where the text ends is counted only for a reader that listens.
    if (!QAccessible::isActive())
        return;
    QAccessibleTextInsertEvent event(view_, clamp(view_->characterCount() - text.size()), text);
    QAccessible::updateAccessibility(&event);
}
