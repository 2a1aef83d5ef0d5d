// The link label: colour rules for pointer and presses, and the shell request on a completed click.
#include "controls/LinkLabel.h"

#include "platform/ui/Ui.h"

#include <QMouseEvent>

TURLLabel::TURLLabel(QWidget* parent) : QLabel(parent)
{
    SetFontColor(FColorNormal);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setText("Click me!");
}

void TURLLabel::SetColorNormal(const QColor& value)
{
    if (value == FColorNormal)
        return;
    FColorNormal = value;
    update();
}

void TURLLabel::SetColorMoveOver(const QColor& value)
{
    if (value == FColorMoveOver)
        return;
    FColorMoveOver = value;
    update();
}

void TURLLabel::SetColorClick(const QColor& value)
{
    if (value == FColorClick)
        return;
    FColorClick = value;
    update();
}

void TURLLabel::SetURL(const QString& value)
{
    if (value == FURL)
        return;
    FURL = value;
    update();
}

QColor TURLLabel::FontColor() const { return palette().color(QPalette::Active, QPalette::WindowText); }

void TURLLabel::SetFontColor(const QColor& value)
{
    if (value == FontColor())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, value);
    setPalette(colours);
}

void TURLLabel::mousePressEvent(QMouseEvent* event)
{
    FPressed = true;
    FOver = true;
    SetFontColor(FColorClick);
    QLabel::mousePressEvent(event);
}

// While a button is held the pointer belongs to this control, so crossing its border is seen
// here rather than as enter and leave notifications.
void TURLLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton) {
        const bool over = rect().contains(event->position().toPoint());
        if (over != FOver) {
            FOver = over;
            over ? MouseEnter() : MouseLeave();
        }
    }
    QLabel::mouseMoveEvent(event);
}

void TURLLabel::mouseReleaseEvent(QMouseEvent* event)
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
        SetFontColor(FColorNormal);
    } else {
        if (FPressed)
            ui::ShellOpen(FURL.isEmpty() ? text() : FURL, ui::ShowCommand::Normal);
        SetFontColor(FColorMoveOver);
    }
    FPressed = false;
    QLabel::mouseReleaseEvent(event);
}

void TURLLabel::enterEvent(QEnterEvent* event)
{
    MouseEnter();
    QLabel::enterEvent(event);
}

void TURLLabel::leaveEvent(QEvent* event)
{
    MouseLeave();
    QLabel::leaveEvent(event);
}

void TURLLabel::MouseEnter() { SetFontColor(FPressed ? FColorClick : FColorMoveOver); }

void TURLLabel::MouseLeave() { SetFontColor(FColorNormal); }
