// The 3-D label: property rules, the blink timer and the painting of frame, shadow and text.
#include "controls/RaisedLabel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The caption is drawn up to this many characters.
constexpr int MaxCaption = 255;
}  // namespace

RaisedLabel::RaisedLabel(QWidget* parent)
    : QLabel(parent), shadowColor_(palette().color(QPalette::Light)), savedColor_(fontColor())
{
    timer_->setObjectName("BlinkTimer");
    timer_->setInterval(blinkInterval_);
    connect(timer_, &QTimer::timeout, this, &RaisedLabel::blinkTick);
    // Room for the shadow beside and below the text.
    resize(width() + shadowDepth_, height() + shadowDepth_);
}

void RaisedLabel::setHighColor(const QColor& value)
{
    if (value == highColor_)
        return;
    highColor_ = value;
    update();
}

void RaisedLabel::setLowColor(const QColor& value)
{
    if (value == lowColor_)
        return;
    lowColor_ = value;
    update();
}

void RaisedLabel::setBorder(LabelBorder value)
{
    if (value == border_)
        return;
    border_ = value;
    update();
}

void RaisedLabel::setShadowEnabled(bool value)
{
    if (value == shadowEnabled_)
        return;
    shadowEnabled_ = value;
    update();
}

void RaisedLabel::setBlinkInterval(int value)
{
    if (value == blinkInterval_)
        return;
    blinkInterval_ = value;
    timer_->setInterval(value);
    update();
}

void RaisedLabel::setBlink(LabelBlink value)
{
    if (value == blink_)
        return;
    blink_ = value;
    if (value == LabelBlink::Blink)
        savedColor_ = fontColor();
    else
        setFontColor(savedColor_);
    if (value == LabelBlink::None)
        timer_->stop();
    else
        timer_->start();
    update();
}

void RaisedLabel::setShadowColor(const QColor& value)
{
    if (value == shadowColor_)
        return;
    shadowColor_ = value;
    update();
}

void RaisedLabel::setShadowDepth(int value)
{
    if (value == shadowDepth_ || (value != 1 && value != 2))
        return;
    shadowDepth_ = value;
    update();
}

QColor RaisedLabel::fontColor() const
{
    return palette().color(QPalette::Active, QPalette::WindowText);
}

void RaisedLabel::setFontColor(const QColor& value)
{
    if (value == fontColor())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, value);
    setPalette(colours);
    update();
}

QColor RaisedLabel::backgroundColor() const
{
    return palette().color(QPalette::Active, QPalette::Window);
}

void RaisedLabel::setBackgroundColor(const QColor& value)
{
    if (value == backgroundColor())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, value);
    setPalette(colours);
    update();
}

void RaisedLabel::setTransparent(bool value)
{
    if (value == transparent_)
        return;
    transparent_ = value;
    update();
}

void RaisedLabel::setShowAccelChar(bool value)
{
    if (value == showAccelChar_)
        return;
    showAccelChar_ = value;
    update();
}

void RaisedLabel::blinkTick()
{
    if (blink_ == LabelBlink::HighLow)
        setFontColor(fontColor() == highColor_ ? lowColor_ : highColor_);
    else if (blink_ == LabelBlink::Blink)
        // Text in the background colour is not drawn at all, so this hides and shows it.
        setFontColor(fontColor() == backgroundColor() ? savedColor_ : backgroundColor());
}

void RaisedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!transparent_)
        painter.fillRect(rect(), backgroundColor());
    paintFrame(painter);
    painter.setFont(font());
    const QColor fontColour = fontColor();
    if (shadowEnabled_ && fontColour != backgroundColor())
        paintText(painter, rect().translated(shadowDepth_, shadowDepth_), shadowColor_);
    const QColor textColour =
        isEnabled() ? fontColour
                    : QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    if (fontColour != backgroundColor())
        paintText(painter, rect(), textColour);
}

// A one-pixel frame on (0, 0) to (Width - 2, Height - 2): the first colour along the top and the
// left, the second along the right and the bottom; the last column and row stay outside it.
void RaisedLabel::paintFrame(QPainter& painter) const
{
    QColor first;
    QColor second;
    switch (border_) {
    case LabelBorder::None:
        return;
    case LabelBorder::Single:
        first = second = palette().color(QPalette::Shadow);
        break;
    case LabelBorder::Raised:
        first = palette().color(QPalette::Light);
        second = palette().color(QPalette::Dark);
        break;
    case LabelBorder::Lowered:
        first = palette().color(QPalette::Dark);
        second = palette().color(QPalette::Light);
        break;
    }
    const int right = width() - 2;
    const int bottom = height() - 2;
    painter.fillRect(QRect(0, 0, right, 1), first);
    painter.fillRect(QRect(0, 0, 1, bottom), first);
    painter.fillRect(QRect(right, 0, 1, bottom + 1), second);
    painter.fillRect(QRect(0, bottom, right + 1, 1), second);
}

void RaisedLabel::paintText(QPainter& painter, const QRect& area, const QColor& colour) const
{
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    int flags = int(horizontal) | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    if (showAccelChar_)
        flags |= Qt::TextShowMnemonic;
    painter.setPen(colour);
    painter.drawText(area, flags, text().left(MaxCaption));
}

void RaisedLabel::mousePressEvent(QMouseEvent* event)
{
    clickPending_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void RaisedLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = clickPending_ && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    clickPending_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}
