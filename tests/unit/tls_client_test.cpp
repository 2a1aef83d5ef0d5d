// TlsSession as a client of openssl s_server and of broken servers on 127.0.0.1: verification, the
// trust question, failures.
#include "net/TlsSession.h"
#include "tests/support/QtPrinters.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <utility>
#include <vector>

using State = TlsSession::State;

namespace {

class TlsClient : public testing::Test {
protected:
    // Connects a client session for host to the server at port over a plain socket.
    std::unique_ptr<TlsSession> Connect(std::uint16_t port, const QString& host,
                                        const QStringList& trust)
    {
        fd = peer::Connect(port);
        EXPECT_GE(fd, 0);
        return TlsSession::client(host, trust);
    }

    void TearDown() override
    {
        if (fd >= 0)
            peer::Close(fd);
    }

    tlstest::CertificateMaker certificates;
    int fd = -1;
};

struct VerificationCase {
    const char* name;
    const char* host;
    // Which certificate the server shows.
    enum Kind { Issued, SelfSigned, Expired } kind;
    bool trustAuthority;
    QStringList problems;
};

void PrintTo(const VerificationCase& c, std::ostream* out) { *out << c.name; }

class TlsVerification : public TlsClient, public testing::WithParamInterface<VerificationCase> {};

TEST_P(TlsVerification, OpensOnlyAVerifiedCertificateAndNamesEveryProblem)
{
    const VerificationCase& c = GetParam();
    const QStringList names{"DNS:localhost", "IP:127.0.0.1", "IP:::1"};
    const tlstest::Credentials server = certificates.make(
        "localhost", names, c.kind == VerificationCase::SelfSigned,
        c.kind == VerificationCase::Expired ? tlstest::ExpiredOn : tlstest::ValidUntil);
    tlstest::OpenSslServer openssl(server);
    auto session =
        Connect(openssl.port(), c.host,
                c.trustAuthority ? QStringList{certificates.authorityFile()} : QStringList{});

    tlstest::carry(*session, fd, [&] { return tlstest::handshakeOver(*session); });

    EXPECT_EQ(session->state(), c.problems.isEmpty() ? State::Open : State::AwaitingTrust)
        << session->errorText().toStdString();
    EXPECT_EQ(session->verificationProblems(), c.problems);
    EXPECT_EQ(session->peerCertificate().sha256Fingerprint,
              tlstest::opensslFingerprint(server.certificateFile));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsVerification,
    testing::Values(
        VerificationCase{"IssuedForTheName", "localhost", VerificationCase::Issued, true, {}},
        VerificationCase{"IssuedForTheAddress", "127.0.0.1", VerificationCase::Issued, true, {}},
        VerificationCase{
            "IssuedForTheBracketedIPv6Address", "[::1]", VerificationCase::Issued, true, {}},
        VerificationCase{"WrongName",
                         "mail.example.test",
                         VerificationCase::Issued,
                         true,
                         {"hostname mismatch"}},
        VerificationCase{
            "WrongAddress", "127.0.0.2", VerificationCase::Issued, true, {"IP address mismatch"}},
        VerificationCase{
            "UnknownIssuer",
            "localhost",
            VerificationCase::Issued,
            false,
            {"unable to get local issuer certificate", "unable to verify the first certificate"}},
        VerificationCase{"SelfSigned",
                         "localhost",
                         VerificationCase::SelfSigned,
                         false,
                         {"self-signed certificate"}},
        VerificationCase{"SelfSignedAndWrongName",
                         "example.test",
                         VerificationCase::SelfSigned,
                         false,
                         {"self-signed certificate", "hostname mismatch"}},
        VerificationCase{
            "Expired", "localhost", VerificationCase::Expired, true, {"certificate has expired"}}),
    [](const testing::TestParamInfo<VerificationCase>& info) { return info.param.name; });

TEST_F(TlsClient, DescribesTheSessionAndCarriesPlaintextOnceVerified)
{
    const tlstest::Credentials server = certificates.make("localhost", {"DNS:localhost"});
    tlstest::OpenSslServer openssl(server, {"-www"});
    auto session = Connect(openssl.port(), "localhost", {certificates.authorityFile()});
    // Written before the handshake: it goes out once the session opens.
    session->sendPlaintext("GET / HTTP/1.0\r\n\r\n");

    QByteArray received;
    tlstest::carry(*session, fd, [&] {
        received += session->takePlaintext();
        return tlstest::ended(*session);
    });

    EXPECT_EQ(session->state(), State::Closed) << session->errorText().toStdString();
    EXPECT_TRUE(received.startsWith("HTTP/1.0 200 ok\r\n")) << received.left(200).toStdString();
    EXPECT_EQ(session->protocol(), "TLSv1.3");
    EXPECT_TRUE(session->cipher().startsWith("TLS_")) << session->cipher().toStdString();
    const TlsCertificateInfo certificate = session->peerCertificate();
    EXPECT_EQ(certificate.subject, "CN=localhost");
    EXPECT_EQ(certificate.issuer, "CN=Vastel Test CA");
    EXPECT_EQ(certificate.expiry, "2036-12-31 23:59:59 UTC");
    EXPECT_EQ(certificate.sha256Fingerprint, tlstest::opensslFingerprint(server.certificateFile));
}

TEST_F(TlsClient, TrustsTheSystemStore)
{
    // OpenSSL looks for the system's store where SSL_CERT_FILE points, when it is set.
    const QByteArray systemStore = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", certificates.authorityFile().toLocal8Bit());
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}));
    auto session = Connect(openssl.port(), "localhost", {});
    tlstest::carry(*session, fd, [&] { return tlstest::handshakeOver(*session); });
    systemStore.isNull() ? qunsetenv("SSL_CERT_FILE") : qputenv("SSL_CERT_FILE", systemStore);

    EXPECT_EQ(session->state(), State::Open)
        << session->verificationProblems().join("; ").toStdString();
}

// The system's store is read once per run, at the first connect: a change to its file later in
// the run is not seen.
TEST_F(TlsClient, ReadsTheSystemStoreOncePerRun)
{
    QTemporaryDir folder;
    const QString store = folder.filePath("store.pem");
    ASSERT_TRUE(QFile::copy(certificates.authorityFile(), store));
    const QByteArray systemStore = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(store));
    std::vector<State> states;
    tlstest::CertificateMaker stranger;
    for (int connect = 0; connect < 2; ++connect) {
        tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}));
        auto session = Connect(openssl.port(), "localhost", {});
        tlstest::carry(*session, fd, [&] { return tlstest::handshakeOver(*session); });
        states.push_back(session->state());
        peer::Close(std::exchange(fd, -1));
        // Another authority in its place: the store read at the first connect still holds.
        QFile::remove(store);
        ASSERT_TRUE(QFile::copy(stranger.authorityFile(), store));
    }
    systemStore.isNull() ? qunsetenv("SSL_CERT_FILE") : qputenv("SSL_CERT_FILE", systemStore);
    EXPECT_EQ(states, (std::vector<State>{State::Open, State::Open}));
}

// Plaintext written while the certificate awaits trust reaches the server only if it is accepted.
class TlsTrustQuestion : public TlsClient, public testing::WithParamInterface<bool> {};

TEST_P(TlsTrustQuestion, SendsNothingUntilTheCertificateIsAccepted)
{
    const bool accepted = GetParam();
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}, true));
    auto session = Connect(openssl.port(), "localhost", {});
    session->sendPlaintext("the first line\n");
    tlstest::carry(*session, fd, [&] { return tlstest::handshakeOver(*session); });
    ASSERT_EQ(session->state(), State::AwaitingTrust) << session->errorText().toStdString();
    session->sendPlaintext("the second line\n");

    if (accepted) {
        session->acceptCertificate();
        EXPECT_EQ(session->state(), State::Open);
    }
    session->close();
    tlstest::carry(*session, fd, [] { return false; });

    EXPECT_EQ(session->state(), State::Closed);
    const QByteArray printed = openssl.finishedOutput();
    EXPECT_EQ(printed.contains("the first line\nthe second line\n"), accepted)
        << printed.toStdString();
    EXPECT_EQ(printed.contains("the first line") || printed.contains("the second line"), accepted);
}

INSTANTIATE_TEST_SUITE_P(Answers, TlsTrustQuestion, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Accepted" : "Refused";
                         });

using tlstest::BrokenServerCase;

class TlsBrokenServer : public TlsClient, public testing::WithParamInterface<BrokenServerCase> {};

TEST_P(TlsBrokenServer, FailsTheHandshakeWithOpenSslsReason)
{
    peer::Listener listener;
    auto server = std::async(std::launch::async, [&] {
        const int accepted = listener.Accept();
        GetParam().serve(accepted);
    });
    auto session = Connect(listener.port(), "localhost", {});
    session->sendPlaintext("never sent\n");

    tlstest::carry(*session, fd, [&] { return tlstest::ended(*session); });
    server.get();

    EXPECT_EQ(session->state(), State::Failed);
    EXPECT_EQ(session->errorText(), GetParam().reason);
    EXPECT_TRUE(session->takePlaintext().isEmpty());
}

// The server's side of the cases: it reads the ClientHello first where a TLS server would.
void readClientHello(int fd) { peer::Receive(fd, 1); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsBrokenServer,
    testing::Values(tlstest::PlainBannerServer(),
                    BrokenServerCase{"PlainEcho",
                                     [](int fd) {
                                         peer::SendAll(fd, peer::Receive(fd, 5));
                                         peer::SeesEnd(fd);
                                         peer::Close(fd);
                                     },
                                     "unexpected message"},
                    tlstest::ResetAfterClientHelloServer(),
                    BrokenServerCase{"ResetInsideARecord",
                                     [](int fd) {
                                         readClientHello(fd);
                                         // A handshake header for 80 bytes, then 3 of them.
                                         peer::SendAll(
                                             fd, QByteArray("\x16\x03\x03\x00\x50\x02\x00\x00", 8));
                                         peer::Reset(fd);
                                     },
                                     "unexpected eof while reading"},
                    BrokenServerCase{"CloseAfterTheClientHello",
                                     [](int fd) {
                                         readClientHello(fd);
                                         peer::Close(fd);
                                     },
                                     "unexpected eof while reading"}),
    [](const testing::TestParamInfo<BrokenServerCase>& info) { return info.param.name; });

TEST_F(TlsClient, FailsWithTheServersAlertWhenItWantsAClientCertificate)
{
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}),
                                   {"-Verify", "1"});
    auto session = Connect(openssl.port(), "localhost", {certificates.authorityFile()});
    session->sendPlaintext("hello\n");

    tlstest::carry(*session, fd, [&] { return tlstest::ended(*session); });

    EXPECT_EQ(session->state(), State::Failed);
    EXPECT_EQ(session->errorText(), "tlsv13 alert certificate required");
}

TEST(TlsClientSetup, RefusesToStartWithoutANameOrWithUnreadableTrust)
{
    auto unnamed = TlsSession::client("  ");
    EXPECT_EQ(unnamed->state(), State::Failed);
    EXPECT_EQ(unnamed->errorText(), "no host name to check the certificate against");
    EXPECT_TRUE(unnamed->takeCiphertext().isEmpty());

    auto untrusting = TlsSession::client("localhost", {"/nonexistent/ca.pem"});
    EXPECT_EQ(untrusting->state(), State::Failed);
    EXPECT_EQ(
        untrusting->errorText(),
        "cannot load trusted certificates from /nonexistent/ca.pem: No such file or directory");
    EXPECT_TRUE(untrusting->takeCiphertext().isEmpty());
}

}  // namespace
