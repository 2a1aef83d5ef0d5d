// A group box drawn with its caption on the frame's top line, so its contents start near the top.
#include "controls/CaptionedGroupBox.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace {
// How far the caption stands in from the box's left edge.
constexpr int CaptionIndent = 8;
}  // namespace

CaptionedGroupBox::CaptionedGroupBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent)
{
}

QRect CaptionedGroupBox::captionArea() const
{
    const QFontMetrics metrics = fontMetrics();
    return QRect(CaptionIndent, 0, metrics.horizontalAdvance(title()), metrics.height());
}

QRect CaptionedGroupBox::frameArea() const
{
    return rect().adjusted(0, fontMetrics().height() / 2, 0, 0);
}

void CaptionedGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect caption = captionArea();
    painter.save();
    // An etched frame whose top line stops a little short of the caption on either side.
    painter.setClipRegion(QRegion(rect()) - caption.adjusted(-2, 0, 2, 0));
    qDrawShadeRect(&painter, frameArea(), palette(), true, 1, 0);
    painter.restore();
    style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}
