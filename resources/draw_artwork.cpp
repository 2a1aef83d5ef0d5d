// Build step: draws the command images and the title pictures into PNG files in the given folder.
#include "resources/ArtworkDrawing.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace {

bool Save(const QImage& image, const QDir& folder, const QString& file)
{
    if (image.save(folder.filePath(file), "PNG"))
        return true;
    std::fprintf(stderr, "draw_artwork: cannot write %s\n", qPrintable(folder.filePath(file)));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_artwork <folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "draw_artwork: cannot make %s\n", argv[1]);
        return 1;
    }
    bool saved = Save(artwork::DrawCommandImages(), folder, artwork::CommandImagesFile);
    for (const artwork::Title& title : {artwork::SetupTitleDrawing, artwork::OptionsTitleDrawing})
        saved &= Save(artwork::DrawTitle(title), folder, title.file);
    return saved ? 0 : 1;
}
