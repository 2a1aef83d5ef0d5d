// The 3-D label: text with a drop shadow, an optional one-pixel 3-D frame and optional blinking.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>


enum TDRBorder { boNone, boSingle, boRaised, boLowered };
enum TDRBlink { blNone, blBlink, blHiLo };

class TDRLabel : public QLabel {
    Q_OBJECT
public:
    explicit TDRLabel(QWidget* parent = nullptr);

    // First and second colour of the high/low blinking.
    QColor HiColor() const { return FHiColor; }
    void SetHiColor(const QColor& value);
    QColor LoColor() const { return FLoColor; }
    void SetLoColor(const QColor& value);
    // The frame drawn around the text area.
    TDRBorder Border() const { return FBorder; }
    void SetBorder(TDRBorder value);
    // Draw the shadow text.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool value);
    // Period of the blink timer, in milliseconds.
    int BlinkInterval() const { return FBlinkInterval; }
    void SetBlinkInterval(int value);
    TDRBlink Blink() const { return FBlink; }
    void SetBlink(TDRBlink value);
    QColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(const QColor& value);
    // Offset of the shadow text to the right and downward: 1 or 2 pixels; other values are ignored.
    int Deep() const { return FDeep; }
    void SetDeep(int value);

    // What this control shares with a plain label: font colour, background colour, whether the
    // background is left unpainted, and whether "&" underlines the next character.
    QColor FontColor() const;
    void SetFontColor(const QColor& value);
    QColor Color() const;
    void SetColor(const QColor& value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);

    // One tick of the blink timer.
    void BlinkTimerTick();

signals:
    // A left-button press and release over the control.
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PaintFrame(QPainter& painter) const;
    void PaintText(QPainter& painter, const QRect& area, const QColor& colour) const;

    QColor FHiColor = QColor(0, 0, 255);
    QColor FLoColor = QColor(0, 0, 128);
    TDRBorder FBorder = boNone;
    bool FCtl3D = true;
    int FBlinkInterval = 300;
    TDRBlink FBlink = blNone;
    QColor FShadowColor;
    int FDeep = 1;
    bool FTransparent = false;
    bool FShowAccelChar = true;
    QColor FSavedColor;
    QTimer* FTimer = new QTimer(this);
    bool FClickPending = false;
};
