// SocketComponent's error reporting: the error texts, the report's two paths, and the notification
// handler.
#include "tests/unit/socket_recorder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(SocketErrorText, EveryListedCodeHasItsTextAndAnyOtherNone)
{
    const std::pair<int, const char*> cases[] = {
        {10004, "Interrupted system call"},
        {10009, "Bad file number"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "Too many open files"},
        {10035, "Operation would block"},
        {10036, "Operation now in progress"},
        {10037, "Operation already in progress"},
        {10038, "Socket operation on non-socket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Protocol not available"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported on socket"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Can't assign requested address"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Network dropped connection on reset"},
        {10053, "Software caused connection abort"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Can't send after socket shutdown"},
        {10059, "Too many references: can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10062, "Too many levels of symbolic links"},
        {10063, "File name too long"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10066, "Directory not empty"},
        {10067, "Too many processes"},
        {10068, "Too many users"},
        {10069, "Disc quota exceeded"},
        {10070, "Stale NFS file handle"},
        {10071, "Too many levels of remote in path"},
        {10091, "Network sub-system is unusable"},
        {10092, "WinSock DLL cannot support this application"},
        {10093, "WinSock not initialized"},
        {11001, "Host not found"},
        {11002, "Non-authoritative host not found"},
        {11003, "Non-recoverable error"},
        {11004, "No Data"},
        // Codes between, around and outside the listed ones.
        {0, "Not a WinSock error"},
        {-1, "Not a WinSock error"},
        {10000, "Not a WinSock error"},
        {10005, "Not a WinSock error"},
        {10072, "Not a WinSock error"},
        {10090, "Not a WinSock error"},
        {10094, "Not a WinSock error"},
        {11000, "Not a WinSock error"},
        {11005, "Not a WinSock error"},
        {10054 + 65536, "Not a WinSock error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(SocketComponent::errorText(code), text) << code;
}

// Failures that operations report straight away, each with its socket and context.
struct DirectFailure {
    const char* what;
    std::function<void(SocketComponent&)> run;
    int socket;
    int code;
    QString message;
};

const DirectFailure DirectFailures[] = {
    {"send without a socket", [](SocketComponent& s) { s.sendText("hello"); }, -1, 10038,
     "Error 10038 in function SetText (Send)\r\nSocket operation on non-socket"},
    {"disconnect without a socket", [](SocketComponent& s) { s.abortConnection(); }, -1, 10038,
     "Error 10038 in function Disconnect (closesocket)\r\nSocket operation on non-socket"},
    {"stop listening without a socket", [](SocketComponent& s) { s.cancelListen(); }, -1, 10038,
     "Error 10038 in function CancelListen (closesocket)\r\nSocket operation on non-socket"},
    {"accept without a listener", [](SocketComponent& s) { s.acceptSession(); }, -1, 10038,
     "Error 10038 in function Accept\r\nSocket operation on non-socket"},
    {"unknown host",
     [](SocketComponent& s) {
         s.setPort("80");
         s.setHost("no-such-host.invalid");
         s.connectToHost();
     },
     -1, 11001, "Error 11001 in function Can't convert hosts address \r\nHost not found"},
};

class SocketReport : public SocketTest {};

TEST_F(SocketReport, WithAHandlerTheFailureGoesToTheErrorEventAndTheOperationReturns)
{
    RecordEvents();
    for (const DirectFailure& f : DirectFailures) {
        events.clear();
        f.run(sockets);
        const std::vector<RecordedEvent> expected = {
            {"error", f.socket, f.code, SocketComponent::errorText(f.code)}};
        EXPECT_EQ(events, expected) << f.what;
    }
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(ui.terminations, 0);
}

TEST_F(SocketReport, WithoutAHandlerTheFailureShowsTheWholeMessageAndEndsTheProgram)
{
    for (const DirectFailure& f : DirectFailures) {
        ui.boxes.clear();
        ui.terminations = 0;
        ui.boxAnswers = {ui::Answer::Cancel};
        EXPECT_THROW(f.run(sockets), ProgramTerminated) << f.what;
        ASSERT_EQ(ui.boxes.size(), 1) << f.what;
        EXPECT_EQ(ui.boxes[0].text, f.message);
        EXPECT_EQ(ui.boxes[0].caption, "WINSOCK ERROR");
        EXPECT_EQ(ui.boxes[0].buttons, ui::Buttons::OkCancel);
        EXPECT_EQ(ui.terminations, 1);
    }
}

TEST_F(SocketReport, GetTextWithoutASocketMakesNoCall)
{
    RecordEvents();
    EXPECT_TRUE(sockets.receiveText().isEmpty());
    EXPECT_TRUE(events.empty());
}

// Notifications as the network layer delivers them, straight to the component.
void Notify(SocketComponent& sockets, unsigned message, int socket, long kind, int error)
{
    winsock::SocketMessage notification(message, socket, kind | long(error) << 16);
    QCoreApplication::sendEvent(&sockets, &notification);
}

TEST_F(SocketReport, NotificationsRaiseTheirEventOrAReportWithTheEventsName)
{
    RecordEvents();
    struct Case {
        long kind;
        int error;
        std::vector<RecordedEvent> expected;
    };
    const Case cases[] = {
        {winsock::FD_READ, 0, {{"read", 5}}},
        {winsock::FD_WRITE, 0, {{"needed", 5}}},
        {winsock::FD_ACCEPT, 0, {{"available", 5}}},
        {winsock::FD_CONNECT, 0, {{"connected", 5}}},
        {winsock::FD_CLOSE, 0, {{"closed", 5}}},
        {winsock::FD_OOB, 0, {}},
        {64, 0, {}},
        {winsock::FD_READ, 10054, {{"error", 5, 10054, "Connection reset by peer"}}},
        {winsock::FD_CLOSE, 10053, {{"error", 5, 10053, "Software caused connection abort"}}},
        {winsock::FD_CONNECT, 10061, {{"error", 5, 10061, "Connection refused"}}},
        {winsock::FD_OOB, 10053, {{"error", 5, 10053, "Software caused connection abort"}}},
        // Only codes above 10000 are errors.
        {winsock::FD_CLOSE, 10000, {{"closed", 5}}},
    };
    for (const Case& c : cases) {
        events.clear();
        Notify(sockets, 1024, 5, c.kind, c.error);
        EXPECT_EQ(events, c.expected) << "kind " << c.kind << " error " << c.error;
    }
    events.clear();
    Notify(sockets, 1025, 5, winsock::FD_READ, 0);
    EXPECT_TRUE(events.empty()) << "another message is not a socket notification";
}

TEST_F(SocketReport, NotificationErrorWithoutAHandlerNamesTheEvent)
{
    const std::pair<long, QString> cases[] = {
        {winsock::FD_READ, "Error 10054 in function FD_READ\r\nConnection reset by peer"},
        {winsock::FD_WRITE, "Error 10054 in function FD_WRITE\r\nConnection reset by peer"},
        {winsock::FD_ACCEPT, "Error 10054 in function FD_ACCEPT\r\nConnection reset by peer"},
        {winsock::FD_CONNECT, "Error 10054 in function FD_CONNECT\r\nConnection reset by peer"},
        {winsock::FD_CLOSE, "Error 10054 in function FD_CLOSE\r\nConnection reset by peer"},
        {winsock::FD_OOB, "Error 10054 in function \r\nConnection reset by peer"},
    };
    for (const auto& [kind, message] : cases) {
        ui.boxes.clear();
        EXPECT_THROW(Notify(sockets, 1024, 7, kind, 10054), ProgramTerminated) << kind;
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text, message);
        EXPECT_EQ(ui.boxes[0].caption, "WINSOCK ERROR");
    }
}

TEST_F(SocketReport, EventWithoutAHandlerDoesNothing)
{
    for (long kind : {winsock::FD_READ, winsock::FD_WRITE, winsock::FD_ACCEPT, winsock::FD_CONNECT,
                      winsock::FD_CLOSE})
        Notify(sockets, 1024, 5, kind, 0);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(SocketReport, PropertiesStartAtTheirDefaultsAndReadBackWhatWasWritten)
{
    EXPECT_EQ(sockets.maximumReceiveLength(), 8192);
    EXPECT_FALSE(sockets.listensOnAddressOnly());
    EXPECT_EQ(sockets.host(), "");
    EXPECT_EQ(sockets.port(), "");
    EXPECT_TRUE(sockets.nonBlocking());
    EXPECT_EQ(sockets.timeout(), 30);
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_EQ(sockets.listenSocket(), -1);
    EXPECT_EQ(sockets.size(), QSize(32, 32));

    sockets.setNonBlocking(false);
    EXPECT_FALSE(sockets.nonBlocking());
    sockets.setNonBlocking(true);
    EXPECT_TRUE(sockets.nonBlocking());
    sockets.setMaximumReceiveLength(100);
    sockets.setListensOnAddressOnly(true);
    sockets.setHost("10.1.2.3");
    sockets.setPort("ftp");
    sockets.setTimeout(-4);
    EXPECT_EQ(sockets.maximumReceiveLength(), 100);
    EXPECT_TRUE(sockets.listensOnAddressOnly());
    EXPECT_EQ(sockets.host(), "10.1.2.3");
    EXPECT_EQ(sockets.port(), "ftp");
    EXPECT_EQ(sockets.timeout(), -4);
}

}  // namespace
