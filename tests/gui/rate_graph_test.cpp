// The rate graph drawn offscreen: both lines where their rates put them, a scale that follows the
// rates, colours that reach 3:1 on light and dark bases at 1x and 2x; and the units it reads in.
#include "controls/ByteUnits.h"
#include "controls/RateGraph.h"
#include "tests/support/QtPrinters.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct BytesCase {
    double bytes;
    const char* text;
};

TEST(ByteUnits, ReadAsAPersonReadsThem)
{
    const BytesCase cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {10 * 1024, "10.0 KiB"},
        {1000 * 1024, "1000 KiB"},
        {1 << 20, "1.00 MiB"},
        {123.4 * (1 << 20), "123 MiB"},
        {5.5 * (1 << 30), "5.50 GiB"},
        {2048.0 * (1 << 30), "2048 GiB"},
    };
    for (const BytesCase& c : cases) {
        EXPECT_EQ(readableBytes(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(readableRate(c.bytes), QString(c.text) + "/s") << c.bytes;
    }
    EXPECT_EQ(readableDuration(0), "0:00:00");
    EXPECT_EQ(readableDuration(61999), "0:01:01");
    EXPECT_EQ(readableDuration((26 * 3600 + 3 * 60 + 4) * 1000), "26:03:04");
}

struct ContrastCase {
    QColor a;
    QColor b;
    double ratio;
};

// WCAG's figures: black on white 21:1, #777 on white 4.48:1; the transcript's navy 16:1 and
// green 5.1:1 on white.
TEST(Contrast, RatiosAreWcags)
{
    const ContrastCase cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0, 0, 128), Qt::white, 16.01},
        {QColor(0, 128, 0), Qt::white, 5.14},
        {QColor(0, 0, 128), Qt::black, 1.31},
    };
    for (const ContrastCase& c : cases) {
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
        EXPECT_DOUBLE_EQ(contrastRatio(c.a, c.b), contrastRatio(c.b, c.a));
    }
}

// Each hue is kept where it reads (3:1 on a light base, 4.5:1 on a dark one); elsewhere it is made
// lighter on a dark base and darker on a light one, keeping its hue, until it reaches 4.5:1.
TEST(Contrast, LineColoursReachThreeToOneOnEveryBase)
{
    const QColor hues[] = {QColor(0, 0, 128), QColor(0, 128, 0)};
    const QColor bases[] = {Qt::white,
                            QColor(0xf0, 0xf0, 0xf0),
                            QColor(0x80, 0x80, 0x80),
                            QColor(0x23, 0x26, 0x29),
                            QColor(0x2b, 0x2b, 0x2b),
                            Qt::black};
    for (const QColor& hue : hues) {
        for (const QColor& base : bases) {
            SCOPED_TRACE(hue.name().toStdString() + " on " + base.name().toStdString());
            const QColor colour = lineColour(hue, base);
            EXPECT_GE(contrastRatio(colour, base), RateGraph::MinimumContrast);
            const bool dark = base.lightnessF() < 0.5;
            if (contrastRatio(hue, base) >= (dark ? 4.5 : RateGraph::MinimumContrast)) {
                EXPECT_EQ(colour, hue);
                continue;
            }
            EXPECT_GE(contrastRatio(colour, base), 4.5);
            EXPECT_NEAR(colour.hslHueF(), hue.hslHueF(), 0.01);
            if (dark)
                EXPECT_GT(colour.lightnessF(), hue.lightnessF());
            else
                EXPECT_LT(colour.lightnessF(), hue.lightnessF());
        }
    }
    // Both of the transcript's hues as they are on white, both lighter on a dark desktop's base.
    for (const QColor& hue : hues) {
        EXPECT_EQ(lineColour(hue, Qt::white), hue);
        EXPECT_GT(lineColour(hue, QColor(0x23, 0x26, 0x29)).lightnessF(), hue.lightnessF());
    }
}

struct ScaleCase {
    double highest;
    const char* text;
    double top;
};

TEST(RateGraph, ScaleFollowsTheRatesShown)
{
    const ScaleCase cases[] = {
        {0, "1 KiB/s", 1024},          {1000, "1 KiB/s", 1024},
        {1025, "2 KiB/s", 2048},       {600 * 1024, "1 MiB/s", 1 << 20},
        {3 << 20, "5 MiB/s", 5 << 20}, {1.5 * (1 << 30), "2 GiB/s", 2.0 * (1 << 30)},
    };
    for (const ScaleCase& c : cases) {
        RateGraph graph;
        graph.addSecond(0, c.highest);
        EXPECT_EQ(graph.scaleText(), c.text) << c.highest;
        EXPECT_DOUBLE_EQ(graph.scaleTop(), c.top) << c.highest;
    }
    // A minute later the burst has left the graph, and the scale comes down.
    RateGraph graph;
    graph.addSecond(3 << 20, 0);
    for (int second = 1; second < RateGraph::Seconds; ++second)
        graph.addSecond(100, 0);
    EXPECT_EQ(graph.scaleText(), "5 MiB/s");
    graph.addSecond(100, 0);
    EXPECT_EQ(graph.scaleText(), "1 KiB/s");
}

struct DrawCase {
    const char* name;
    qreal ratio;
    QColor base;
    QColor text;
};

// The rows, in device pixels, where a colour is drawn, and the columns it spans.
struct Trace {
    double meanRow = -1;
    int left = -1;
    int right = -1;
    int pixels = 0;
};

Trace TraceOf(const QImage& image, const QColor& colour)
{
    Trace trace;
    double rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() != colour.rgb())
                continue;
            rows += y;
            trace.left = trace.pixels++ == 0 ? x : std::min(trace.left, x);
            trace.right = std::max(trace.right, x);
        }
    }
    if (trace.pixels > 0)
        trace.meanRow = rows / trace.pixels;
    return trace;
}

// The rows of the scale's frame: the two lines drawn across the whole width in the Mid colour.
std::vector<int> FrameRows(const QImage& image, const QColor& mid)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == mid.rgb();
        if (count > image.width() * 3 / 4)
            rows.push_back(y);
    }
    return rows;
}

// Half a minute of 512 KiB/s received and 256 KiB/s sent on a 1 MiB/s scale: the received line
// halfway up the frame, the sent one a quarter up, both over the right half only.
TEST(RateGraph, DrawsBothLinesWhereTheirRatesPutThem)
{
    const DrawCase cases[] = {
        {"light, 1x", 1, Qt::white, Qt::black},
        {"light, 2x", 2, Qt::white, Qt::black},
        {"dark, 2x", 2, QColor(0x23, 0x26, 0x29), QColor(0xee, 0xee, 0xee)},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        RateGraph graph;
        QPalette palette = graph.palette();
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::Text, c.text);
        palette.setColor(QPalette::Mid, QColor(0x90, 0x90, 0x90));
        graph.setPalette(palette);
        graph.setHues(QColor(0, 0, 128), QColor(0, 128, 0));
        graph.resize(300, 120);
        for (int second = 0; second < 30; ++second)
            graph.addSecond(512 * 1024, 256 * 1024);
        ASSERT_EQ(graph.scaleText(), "1 MiB/s");
        EXPECT_GE(contrastRatio(graph.receivedColour(), c.base), RateGraph::MinimumContrast);
        EXPECT_GE(contrastRatio(graph.sentColour(), c.base), RateGraph::MinimumContrast);

        QImage image(graph.size() * c.ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(c.ratio);
        graph.render(&image);
        const std::vector<int> frame = FrameRows(image, palette.color(QPalette::Mid));
        ASSERT_GE(frame.size(), 2u);
        const double top = frame.front(), bottom = frame.back();
        const Trace received = TraceOf(image, graph.receivedColour());
        const Trace sent = TraceOf(image, graph.sentColour());
        const double tolerance = 2 * c.ratio;
        for (const auto& [trace, height] : {std::pair{received, 0.5}, std::pair{sent, 0.25}}) {
            EXPECT_GT(trace.pixels, 100 * c.ratio);
            EXPECT_NEAR(trace.meanRow, bottom - (bottom - top) * height, tolerance);
            // 30 of the 60 seconds: from the middle to the right edge.
            EXPECT_NEAR(trace.left, image.width() * 29.0 / 59, 3 * tolerance);
            EXPECT_GE(trace.right, image.width() - 3 * tolerance);
        }
    }
}

}  // namespace
