// The link label: colour rules for pointer and presses, and the shell request on a completed click.
#include "controls/LinkLabel.h"

#include "platform/ui/Ui.h"

#include <QMouseEvent>

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    setFontColor(normalColor_);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setText("Click me!");
}

void LinkLabel::setNormalColor(const QColor& value)
{
    if (value == normalColor_)
        return;
    normalColor_ = value;
    update();
}

void LinkLabel::setHoverColor(const QColor& value)
{
    if (value == hoverColor_)
        return;
    hoverColor_ = value;
    update();
}

void LinkLabel::setPressedColor(const QColor& value)
{
    if (value == pressedColor_)
        return;
    pressedColor_ = value;
    update();
}

void LinkLabel::setUrl(const QString& value)
{
    if (value == url_)
        return;
    url_ = value;
    update();
}

QColor LinkLabel::fontColor() const
{
    return palette().color(QPalette::Active, QPalette::WindowText);
}

void LinkLabel::setFontColor(const QColor& value)
{
    if (value == fontColor())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, value);
    setPalette(colours);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    over_ = true;
    setFontColor(pressedColor_);
    QLabel::mousePressEvent(event);
}

// While a button is held the pointer belongs to this control, so crossing its border is seen
// here rather than as enter and leave notifications.
void LinkLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton) {
        const bool over = rect().contains(event->position().toPoint());
        if (over != over_) {
            over_ = over;
            over ? pointerEntered() : pointerLeft();
        }
    }
    QLabel::mouseMoveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The right and bottom edge coordinates count as inside.
    const bool outside = at.x() < 0 || at.y() < 0 || at.x() > width() || at.y() > height();
    // Only the left button's release comes back to the control once the pointer has left it;
    // another button's release away from it is none of its business, and its press stays pending.
    if (outside && event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    if (outside) {
        setFontColor(normalColor_);
    } else {
        if (pressed_)
            ui::shellOpen(url_.isEmpty() ? text() : url_, ui::ShowCommand::Normal);
        setFontColor(hoverColor_);
    }
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent* event)
{
    pointerEntered();
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event)
{
    pointerLeft();
    QLabel::leaveEvent(event);
}

void LinkLabel::pointerEntered() { setFontColor(pressed_ ? pressedColor_ : hoverColor_); }

void LinkLabel::pointerLeft() { setFontColor(normalColor_); }
