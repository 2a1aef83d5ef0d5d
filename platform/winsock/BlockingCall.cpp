// The wait of a blocking call: a nested event loop that keeps the GUI thread's events flowing.
#include "platform/winsock/BlockingCall.h"

#include <QEventLoop>

namespace winsock {

namespace {
struct Wait {
    SOCKET socket;
    QEventLoop* loop;
    QSocketNotifier* notifier;
    bool cancelled = false;
};

Wait* current = nullptr;

void cancel(Wait& wait)
{
    wait.cancelled = true;
    // The descriptor may be closed right after this: stop watching it before the loop polls again.
    wait.notifier->setEnabled(false);
    wait.loop->quit();
}
}  // namespace

int WaitUntilReady(SOCKET s, int fd, QSocketNotifier::Type type)
{
    if (current)
        return WSAEINPROGRESS;
    QEventLoop loop;
    QSocketNotifier notifier(fd, type);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    Wait wait{s, &loop, &notifier};
    current = &wait;
    loop.exec();
    current = nullptr;
    return wait.cancelled ? WSAEINTR : 0;
}

bool IsBlocking() { return current != nullptr; }

bool CancelBlocking()
{
    if (!current)
        return false;
    cancel(*current);
    return true;
}

void CancelBlockingOn(SOCKET s)
{
    if (current && current->socket == s)
        cancel(*current);
}

}  // namespace winsock
