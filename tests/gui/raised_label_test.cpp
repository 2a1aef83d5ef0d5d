// The 3-D label: property rules, the blink timer's colours, and the painted frame, shadow and text.
#include "controls/RaisedLabel.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QColor Background(200, 200, 200);
const QColor Light(250, 250, 240);
const QColor Dark(90, 90, 100);
const QColor FrameColour(10, 20, 30);
const QColor Ink(0, 0, 0);
const QColor Shadow(255, 255, 0);
const QColor Grey(128, 64, 64);

// Counts paint events of a shown widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class DRLabel : public testing::Test {
protected:
    void SetUp() override
    {
        QPalette colours = label.palette();
        colours.setColor(QPalette::Window, Background);
        colours.setColor(QPalette::WindowText, Ink);
        colours.setColor(QPalette::Light, Light);
        colours.setColor(QPalette::Dark, Dark);
        colours.setColor(QPalette::Shadow, FrameColour);
        label.setPalette(colours);
        // Unsmoothed glyphs: every text pixel is exactly the pen's colour.
        QFont font = label.font();
        font.setPixelSize(14);
        font.setStyleStrategy(QFont::NoAntialias);
        label.setFont(font);
        label.setShadowColor(Shadow);
        label.resize(100, 20);
    }

    QImage Rendered()
    {
        QImage image(label.size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        // Only what the label paints itself: no window background from the render.
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    RaisedLabel label;
};

TEST_F(DRLabel, NewLabel)
{
    RaisedLabel fresh;
    EXPECT_EQ(fresh.highColor(), QColor(0, 0, 255));
    EXPECT_EQ(fresh.lowColor(), QColor(0, 0, 128));
    EXPECT_EQ(fresh.border(), LabelBorder::None);
    EXPECT_TRUE(fresh.shadowEnabled());
    EXPECT_EQ(fresh.blinkInterval(), 300);
    EXPECT_EQ(fresh.blink(), LabelBlink::None);
    EXPECT_EQ(fresh.shadowColor(), fresh.palette().color(QPalette::Light));
    EXPECT_EQ(fresh.shadowDepth(), 1);
    auto* timer = fresh.findChild<QTimer*>("BlinkTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 300);
}

TEST_F(DRLabel, DeepAcceptsOnlyOneAndTwo)
{
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    PaintCounter counter;
    label.installEventFilter(&counter);
    const struct {
        int value;
        int deep;
        bool repaints;
    } steps[] = {
        {0, 1, false}, {3, 1, false}, {255, 1, false}, {-1, 1, false}, {1, 1, false},
        {2, 2, true},  {2, 2, false}, {0, 2, false},   {1, 1, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("Deep := " + std::to_string(step.value));
        QCoreApplication::processEvents();
        counter.paints = 0;
        label.setShadowDepth(step.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(label.shadowDepth(), step.deep);
        EXPECT_EQ(counter.paints > 0, step.repaints);
    }
}

TEST_F(DRLabel, BlinkModes)
{
    const QColor hi(0, 0, 255);
    const QColor lo(0, 0, 128);
    const QColor green(0, 128, 0);
    // What one step does to the label; each step is followed by the font colour it leaves.
    using Action = std::function<void(RaisedLabel&)>;
    const Action tick = [](RaisedLabel& l) { l.blinkTick(); };
    const auto blink = [](LabelBlink mode) {
        return Action([mode](RaisedLabel& l) { l.setBlink(mode); });
    };
    const auto fontColour = [](QColor c) {
        return Action([c](RaisedLabel& l) { l.setFontColor(c); });
    };
    const struct {
        const char* name;
        std::vector<std::pair<Action, QColor>> steps;
        bool timerRuns;
    } cases[] = {
        // The creation colour is black; switching to high/low first puts it back.
        {"high/low from none",
         {{fontColour(green), green},
          {blink(LabelBlink::HighLow), Ink},
          {tick, hi},
          {tick, lo},
          {tick, hi},
          {tick, lo}},
         true},
        {"high/low when the font already is the high colour",
         {{fontColour(hi), hi},
          {blink(LabelBlink::Blink), hi},
          {blink(LabelBlink::HighLow), hi},
          {tick, lo},
          {tick, hi}},
         true},
        {"blink hides and shows the text",
         {{fontColour(green), green},
          {blink(LabelBlink::Blink), green},
          {tick, Background},
          {tick, green},
          {tick, Background}},
         true},
        {"blink switched off while hidden",
         {{fontColour(green), green},
          {blink(LabelBlink::Blink), green},
          {tick, Background},
          {blink(LabelBlink::None), green}},
         false},
        {"blink switched off while shown",
         {{fontColour(green), green},
          {blink(LabelBlink::Blink), green},
          {tick, Background},
          {tick, green},
          {blink(LabelBlink::None), green}},
         false},
        {"no blinking: a tick changes nothing", {{fontColour(green), green}, {tick, green}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaisedLabel fresh;
        QPalette colours = fresh.palette();
        colours.setColor(QPalette::Window, Background);
        fresh.setPalette(colours);
        ASSERT_EQ(fresh.fontColor(), Ink);
        fresh.setHighColor(hi);
        fresh.setLowColor(lo);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].first(fresh);
            EXPECT_EQ(fresh.fontColor(), c.steps[i].second) << "after step " << i + 1;
        }
        EXPECT_EQ(fresh.findChild<QTimer*>("BlinkTimer")->isActive(), c.timerRuns);
    }
}

TEST_F(DRLabel, BlinkIntervalSetsTheTimer)
{
    label.setBlinkInterval(120);
    label.setBlink(LabelBlink::HighLow);
    auto* timer = label.findChild<QTimer*>("BlinkTimer");
    EXPECT_EQ(label.blinkInterval(), 120);
    EXPECT_EQ(timer->interval(), 120);
    EXPECT_TRUE(timer->isActive());
}

// The bounding box of the pixels of one colour.
QRect Pixels(const QImage& image, const QColor& colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

bool AllPixelsAre(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

// Row 19 and column 99 stay outside the frame: the frame's rectangle ends at Width - 2, Height - 2.
TEST_F(DRLabel, FramePixelByPixel)
{
    const struct {
        LabelBorder border;
        QColor first;
        QColor second;
    } borders[] = {
        {LabelBorder::Raised, Light, Dark},
        {LabelBorder::Lowered, Dark, Light},
        {LabelBorder::Single, FrameColour, FrameColour},
    };
    label.setText(QString());
    for (const auto& b : borders) {
        SCOPED_TRACE(int(b.border));
        label.setBorder(b.border);
        const QImage image = Rendered();
        ASSERT_EQ(image.size(), QSize(100, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x) {
                QColor expected = Background;
                if ((y == 0 && x <= 97) || (x == 0 && y <= 17))
                    expected = b.first;
                if ((x == 98 && y <= 18) || (y == 18 && x <= 98))
                    expected = b.second;
                ASSERT_EQ(image.pixelColor(x, y), expected) << "x " << x << " y " << y;
            }
    }
    label.setBorder(LabelBorder::None);
    EXPECT_TRUE(AllPixelsAre(Rendered(), Background));
}

TEST_F(DRLabel, TextAndShadow)
{
    const struct {
        const char* name;
        bool ctl3D;
        bool enabled;
        int deep;
        QColor font;
        bool shadow;
        QColor text;  // invalid: no text drawn
    } cases[] = {
        {"shadow one pixel off", true, true, 1, Ink, true, Ink},
        {"shadow two pixels off", true, true, 2, Ink, true, Ink},
        {"no 3-D: no shadow", false, true, 1, Ink, false, Ink},
        {"disabled: grey over the shadow", true, false, 1, Ink, true, Grey},
        {"font in the background colour: nothing drawn", true, true, 1, Background, false,
         QColor()},
        {"disabled, font in the background colour: nothing drawn", true, false, 1, Background,
         false, QColor()},
    };
    QPalette system = QGuiApplication::palette();
    const QPalette systemBefore = system;
    system.setColor(QPalette::Disabled, QPalette::WindowText, Grey);
    QGuiApplication::setPalette(system);
    label.setText("Created by");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        label.setShadowEnabled(c.ctl3D);
        label.setEnabled(c.enabled);
        label.setShadowDepth(c.deep);
        label.setFontColor(c.font);
        const QImage image = Rendered();
        const QRect shadow = Pixels(image, Shadow);
        const QRect text = c.text.isValid() ? Pixels(image, c.text) : QRect();
        EXPECT_EQ(!shadow.isEmpty(), c.shadow);
        EXPECT_EQ(!text.isEmpty(), c.text.isValid());
        if (c.shadow && c.text.isValid()) {
            EXPECT_EQ(shadow.right(), text.right() + c.deep);
            EXPECT_EQ(shadow.bottom(), text.bottom() + c.deep);
        }
        if (!c.enabled) {
            EXPECT_TRUE(Pixels(image, Ink).isEmpty());
        }
        if (!c.text.isValid()) {
            EXPECT_TRUE(AllPixelsAre(image, Background));
        }
    }
    QGuiApplication::setPalette(systemBefore);
}

TEST_F(DRLabel, TransparentLeavesTheBackgroundUnpainted)
{
    label.setText(QString());
    label.setBorder(LabelBorder::Raised);
    label.setTransparent(true);
    const QImage image = Rendered();
    // Rendered() starts from magenta: only the frame is painted over it.
    EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::magenta));
    EXPECT_EQ(image.pixelColor(99, 19), QColor(Qt::magenta));
    EXPECT_EQ(image.pixelColor(50, 0), Light);
    EXPECT_EQ(image.pixelColor(50, 18), Dark);
}

TEST_F(DRLabel, TextStartsAtTheTopAndBreaksAtWords)
{
    label.resize(60, 40);
    label.setShadowEnabled(false);
    label.setText("one two three");
    label.setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    const QRect text = Pixels(Rendered(), Ink);
    ASSERT_FALSE(text.isEmpty());
    // The label's own vertical alignment plays no part: the text starts at the top.
    EXPECT_LT(text.top(), 5);
    // Too wide for one line: it goes on below.
    EXPECT_GT(text.height(), QFontMetrics(label.font()).height());
}

TEST_F(DRLabel, AmpersandUnderlinesOnlyWhenAccelCharsAreShown)
{
    label.setShadowEnabled(false);
    label.setText("&&a&b");
    const QImage shown = Rendered();
    label.setShowAccelChar(false);
    const QImage asWritten = Rendered();
    // As written, the three "&" characters take room: the text reaches further right.
    EXPECT_GT(Pixels(asWritten, Ink).right(), Pixels(shown, Ink).right());
}

TEST_F(DRLabel, LeftClickOverTheLabelClicks)
{
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    QSignalSpy clicks(&label, &RaisedLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
