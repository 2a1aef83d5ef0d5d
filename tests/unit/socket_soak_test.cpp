// Soak: hundreds of sessions and refused connects through SocketComponent leave no descriptor or
// memory behind.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

qsizetype OpenDescriptors()
{
    return QDir("/proc/self/fd")
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

qint64 ResidentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

class SocketSoak : public SocketTest {
protected:
    // Connect, one exchange each way, the peer closes, the component lets go of the socket.
    void Session()
    {
        events.clear();
        sockets.setPort(QString::number(listener.port()));
        sockets.connectToHost();
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("connected") == 1; }));
        const int accepted = listener.Accept();
        ASSERT_GE(accepted, 0);
        peer::SendAll(accepted, "ping");
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("read") >= 1; }));
        EXPECT_EQ(sockets.receiveText(), "ping");
        sockets.sendText("pong");
        EXPECT_EQ(peer::Receive(accepted, 4), "pong");
        peer::Close(accepted);
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("closed") == 1; }));
        sockets.abortConnection();
        EXPECT_EQ(Count("error"), 0);
        BackInTheEventLoop();
    }

    // The program's message loop deletes what was left for deletion once control is back in it;
    // pumping events outside a loop does not, so the soak does it where the loop would.
    static void BackInTheEventLoop()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void RefusedConnect()
    {
        events.clear();
        sockets.setPort(QString::number(closedPort.port()));
        sockets.connectToHost();
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("error") == 1; }));
        EXPECT_EQ(events.back().error, 10061);
        sockets.abortConnection();
        BackInTheEventLoop();
    }

    peer::Listener listener;
    peer::ClosedPort closedPort;
};

TEST_F(SocketSoak, FiveHundredSessionsAndTwoHundredRefusedConnectsLeaveNothingBehind)
{
    RecordEvents();
    sockets.setHost("127.0.0.1");
    for (int i = 0; i < 10; ++i)
        ASSERT_NO_FATAL_FAILURE(Session());
    const qsizetype descriptors = OpenDescriptors();
    const qint64 resident = ResidentBytes();
    for (int i = 10; i < 500; ++i)
        ASSERT_NO_FATAL_FAILURE(Session()) << "session " << i;
    for (int i = 0; i < 200; ++i)
        ASSERT_NO_FATAL_FAILURE(RefusedConnect()) << "refused connect " << i;
    EXPECT_EQ(OpenDescriptors(), descriptors);
#ifndef __SANITIZE_ADDRESS__
    // The allocator may still settle a few pages after the first cycles; a leak of even one
    // receive buffer (8 KiB) per cycle would pass this by megabytes. (AddressSanitizer keeps
    // freed memory in quarantine, so resident memory is compared in the normal build only.)
    constexpr qint64 Slack = 512 * 1024;
    EXPECT_LE(ResidentBytes(), resident + Slack) << "resident memory after 10 cycles: " << resident;
#else
    (void)resident;
#endif
}

}  // namespace
