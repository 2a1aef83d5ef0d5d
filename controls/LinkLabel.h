// The link label: changes colour under the mouse and while pressed, and opens its address on a click.
#pragma once

#include <QColor>
#include <QLabel>

class TURLLabel : public QLabel {
    Q_OBJECT
public:
    explicit TURLLabel(QWidget* parent = nullptr);

    // Font colour while the mouse is away.
    QColor ColorNormal() const { return FColorNormal; }
    void SetColorNormal(const QColor& value);
    // Font colour while the mouse is over the control and no press is pending.
    QColor ColorMoveOver() const { return FColorMoveOver; }
    void SetColorMoveOver(const QColor& value);
    // Font colour while a press is pending.
    QColor ColorClick() const { return FColorClick; }
    void SetColorClick(const QColor& value);
    // What a completed click opens; when empty, the caption is opened instead.
    QString URL() const { return FURL; }
    void SetURL(const QString& value);

    QColor FontColor() const;
    void SetFontColor(const QColor& value);
    // True from a press to the next release.
    bool Pressed() const { return FPressed; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void MouseEnter();
    void MouseLeave();

    QColor FColorNormal = QColor(0, 0, 255);
    QColor FColorMoveOver = QColor(255, 0, 0);
    QColor FColorClick = QColor(255, 0, 0);
    QString FURL = "www.example.org";
    bool FPressed = false;
    // Whether the pointer was inside at the last move of a pressed pointer.
    bool FOver = false;
};
