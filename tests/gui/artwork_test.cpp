// The program's pictures: sizes, transparency, the three forms of each command image, caching.
#include "resources/Artwork.h"

#include <QColor>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace {

using artwork::Command;
using artwork::ImageState;

constexpr Command AllCommands[] = {Command::Connect,  Command::Listen, Command::IpSetup,
                                   Command::About,    Command::Exit,   Command::Cancel,
                                   Command::Services, Command::Options};

QImage ImageOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

struct Coverage {
    int opaque = 0;       // pixels at least half opaque
    int transparent = 0;  // fully transparent pixels
    double value = 0;     // summed brightness of the visible pixels, weighted by their opacity
    bool allGrey = true;
};

Coverage Measure(const QImage& image)
{
    Coverage coverage;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            coverage.opaque += colour.alpha() >= 128;
            coverage.transparent += colour.alpha() == 0;
            coverage.value += colour.valueF() * colour.alphaF();
            if (colour.alpha() > 0
                && (std::abs(colour.red() - colour.green()) > 2
                    || std::abs(colour.green() - colour.blue()) > 2))
                coverage.allGrey = false;
        }
    return coverage;
}

class CommandImages : public testing::TestWithParam<Command> {};

TEST_P(CommandImages, EachFormIsASixteenPixelPictureOnATransparentGround)
{
    for (const ImageState state : {ImageState::Normal, ImageState::Disabled, ImageState::Hover}) {
        const QImage image = ImageOf(artwork::commandImage(GetParam(), state));
        ASSERT_EQ(image.size(), QSize(16, 16));
        const Coverage coverage = Measure(image);
        EXPECT_GT(coverage.opaque, 30) << "state " << int(state);
        EXPECT_GT(coverage.transparent, 0) << "state " << int(state);
    }
}

TEST_P(CommandImages, DisabledIsGreyAndHoverIsBrighterThanNormal)
{
    const Coverage normal = Measure(ImageOf(artwork::commandImage(GetParam(), ImageState::Normal)));
    const Coverage disabled =
        Measure(ImageOf(artwork::commandImage(GetParam(), ImageState::Disabled)));
    const Coverage hover = Measure(ImageOf(artwork::commandImage(GetParam(), ImageState::Hover)));
    EXPECT_FALSE(normal.allGrey);
    EXPECT_TRUE(disabled.allGrey);
    EXPECT_GT(hover.value, normal.value * 1.05);
}

TEST_P(CommandImages, AreDrawnOnceAndThenReused)
{
    const QPixmap first = artwork::commandImage(GetParam(), ImageState::Hover);
    const QPixmap second = artwork::commandImage(GetParam(), ImageState::Hover);
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
}

INSTANTIATE_TEST_SUITE_P(Artwork, CommandImages, testing::ValuesIn(AllCommands));

TEST(CommandImages, TheEightMeaningsLookDifferent)
{
    std::set<QByteArray> drawings;
    for (const Command command : AllCommands) {
        const QImage image = ImageOf(artwork::commandImage(command, ImageState::Normal));
        drawings.insert(
            QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(drawings.size(), std::size(AllCommands));
}

TEST(programIcon, IsAThirtyTwoPixelPictureInColour)
{
    const QImage image = ImageOf(artwork::programIcon());
    ASSERT_EQ(image.size(), QSize(32, 32));
    const Coverage coverage = Measure(image);
    EXPECT_GT(coverage.opaque, 32 * 32 / 2);
    EXPECT_FALSE(coverage.allGrey);
}

// The window's icon is, at each size asked for, a picture of that size, never a small picture
// scaled up (which QIcon would hand back at its own size).
TEST(programIcon, IsDrawnAtEverySizeAskedFor)
{
    const QIcon icon = artwork::windowIcon();
    for (const int size : {16, 48, 256}) {
        const QImage image = ImageOf(icon.pixmap(QSize(size, size)));
        ASSERT_EQ(image.size(), QSize(size, size)) << "size " << size;
        const Coverage coverage = Measure(image);
        EXPECT_GT(coverage.opaque, size * size / 2) << "size " << size;
        EXPECT_FALSE(coverage.allGrey) << "size " << size;
    }
}

struct TitleCase {
    const char* name;
    QPixmap (*draw)();
    QSize size;
};

class TitlePictures : public testing::TestWithParam<TitleCase> {};

// The words: pale green letters (light, green above red and blue) outlined in blue, and the ground
// left transparent all round.
TEST_P(TitlePictures, ArePaleGreenLettersOutlinedInBlueOnATransparentGround)
{
    const QImage image = ImageOf(GetParam().draw());
    ASSERT_EQ(image.size(), GetParam().size);
    int paleGreen = 0;
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 250)
                continue;
            paleGreen += c.green() > 200 && c.green() > c.red() + 15 && c.green() > c.blue() + 15;
            blue += c.blue() > 150 && c.blue() > c.red() + 60 && c.blue() > c.green() + 40;
        }
    EXPECT_GT(paleGreen, 100);
    EXPECT_GT(blue, 100);
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
          QPoint(image.width() - 1, image.height() - 1)})
        EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
}

INSTANTIATE_TEST_SUITE_P(Artwork, TitlePictures,
                         testing::Values(TitleCase{"Setup", artwork::setupTitle, QSize(113, 29)},
                                         TitleCase{"Options", artwork::optionsTitle,
                                                   QSize(102, 30)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
