// Where a group box's frame is drawn, read from the box's own pixels.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>
#include <ostream>
#include <string>

// The rectangle whose edges are the frame's lines, found by rendering the box without its
// children and walking in from each edge, away from the caption, to the first pixel that differs
// from the background.
inline QRect DrawnFrame(QGroupBox* box)
{
    QImage image(box->size(), QImage::Format_RGB32);
    box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const int background = qGray(image.pixel(image.width() - 1, 0));
    const auto line = [&](int x, int y) {
        return std::abs(qGray(image.pixel(x, y)) - background) > 12;
    };
    const int column = image.width() - 8;
    const int row = image.height() / 2;
    int top = 0, bottom = image.height() - 1, left = 0, right = image.width() - 1;
    while (top < bottom && !line(column, top))
        ++top;
    while (bottom > top && !line(column, bottom))
        --bottom;
    while (left < right && !line(left, row))
        ++left;
    while (right > left && !line(right, row))
        --right;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// True when the child lies wholly between the frame's lines, touching none of them.
inline bool InsideFrame(QGroupBox* box, QWidget* child)
{
    return DrawnFrame(box).adjusted(1, 1, -1, -1).contains(child->geometry());
}

// The drawn frame as text, for a failure message.
inline std::string DrawnFrameText(QGroupBox* box)
{
    const QRect frame = DrawnFrame(box);
    return QString("frame %1,%2 %3x%4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .toStdString();
}

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}
