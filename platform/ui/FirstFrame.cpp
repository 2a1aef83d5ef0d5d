// Showing a window and letting it paint before the program goes on with what the frame does not
// need.
#include "platform/ui/FirstFrame.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {

// Ends the wait at the window's first paint, once the whole frame is done, and holds back a close.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QEventLoop& loop) : loop_(loop) {}

    bool closeHeld() const { return closeHeld_; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // Queued: the rest of the frame is painted and sent to the screen first.
            QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        } else if (event->type() == QEvent::Close) {
            // Closing ends the program through the application's loop, which has not started.
            closeHeld_ = true;
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QEventLoop& loop_;
    bool painted_ = false;
    bool closeHeld_ = false;
};

}  // namespace

void showFirstFrame(QWidget* window, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    FirstPaintWatch watch(loop);
    window->installEventFilter(&watch);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    window->show();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    window->removeEventFilter(&watch);
    if (watch.closeHeld())
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace ui
