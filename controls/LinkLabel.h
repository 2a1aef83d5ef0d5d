// The link label: changes colour under the mouse and while pressed, and opens its address on a
// click.
#pragma once

#include <QColor>
#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    // Font colour while the mouse is away.
    QColor normalColor() const { return normalColor_; }
    void setNormalColor(const QColor& value);
    // Font colour while the mouse is over the control and no press is pending.
    QColor hoverColor() const { return hoverColor_; }
    void setHoverColor(const QColor& value);
    // Font colour while a press is pending.
    QColor pressedColor() const { return pressedColor_; }
    void setPressedColor(const QColor& value);
    // What a completed click opens; when empty, the caption is opened instead.
    QString url() const { return url_; }
    void setUrl(const QString& value);

    QColor fontColor() const;
    void setFontColor(const QColor& value);
    // True from a press to the next release.
    bool isPressed() const { return pressed_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void pointerEntered();
    void pointerLeft();

    QColor normalColor_ = QColor(0, 0, 255);
    QColor hoverColor_ = QColor(255, 0, 0);
    QColor pressedColor_ = QColor(255, 0, 0);
    QString url_ = "www.example.org";
    bool pressed_ = false;
    // Whether the pointer was inside at the last move of a pressed pointer.
    bool over_ = false;
};
