// A group box drawn with its caption on the frame's top line, so its contents start near the top.
#pragma once

#include <QGroupBox>

// Qt's styles put a group box's caption above the frame, which pushes the frame down past
// controls placed 16 pixels from the top. This box draws the frame's top line through the
// caption's middle, the caption sitting on it a little in from the left, and leaves the places
// of its children to whoever makes them.
class CaptionedGroupBox : public QGroupBox {
public:
    explicit CaptionedGroupBox(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The rectangle whose edges the frame's lines follow.
    QRect frameArea() const;
    QRect captionArea() const;
};
