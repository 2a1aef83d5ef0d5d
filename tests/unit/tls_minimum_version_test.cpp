// TlsSession under a system configuration that allows TLS 1.0 and 1.1: both sides still refuse
// anything older than TLS 1.2, against openssl s_server and s_client on 127.0.0.1.
#include "net/TlsSession.h"
#include "tests/support/QtPrinters.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include <QProcess>

#include <gtest/gtest.h>

using State = TlsSession::State;

namespace {

// The versions the peer is held to: openssl's option.
class TlsMinimumVersion : public testing::TestWithParam<const char*> {
protected:
    tlstest::CertificateMaker certificates;
};

// The configuration this program runs under (OPENSSL_CONF, set by the test's registration)
// lets openssl itself speak the old version: the refusal is the session's own.
TEST_P(TlsMinimumVersion, ClientRefusesAServerThatSpeaksOnlyAnOlderVersion)
{
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}), {GetParam()});
    const int fd = peer::Connect(openssl.port());
    ASSERT_GE(fd, 0);
    auto session = TlsSession::client("localhost", {certificates.authorityFile()});
    tlstest::carry(*session, fd, [&] { return tlstest::handshakeOver(*session); });
    peer::Close(fd);
    EXPECT_EQ(session->state(), State::Failed) << session->protocol().toStdString();
    // The server finds no version in common with the ClientHello, and says so.
    EXPECT_EQ(session->errorText(), "tlsv1 alert protocol version");
}

TEST_P(TlsMinimumVersion, ServerRefusesAClientThatSpeaksOnlyAnOlderVersion)
{
    const tlstest::Credentials credentials = certificates.make("localhost", {"DNS:localhost"});
    peer::Listener listener;
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("openssl", {"s_client", "-connect",
                             QStringLiteral("127.0.0.1:%1").arg(listener.port()), GetParam()});
    ASSERT_TRUE(client.waitForStarted());
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    auto session = TlsSession::server(credentials.certificateFile, credentials.keyFile);
    tlstest::carry(*session, fd, [&] { return tlstest::handshakeOver(*session); });
    peer::Close(fd);
    client.waitForFinished(10000);
    EXPECT_EQ(session->state(), State::Failed) << session->protocol().toStdString();
    EXPECT_EQ(session->errorText(), "unsupported protocol");
}

INSTANTIATE_TEST_SUITE_P(OldVersions, TlsMinimumVersion, testing::Values("-tls1", "-tls1_1"),
                         [](const auto& info) { return std::string(info.param + 1); });

// The configuration does let openssl speak them to each other: without the session's own
// minimum the cases above would connect.
TEST(TlsMinimumVersionConfiguration, LetsOpenSslItselfSpeakTls11)
{
    tlstest::CertificateMaker certificates;
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}), {"-tls1_1"});
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("openssl", {"s_client", "-connect",
                             QStringLiteral("127.0.0.1:%1").arg(openssl.port()), "-tls1_1"});
    ASSERT_TRUE(client.waitForStarted());
    client.closeWriteChannel();
    ASSERT_TRUE(client.waitForFinished(10000));
    const QByteArray printed = client.readAll();
    EXPECT_TRUE(printed.contains("Protocol  : TLSv1.1")) << printed.toStdString();
}

}  // namespace
