// Showing the main window before the rest is made: the wait ends at the first paint, or at the
// limit for a window that is never drawn, and a close asked for meanwhile is carried out
// afterwards.
#include "platform/ui/FirstFrame.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A window with a child that notes when it is painted: the last of the frame to be drawn.
struct PaintedWindow : QWidget {
    struct Child : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override { painted = true; }
        bool painted = false;
    };
    PaintedWindow()
    {
        resize(200, 100);
        child->setGeometry(10, 10, 50, 50);
    }
    Child* child = new Child(this);
};

TEST(showFirstFrame, ReturnsOnceTheWholeFrameIsPaintedNotAtTheLimit)
{
    PaintedWindow window;
    QElapsedTimer clock;
    clock.start();
    ui::showFirstFrame(&window, 30s);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.child->painted);
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST(showFirstFrame, AWindowNeverDrawnEndsTheWaitAtTheLimit)
{
    PaintedWindow window;
    window.setUpdatesEnabled(false);
    ui::showFirstFrame(&window, 50ms);
    EXPECT_FALSE(window.child->painted);
}

TEST(showFirstFrame, ACloseAskedForWhileWaitingComesAfterIt)
{
    PaintedWindow window;
    QTimer::singleShot(0, &window, [&] { window.close(); });
    ui::showFirstFrame(&window, 30s);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }));
}

}  // namespace
