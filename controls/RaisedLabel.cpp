// The 3-D label: property rules, the blink timer and the painting of frame, shadow and text.
#include "controls/RaisedLabel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The caption is drawn up to this many characters.
constexpr int MaxCaption = 255;
}  // namespace

TDRLabel::TDRLabel(QWidget* parent)
    : QLabel(parent), FShadowColor(palette().color(QPalette::Light)), FSavedColor(FontColor())
{
    FTimer->setObjectName("BlinkTimer");
    FTimer->setInterval(FBlinkInterval);
    connect(FTimer, &QTimer::timeout, this, &TDRLabel::BlinkTimerTick);
    // Room for the shadow beside and below the text.
    resize(width() + FDeep, height() + FDeep);
}

void TDRLabel::SetHiColor(const QColor& value)
{
    if (value == FHiColor)
        return;
    FHiColor = value;
    update();
}

void TDRLabel::SetLoColor(const QColor& value)
{
    if (value == FLoColor)
        return;
    FLoColor = value;
    update();
}

void TDRLabel::SetBorder(TDRBorder value)
{
    if (value == FBorder)
        return;
    FBorder = value;
    update();
}

void TDRLabel::SetCtl3D(bool value)
{
    if (value == FCtl3D)
        return;
    FCtl3D = value;
    update();
}

void TDRLabel::SetBlinkInterval(int value)
{
    if (value == FBlinkInterval)
        return;
    FBlinkInterval = value;
    FTimer->setInterval(value);
    update();
}

void TDRLabel::SetBlink(TDRBlink value)
{
    if (value == FBlink)
        return;
    FBlink = value;
    if (value == blBlink)
        FSavedColor = FontColor();
    else
        SetFontColor(FSavedColor);
    if (value == blNone)
        FTimer->stop();
    else
        FTimer->start();
    update();
}

void TDRLabel::SetShadowColor(const QColor& value)
{
    if (value == FShadowColor)
        return;
    FShadowColor = value;
    update();
}

void TDRLabel::SetDeep(int value)
{
    if (value == FDeep || (value != 1 && value != 2))
        return;
    FDeep = value;
    update();
}

QColor TDRLabel::FontColor() const { return palette().color(QPalette::Active, QPalette::WindowText); }

void TDRLabel::SetFontColor(const QColor& value)
{
    if (value == FontColor())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, value);
    setPalette(colours);
    update();
}

QColor TDRLabel::Color() const { return palette().color(QPalette::Active, QPalette::Window); }

void TDRLabel::SetColor(const QColor& value)
{
    if (value == Color())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, value);
    setPalette(colours);
    update();
}

void TDRLabel::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    update();
}

void TDRLabel::SetShowAccelChar(bool value)
{
    if (value == FShowAccelChar)
        return;
    FShowAccelChar = value;
    update();
}

void TDRLabel::BlinkTimerTick()
{
    if (FBlink == blHiLo)
        SetFontColor(FontColor() == FHiColor ? FLoColor : FHiColor);
    else if (FBlink == blBlink)
        // Text in the background colour is not drawn at all, so this hides and shows it.
        SetFontColor(FontColor() == Color() ? FSavedColor : Color());
}

void TDRLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), Color());
    PaintFrame(painter);
    painter.setFont(font());
    const QColor fontColour = FontColor();
    if (FCtl3D && fontColour != Color())
        PaintText(painter, rect().translated(FDeep, FDeep), FShadowColor);
    const QColor textColour =
        isEnabled() ? fontColour : QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    if (fontColour != Color())
        PaintText(painter, rect(), textColour);
}

// A one-pixel frame on (0, 0) to (Width - 2, Height - 2): the first colour along the top and the
// left, the second along the right and the bottom; the last column and row stay outside it.
void TDRLabel::PaintFrame(QPainter& painter) const
{
    QColor first;
    QColor second;
    switch (FBorder) {
    case boNone: return;
    case boSingle: first = second = palette().color(QPalette::Shadow); break;
    case boRaised:
        first = palette().color(QPalette::Light);
        second = palette().color(QPalette::Dark);
        break;
    case boLowered:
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

void TDRLabel::PaintText(QPainter& painter, const QRect& area, const QColor& colour) const
{
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    int flags = int(horizontal) | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    if (FShowAccelChar)
        flags |= Qt::TextShowMnemonic;
    painter.setPen(colour);
    painter.drawText(area, flags, text().left(MaxCaption));
}

void TDRLabel::mousePressEvent(QMouseEvent* event)
{
    FClickPending = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TDRLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool clicked = FClickPending && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FClickPending = false;
    QLabel::mouseReleaseEvent(event);
    if (clicked)
        emit Click();
}
