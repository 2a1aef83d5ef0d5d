// The 3-D label: text with a drop shadow, an optional one-pixel 3-D frame and optional blinking.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>

enum class LabelBorder { None, Single, Raised, Lowered };
enum class LabelBlink { None, Blink, HighLow };

class RaisedLabel : public QLabel {
    Q_OBJECT
public:
    explicit RaisedLabel(QWidget* parent = nullptr);

    // First and second colour of the high/low blinking.
    QColor highColor() const { return highColor_; }
    void setHighColor(const QColor& value);
    QColor lowColor() const { return lowColor_; }
    void setLowColor(const QColor& value);
    // The frame drawn around the text area.
    LabelBorder border() const { return border_; }
    void setBorder(LabelBorder value);
    // Draw the shadow text.
    bool shadowEnabled() const { return shadowEnabled_; }
    void setShadowEnabled(bool value);
    // Period of the blink timer, in milliseconds.
    int blinkInterval() const { return blinkInterval_; }
    void setBlinkInterval(int value);
    LabelBlink blink() const { return blink_; }
    void setBlink(LabelBlink value);
    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& value);
    // Offset of the shadow text to the right and downward: 1 or 2 pixels; other values are ignored.
    int shadowDepth() const { return shadowDepth_; }
    void setShadowDepth(int value);

    // What this control shares with a plain label: font colour, background colour, whether the
    // background is left unpainted, and whether "&" underlines the next character.
    QColor fontColor() const;
    void setFontColor(const QColor& value);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& value);
    bool isTransparent() const { return transparent_; }
    void setTransparent(bool value);
    bool showAccelChar() const { return showAccelChar_; }
    void setShowAccelChar(bool value);

    // One tick of the blink timer.
    void blinkTick();

signals:
    // A left-button press and release over the control.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintFrame(QPainter& painter) const;
    void paintText(QPainter& painter, const QRect& area, const QColor& colour) const;

    QColor highColor_ = QColor(0, 0, 255);
    QColor lowColor_ = QColor(0, 0, 128);
    LabelBorder border_ = LabelBorder::None;
    bool shadowEnabled_ = true;
    int blinkInterval_ = 300;
    LabelBlink blink_ = LabelBlink::None;
    QColor shadowColor_;
    int shadowDepth_ = 1;
    bool transparent_ = false;
    bool showAccelChar_ = true;
    QColor savedColor_;
    QTimer* timer_ = new QTimer(this);
    bool clickPending_ = false;
};
