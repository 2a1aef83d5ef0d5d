// A style's standard icon, asked of the style only when the icon is first drawn or measured.
#include "platform/ui/DeferredStandardIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>

namespace ui {

namespace {

class DeferredStandardIconEngine : public QIconEngine {
public:
    DeferredStandardIconEngine(QStyle* style, QStyle::StandardPixmap which)
        : style_(style), which_(which)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new DeferredStandardIconEngine(*this); }

private:
    QIcon& icon()
    {
        if (icon_.isNull())
            icon_ = (style_ ? style_.data() : QApplication::style())->standardIcon(which_);
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
};

}  // namespace

QIcon deferredStandardIcon(QStyle::StandardPixmap which, QStyle* style)
{
    return QIcon(new DeferredStandardIconEngine(style, which));
}

}  // namespace ui
