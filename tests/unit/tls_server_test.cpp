// TlsSession as a server on 127.0.0.1: openssl s_client verifies it and talks through it; unusable
// files and plain clients fail it.
#include "net/TlsSession.h"
#include "tests/support/QtPrinters.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>

using State = TlsSession::State;

namespace {

class TlsServer : public testing::Test {
protected:
    void TearDown() override
    {
        if (fd >= 0)
            peer::Close(fd);
    }

    tlstest::CertificateMaker certificates;
    peer::Listener listener;
    int fd = -1;
};

TEST_F(TlsServer, IsVerifiedByOpenSslClientAndCarriesPlaintextBothWays)
{
    const tlstest::Credentials credentials = certificates.make("localhost", {"DNS:localhost"});
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("openssl",
                 {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(listener.port()),
                  "-brief", "-servername", "localhost", "-verify_hostname", "localhost",
                  "-verify_return_error", "-CAfile", certificates.authorityFile()});
    ASSERT_TRUE(client.waitForStarted());
    client.write("hello from the client\n");
    ASSERT_TRUE(client.waitForBytesWritten());
    fd = listener.Accept();
    ASSERT_GE(fd, 0);
    auto session = TlsSession::server(credentials.certificateFile, credentials.keyFile);

    QByteArray received;
    tlstest::carry(*session, fd, [&] {
        received += session->takePlaintext();
        return received.contains('\n') || tlstest::ended(*session);
    });
    EXPECT_EQ(session->state(), State::Open) << session->errorText().toStdString();
    EXPECT_EQ(received, "hello from the client\n");
    EXPECT_EQ(session->protocol(), "TLSv1.3");
    EXPECT_TRUE(session->peerCertificate().isNull());

    session->sendPlaintext("hello from the server\n");
    session->close();
    tlstest::carry(*session, fd, [] { return false; });
    ASSERT_TRUE(client.waitForFinished(10000));
    const QByteArray printed = client.readAll();
    EXPECT_TRUE(printed.contains("Verification: OK")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("hello from the server\n")) << printed.toStdString();
    EXPECT_EQ(client.exitCode(), 0) << printed.toStdString();
}

TEST_F(TlsServer, FailsTheHandshakeOfAPlainClient)
{
    const tlstest::Credentials credentials = certificates.make("localhost", {"DNS:localhost"});
    const int client = peer::Connect(listener.port());
    fd = listener.Accept();
    auto session = TlsSession::server(credentials.certificateFile, credentials.keyFile);
    peer::SendAll(client, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");

    tlstest::carry(*session, fd, [&] { return tlstest::ended(*session); });
    peer::Close(client);

    EXPECT_EQ(session->state(), State::Failed);
    EXPECT_EQ(session->errorText(), "http request");
}

// One end of a loopback connection with its session: ciphertext the socket has not taken yet
// waits here, and what arrives is handed to the session in pieces of 1 to 17 bytes, so that
// records and their headers are split everywhere.
struct End {
    TlsSession& session;
    int fd;
    QByteArray unsent;
    int piece = 1;

    void exchange()
    {
        unsent += session.takeCiphertext();
        const ssize_t sent =
            ::send(fd, unsent.constData(), size_t(unsent.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0)
            unsent.remove(0, sent);
        char buffer[4096];
        const ssize_t size = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        for (ssize_t at = 0; at < size; at += piece, piece = piece % 17 + 1)
            session.receiveCiphertext(QByteArray(buffer + at, std::min<ssize_t>(piece, size - at)));
    }
};

TEST_F(TlsServer, CarriesMuchDataEachWayWhateverPiecesTheCiphertextComesIn)
{
    const tlstest::Credentials credentials = certificates.make("localhost", {"DNS:localhost"});
    const int clientFd = peer::Connect(listener.port());
    fd = listener.Accept();
    auto server = TlsSession::server(credentials.certificateFile, credentials.keyFile);
    auto client = TlsSession::client("localhost", {certificates.authorityFile()});
    const QByteArray up = peer::Pattern(300000, 1);
    const QByteArray down = peer::Pattern(200000, 7);
    client->sendPlaintext(up);
    server->sendPlaintext(down);

    End ends[] = {{*client, clientFd, {}}, {*server, fd, {}}};
    QByteArray receivedUp;
    QByteArray receivedDown;
    const QDeadlineTimer deadline(20000);
    while ((receivedUp.size() < up.size() || receivedDown.size() < down.size())
           && !deadline.hasExpired() && !tlstest::ended(*client) && !tlstest::ended(*server)) {
        for (End& end : ends)
            end.exchange();
        receivedUp += server->takePlaintext();
        receivedDown += client->takePlaintext();
    }
    peer::Close(clientFd);

    EXPECT_EQ(client->state(), State::Open) << client->errorText().toStdString();
    EXPECT_EQ(server->state(), State::Open) << server->errorText().toStdString();
    EXPECT_TRUE(receivedUp == up) << receivedUp.size();
    EXPECT_TRUE(receivedDown == down) << receivedDown.size();
}

TEST(TlsServerSetup, FailsWithFilesItCannotUse)
{
    tlstest::CertificateMaker certificates;
    const tlstest::Credentials first = certificates.make("localhost", {"DNS:localhost"});
    const tlstest::Credentials second = certificates.make("localhost", {"DNS:localhost"});
    const struct {
        QString certificateFile;
        QString keyFile;
        QString error;
    } cases[] = {
        {"/nonexistent/cert.pem", first.keyFile,
         "cannot use the certificate in /nonexistent/cert.pem: No such file or directory"},
        {first.keyFile, first.keyFile,
         "cannot use the certificate in " + first.keyFile + ": no start line"},
        {first.certificateFile, "/nonexistent/key.pem",
         "cannot use the key in /nonexistent/key.pem: No such file or directory"},
        {first.certificateFile, second.keyFile,
         "cannot use the key in " + second.keyFile + ": key values mismatch"},
        // Refused, never asked for on the terminal.
        {first.certificateFile, tlstest::encryptedKeyCopy(first.keyFile, "secret"),
         "cannot use the key in " + first.keyFile
             + ".encrypted: it is protected by a passphrase; choose a key file without one"},
    };
    for (const auto& c : cases) {
        auto session = TlsSession::server(c.certificateFile, c.keyFile);
        EXPECT_EQ(session->state(), State::Failed) << c.error.toStdString();
        EXPECT_EQ(session->errorText(), c.error);
        session->receiveCiphertext("\x16\x03\x01\x00\x05hello");
        EXPECT_TRUE(session->takeCiphertext().isEmpty());
    }
}

}  // namespace
