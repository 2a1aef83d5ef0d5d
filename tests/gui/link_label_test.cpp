// The link label: its initial state, the colour and press rules under the mouse, and what a click
// opens.
#include "controls/LinkLabel.h"
#include "tests/support/RecordingUi.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

const QColor Normal(0, 0, 255);
const QColor Over(0, 160, 0);
const QColor Click(255, 0, 0);

enum class Kind { Press, Move, Release, Enter, Leave };

// One notification to the label, and the font colour it leaves.
struct Step {
    Kind kind;
    QPoint at;
    QColor colour;
    Qt::MouseButton button = Qt::LeftButton;
};

void Send(LinkLabel& label, const Step& step)
{
    const QPointF local(step.at);
    const QPointF global = label.mapToGlobal(local);
    switch (step.kind) {
    case Kind::Press: {
        QMouseEvent event(QEvent::MouseButtonPress, local, global, step.button, step.button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &event);
        break;
    }
    case Kind::Move: {
        QMouseEvent event(QEvent::MouseMove, local, global, Qt::NoButton, step.button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &event);
        break;
    }
    case Kind::Release: {
        QMouseEvent event(QEvent::MouseButtonRelease, local, global, step.button, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &event);
        break;
    }
    case Kind::Enter: {
        QEnterEvent event(local, local, global);
        QCoreApplication::sendEvent(&label, &event);
        break;
    }
    case Kind::Leave: {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &event);
        break;
    }
    }
}

class URLLabel : public testing::Test {
protected:
    void SetUp() override
    {
        label.setGeometry(0, 0, 91, 13);
        label.setText("http://example.org/home");
        label.setUrl("example.org/home");
        label.setHoverColor(Over);
        label.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    }

    RecordingUi ui;
    LinkLabel label;
};

TEST_F(URLLabel, NewLabel)
{
    LinkLabel fresh;
    EXPECT_EQ(fresh.normalColor(), QColor(0, 0, 255));
    EXPECT_EQ(fresh.hoverColor(), QColor(255, 0, 0));
    EXPECT_EQ(fresh.pressedColor(), QColor(255, 0, 0));
    EXPECT_EQ(fresh.fontColor(), QColor(0, 0, 255));
    EXPECT_TRUE(fresh.font().underline());
    EXPECT_EQ(fresh.text(), "Click me!");
    EXPECT_FALSE(fresh.url().isEmpty());
    EXPECT_FALSE(fresh.url().contains("://"));
    EXPECT_FALSE(fresh.isPressed());
}

TEST_F(URLLabel, PressMoveRelease)
{
    const int w = 91;
    const int h = 13;
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool opens;
    } cases[] = {
        {"press, off, back, release over it",
         {{Kind::Enter, {5, 5}, Over},
          {Kind::Press, {5, 5}, Click},
          {Kind::Move, {w + 20, 5}, Normal},
          {Kind::Move, {5, 5}, Click},
          {Kind::Release, {5, 5}, Over}},
         true},
        {"left press released away from the label",
         {{Kind::Enter, {5, 5}, Over},
          {Kind::Press, {5, 5}, Click},
          {Kind::Move, {5, h + 30}, Normal},
          {Kind::Release, {5, h + 30}, Normal},
          {Kind::Leave, {}, Normal}},
         false},
        {"release on the right edge",
         {{Kind::Press, {5, 5}, Click}, {Kind::Release, {w, 5}, Over}},
         true},
        {"release on the bottom edge",
         {{Kind::Press, {5, 5}, Click}, {Kind::Release, {5, h}, Over}},
         true},
        {"release on the bottom right corner",
         {{Kind::Press, {5, 5}, Click}, {Kind::Release, {w, h}, Over}},
         true},
        {"release one past the right edge",
         {{Kind::Press, {5, 5}, Click}, {Kind::Release, {w + 1, 5}, Normal}},
         false},
        {"release one past the bottom edge",
         {{Kind::Press, {5, 5}, Click}, {Kind::Release, {5, h + 1}, Normal}},
         false},
        {"release left of the label",
         {{Kind::Press, {5, 5}, Click}, {Kind::Release, {-1, 5}, Normal}},
         false},
        {"release above the label",
         {{Kind::Press, {5, 5}, Click}, {Kind::Release, {5, -1}, Normal}},
         false},
        {"hover without a press", {{Kind::Enter, {5, 5}, Over}, {Kind::Leave, {}, Normal}}, false},
        {"leaving while pressed, then entering",
         {{Kind::Press, {5, 5}, Click}, {Kind::Leave, {}, Normal}, {Kind::Enter, {5, 5}, Click}},
         false},
        {"release without a press",
         {{Kind::Enter, {5, 5}, Over}, {Kind::Release, {5, 5}, Over}},
         false},
        {"right button",
         {{Kind::Press, {5, 5}, Click, Qt::RightButton},
          {Kind::Release, {5, 5}, Over, Qt::RightButton}},
         true},
        {"middle button",
         {{Kind::Press, {5, 5}, Click, Qt::MiddleButton},
          {Kind::Release, {5, 5}, Over, Qt::MiddleButton}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.opened.clear();
        label.setFontColor(Normal);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Send(label, c.steps[i]);
            EXPECT_EQ(label.fontColor(), c.steps[i].colour) << "after step " << i + 1;
        }
        if (c.opens) {
            ASSERT_EQ(ui.opened.size(), 1);
            EXPECT_EQ(ui.opened.front().first, "example.org/home");
            EXPECT_EQ(ui.opened.front().second, ui::ShowCommand::Normal);
        } else {
            EXPECT_TRUE(ui.opened.isEmpty());
        }
        // A release leaves no press pending.
        if (c.steps.back().kind == Kind::Release) {
            EXPECT_FALSE(label.isPressed());
        }
        // Ends a press that a case leaves pending, before the next case.
        Send(label, {Kind::Release, {w + 50, h + 50}, Normal});
    }
}

TEST_F(URLLabel, OtherButtonReleasedAwayLeavesThePressPending)
{
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        label.setFontColor(Normal);
        Send(label, {Kind::Press, {5, 5}, Click, button});
        Send(label, {Kind::Release, {5, 60}, Click, button});
        EXPECT_TRUE(label.isPressed());
        EXPECT_EQ(label.fontColor(), Click);
        // The next release over the label completes the click.
        Send(label, {Kind::Release, {5, 5}, Over, button});
        EXPECT_FALSE(label.isPressed());
        EXPECT_EQ(label.fontColor(), Over);
    }
    EXPECT_EQ(ui.opened.size(), 2);
}

TEST_F(URLLabel, EmptyURLOpensTheCaption)
{
    label.setUrl(QString());
    Send(label, {Kind::Press, {5, 5}, Click});
    Send(label, {Kind::Release, {5, 5}, Over});
    ASSERT_EQ(ui.opened.size(), 1);
    EXPECT_EQ(ui.opened.front().first, "http://example.org/home");
}

TEST_F(URLLabel, PressIsPendingUntilTheNextRelease)
{
    Send(label, {Kind::Press, {5, 5}, Click});
    EXPECT_TRUE(label.isPressed());
    Send(label, {Kind::Leave, {}, Normal});
    EXPECT_TRUE(label.isPressed());
    Send(label, {Kind::Release, {200, 5}, Normal});
    EXPECT_FALSE(label.isPressed());
}

}  // namespace
