// SocketComponent's port resolution: service names, the strict integer conversion, and its errors.
#include "net/PortResolution.h"
#include "platform/rtl/Exception.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"

#include <gtest/gtest.h>

namespace {

TEST(PortResolution, ServiceNamesAndIntegerFormsGiveTheirPort)
{
    struct Case {
        const char* text;
        int port;
    };
    const Case cases[] = {
        {"ftp", 21},
        {"80", 80},
        {"$50", 80},
        {"0x50", 80},
        {"0X50", 80},
        {"x50", 80},
        {"X50", 80},
        {"$5a", 90},
        {"$5A", 90},
        {"  80", 80},
        {"+80", 80},
        {"0", 0},
        {"65616", 80},
        {"-1", 65535},
        {"2147483647", 65535},
        {"-2147483648", 0},
        {"0xFFFFFFFF", 65535},
        {"-$50", 65456},
        {"007", 7},
        // Longer than any fixed-size copy: nothing is cut off.
        {"                                        80", 80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winsock::ntohs(resolvePort(c.text)), c.port) << c.text;
}

// tftp and ntp are services of UDP only: for TCP they are not port texts at all.
TEST(PortResolution, DatagramPortsAreLookedUpForUdp)
{
    struct Case {
        const char* text;
        int port;
        bool tcpToo;
    };
    const Case cases[] = {
        {"tftp", 69, false}, {"ntp", 123, false}, {"domain", 53, true}, {"5353", 5353, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(winsock::ntohs(resolveDatagramPort(c.text)), c.port) << c.text;
        if (c.tcpToo) {
            EXPECT_EQ(winsock::ntohs(resolvePort(c.text)), c.port) << c.text;
        } else {
            EXPECT_THROW(resolvePort(c.text), EConvertError) << c.text;
        }
    }
}

TEST(PortResolution, TextThatIsNoIntegerIsAConversionError)
{
    const char* const cases[] = {
        "abc", "80 ", "",  " ",   "2147483648", "-2147483649", "0x100000000", "$",    "0x",
        "x",   "-",   "+", "1e3", "8 0",        "0x-5",        "--1",         "\t80", "８０",
    };
    for (const char* text : cases) {
        try {
            resolvePort(QString::fromUtf8(text));
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(),
                      QString("'%1' is not a valid integer value").arg(QString::fromUtf8(text)));
        }
    }
}

// A port that was free a moment ago.
std::uint16_t FreePort()
{
    peer::ClosedPort probe;
    return probe.port();
}

class SocketPort : public SocketTest {};

TEST_F(SocketPort, ListeningUsesTheResolvedPort)
{
    RecordEvents();
    const std::uint16_t port = FreePort();
    const QString forms[] = {
        QString::number(port),
        "$" + QString::number(port, 16),
        "0x" + QString::number(port, 16).toUpper(),
        QString::number(port + 65536),
    };
    for (const QString& form : forms) {
        sockets.setPort(form);
        sockets.startListening();
        EXPECT_EQ(sockets.localEndpoint(sockets.listenSocket()).port(), port) << form.toStdString();
        sockets.cancelListen();
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(SocketPort, BadPortEndsTheOperationBeforeAnySocket)
{
    RecordEvents();
    sockets.setHost("127.0.0.1");
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"SConnect", [this] { sockets.connectToHost(); }},
        {"StartListening", [this] { sockets.startListening(); }},
    };
    for (const auto& [name, operation] : operations) {
        for (const char* text : {"abc", "80 "}) {
            sockets.setPort(text);
            EXPECT_THROW(operation(), EConvertError) << name << " " << text;
        }
    }
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_EQ(sockets.listenSocket(), -1);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(SocketPort, MissingInputIsAnsweredWithABox)
{
    RecordEvents();
    struct Case {
        const char* operation;
        QString port, host;
        QString text;
    };
    const Case cases[] = {
        {"SConnect", "", "127.0.0.1", "No Port Specified"},
        {"SConnect", "80", "", "No IP Address Specified"},
        {"StartListening", "", "127.0.0.1", "No Port Specified"},
    };
    for (const Case& c : cases) {
        ui.boxes.clear();
        sockets.setPort(c.port);
        sockets.setHost(c.host);
        if (QString(c.operation) == "SConnect")
            sockets.connectToHost();
        else
            sockets.startListening();
        ASSERT_EQ(ui.boxes.size(), 1) << c.operation;
        EXPECT_EQ(ui.boxes[0].text, c.text);
        EXPECT_EQ(ui.boxes[0].caption, "WINSOCK ERROR");
        EXPECT_EQ(ui.boxes[0].buttons, ui::Buttons::OkCancel);
    }
    EXPECT_EQ(ui.terminations, 0);
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_EQ(sockets.listenSocket(), -1);
    EXPECT_TRUE(events.empty());
}

}  // namespace
