// The program's pictures: pixels compiled into the program, made into pixmaps on first use and
// cached after.
#include "resources/Artwork.h"

#include "resources/ArtworkPixels.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

namespace artwork {

namespace {

// The about box shows the icon at 32 x 32.
constexpr int AboutIconIndex = 1;
static_assert(IconSizes[AboutIconIndex] == 32);

// The pixels in the given part of a picture, read in place: nothing is decoded or copied.
QImage imageOf(const Pixels& pixels, const QRect& part)
{
    const auto* first =
        reinterpret_cast<const uchar*>(pixels.data + part.y() * pixels.width + part.x());
    return QImage(first, part.width(), part.height(), pixels.width * int(sizeof(quint32)),
                  QImage::Format_ARGB32_Premultiplied);
}

// The pixmap of the given part of a picture, made once and kept in the pixmap cache under key.
QPixmap cached(QPixmapCache::Key& key, const Pixels& pixels, const QRect& part)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(imageOf(pixels, part));
        key = QPixmapCache::insert(pixmap);
    }
    return pixmap;
}

QPixmap cached(QPixmapCache::Key& key, const Pixels& pixels)
{
    return cached(key, pixels, QRect(0, 0, pixels.width, pixels.height));
}

QPixmap iconAt(int index)
{
    static QPixmapCache::Key keys[std::size(IconSizes)];
    return cached(keys[index], IconPixels[index]);
}

// The icon at each size the build drew. It offers the window system the sizes Qt offers of a
// scalable icon: the largest drawings are not made into pixmaps unless asked for.
class ProgramIconEngine : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        int drawn = int(std::size(IconSizes)) - 1;
        for (int i = 0; i < int(std::size(IconSizes)); ++i)
            if (IconSizes[i] >= size.width() && IconSizes[i] >= size.height()) {
                drawn = i;
                break;
            }
        const QPixmap picture = iconAt(drawn);
        if (picture.size() == size)
            return picture;
        return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {32, 32}, {64, 64}, {128, 128}};
    }
    QIconEngine* clone() const override { return new ProgramIconEngine; }
};

}  // namespace

QPixmap commandImage(Command command, ImageState state)
{
    static QPixmapCache::Key keys[int(Command::Options) + 1][int(ImageState::Hover) + 1];
    return cached(keys[int(command)][int(state)], CommandImagesPixels,
                  commandImagePlace(command, state));
}

QIcon windowIcon() { return QIcon(new ProgramIconEngine); }

QPixmap programIcon() { return iconAt(AboutIconIndex); }

QPixmap setupTitle()
{
    static QPixmapCache::Key key;
    return cached(key, SetupTitlePixels);
}

QPixmap optionsTitle()
{
    static QPixmapCache::Key key;
    return cached(key, OptionsTitlePixels);
}

}  // namespace artwork
