// The program's pictures: PNG files the build drew, carried as resources, loaded on first use and cached after.
#include "resources/Artwork.h"

#include "resources/ArtworkDrawing.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>

namespace artwork {

namespace {

constexpr int AboutIconSize = 32;

QString ResourcePath(const QString& file) { return QStringLiteral(":/artwork/") + file; }

QPixmap Cached(const QString& file)
{
    const QString path = ResourcePath(file);
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap) && pixmap.load(path, "PNG"))
        QPixmapCache::insert(path, pixmap);
    return pixmap;
}

// The icon at each size the build drew, each file read only when a size is asked for. It offers
// the window system the sizes Qt offers of a scalable icon: the largest drawings stay unread.
class ProgramIconEngine : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        int drawn = IconSizes[std::size(IconSizes) - 1];
        for (const int candidate : IconSizes)
            if (candidate >= size.width() && candidate >= size.height()) {
                drawn = candidate;
                break;
            }
        const QPixmap picture = Cached(IconFile(drawn));
        if (drawn == size.width() && drawn == size.height())
            return picture;
        return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {32, 32}, {64, 64}, {128, 128}}; }
    QIconEngine* clone() const override { return new ProgramIconEngine; }
};

}  // namespace

QPixmap CommandImage(Command command, ImageState state)
{
    const QString key = QStringLiteral("vastel/command/%1/%2").arg(int(command)).arg(int(state));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = Cached(CommandImagesFile).copy(CommandImagePlace(command, state));
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

QIcon WindowIcon() { return QIcon(new ProgramIconEngine); }

QPixmap ProgramIcon() { return Cached(IconFile(AboutIconSize)); }

QPixmap SetupTitle() { return Cached(SetupTitleDrawing.file); }

QPixmap OptionsTitle() { return Cached(OptionsTitleDrawing.file); }

}  // namespace artwork
