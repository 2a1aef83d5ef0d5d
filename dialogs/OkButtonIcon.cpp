// The image on the dialogs' OK buttons: the style's standard OK icon, looked up once, when first drawn.
#include "dialogs/OkButtonIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>

namespace {

// The style's look-up searches the icon theme; no dialog is shown at start, so the search waits
// until an OK button is first drawn.
const QIcon& standardOkIcon()
{
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton);
    return icon;
}

class DeferredOkIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        standardOkIcon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return standardOkIcon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return standardOkIcon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return standardOkIcon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return standardOkIcon().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new DeferredOkIconEngine; }
};

}  // namespace

QIcon okButtonIcon() { return QIcon(new DeferredOkIconEngine); }
