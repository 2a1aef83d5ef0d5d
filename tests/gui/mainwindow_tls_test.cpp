// The main window's TLS sessions against openssl s_server, s_client and broken peers on 127.0.0.1:
// lines, the question, capture.
#include "tests/gui/Program.h"
#include "tests/support/SlowFifoReader.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include "app/MainWindow.h"
#include "dialogs/OptionsDialog.h"
#include "net/SocketComponent.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace {

using Lines = QStringList;

// Drives a real main window through TLS sessions: a test starts a server on the loopback, Connect
// stores the settings, builds the Program and clicks the button, and WaitFor runs until the window
// reaches the awaited state. The transcript is then compared with lines built by Head and
// SessionLines. Environment and sessionSettings outlive a single test, so SetUp changes them and
// TearDown puts them back.
class TlsWindow : public testing::Test {
protected:
    // The test CA stands for the system's store.
    void SetUp() override
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; TearDown needs that difference to restore the right one.
        systemStore_ = qgetenv("SSL_CERT_FILE");
        // OpenSSL takes its default trust file from this variable, so certificates issued by the
        // test CA verify without a question. It has to be set before a test builds its TLS
        // session.
        qputenv("SSL_CERT_FILE", certificates.authorityFile().toLocal8Bit());
        sessionSettings.useTls = true;
    }
    void TearDown() override
    {
        sessionSettings.useTls = false;
        // Putting back a null value with qputenv would leave the variable set but empty, so an
        // originally unset one is removed instead.
        systemStore_.isNull() ? qunsetenv("SSL_CERT_FILE") : qputenv("SSL_CERT_FILE", systemStore_);
    }

    // A window with TLS on that connects to localhost at port.
    void Connect(std::uint16_t port, bool saveReceived = false)
    {
        // Kept because Head and SessionLines write this port into the expected lines; tests that
        // bypass Connect must set it themselves.
        port_ = QString::number(port);
        StoreSettings("localhost", port_, true, saveReceived, capturePath());
        program = std::make_unique<Program>();
        control<QToolButton>(program->mainWindow, "connectButton")->click();
    }

    // Shows the options dialog and leaves it, as a person turning capture on would.
    void ShowOptions()
    {
        // Queued before showModal, because the modal call does not return until the dialog is
        // closed: the timer fires inside it and rejects the dialog. Queued afterwards, it would
        // come too late.
        QTimer::singleShot(0, program->optionsDialog, [this] { program->optionsDialog->reject(); });
        program->optionsDialog->showModal();
    }

    // Goes through the input line and the Return key rather than the socket, so the window's own
    // sending is tested. The peer gets the text with CR LF behind it: "to both" arrives as "to
    // both\r\n".
    void Type(const QString& text)
    {
        control<InputLine>(program->mainWindow, "inputLine")->setText(text);
        QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_Return);
    }

    // Asks openssl -www for its page and waits for the server's close.
    void FetchPage()
    {
        Type("GET / HTTP/1.0");
        // An empty line ends the header of an HTTP request.
        Type("");
        // An HTTP/1.0 answer ends with the server's close, so the end of the connection means the
        // whole page has come. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(program->WaitFor([&] { return !program->mainWindow->isConnected(); }));
    }

    QString capturePath() const { return folder.filePath("capture.txt"); }
    Lines Head() const
    {
        // The two lines that precede the outcome of a connect, whether it succeeds or fails. They
        // are compared to the letter, so a changed text in the window must be changed here too.
        return {"Resolving IP addres...", "Trying connect 127.0.0.1 at port " + port_};
    }
    // The cipher: the open session's, or the one given for a session already gone.
    Lines SessionLines(const tlstest::Credentials& server,
                       const QString& issuer = "CN=Vastel Test CA", QString cipher = {}) const
    {
        // Reads the live session, so without a cipher argument this may only be called while the
        // connection is open; tlsSession() is dereferenced unchecked. After a close the caller
        // passes the cipher.
        if (cipher.isNull())
            cipher =
                control<SocketComponent>(program->mainWindow, "socket")->tlsSession()->cipher();
        // The order matters: Cipher is at index 2 here, and a test that reads it back from the
        // transcript counts on that. The fingerprint is taken from the server's certificate file,
        // not from the window, so the two are independent.
        return {"Connected to 127.0.0.1 at port " + port_,
                "Protocol: TLSv1.3",
                "Cipher: " + cipher,
                "Subject: CN=localhost",
                "Issuer: " + issuer,
                "Expires: 2036-12-31 23:59:59 UTC",
                "SHA-256 fingerprint: " + tlstest::opensslFingerprint(server.certificateFile)};
    }

    tlstest::CertificateMaker certificates;
    QTemporaryDir folder;
    // Members are destroyed in reverse order, so the window goes before the folder that holds its
    // capture file.
    std::unique_ptr<Program> program;
    QString port_;

private:
    QByteArray systemStore_;
};

TEST_F(TlsWindow, VerifiedSessionIsDescribedInBlackAndCarriesPlaintextToTheTranscriptAndTheCapture)
{
    const tlstest::Credentials server = certificates.make("localhost", {"DNS:localhost"});
    tlstest::OpenSslServer openssl(server, {"-www"});
    Connect(openssl.port(), true);
    // The dialog is opened and rejected while the connect is still under way; the capture checked
    // below must be written all the same.
    ShowOptions();
    ASSERT_TRUE(program->WaitFor([&] { return program->mainWindow->isConnected(); }))
        << program->Lines().join('\n').toStdString();
    // The empty string at the end is the blank line that separates the description from the
    // session's data.
    EXPECT_EQ(program->Lines(), Head() + SessionLines(server) + (Lines{""}));
    for (const QColor& colour : program->Colours())
        EXPECT_EQ(colour, TranscriptColour::Black);
    // Chain and host name both verify, so the user is asked nothing.
    EXPECT_TRUE(program->ui.boxes.isEmpty());

    FetchPage();
    const QString shown = program->Lines().join('\n');
    EXPECT_TRUE(shown.contains("HTTP/1.0 200 ok")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("*** Connection terminated\n-")) << shown.toStdString();
    // The end of the connection does not yet mean that the file is complete; reading it before the
    // capture settles could miss bytes.
    ASSERT_TRUE(program->WaitFor([&] { return program->mainWindow->captureSettled(); }));
    QFile capture(capturePath());
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    // startsWith also shows that no status line of the transcript got into the file, and that CR
    // LF is kept as received.
    EXPECT_TRUE(capture.readAll().startsWith("HTTP/1.0 200 ok\r\n"))
        << "the capture holds the plaintext";
    EXPECT_EQ(program->CommandState(), IdleState);
}

// A capture that lags (a FIFO read slowly) holds the receiving back; the server's close_notify
// behind the last bytes is told only after every one of them reached the transcript and the
// capture.
TEST_F(TlsWindow, EveryByteBeforeTheCloseNotifyReachesTheTranscriptAndALaggingCapture)
{
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reading end is opened before the window opens the FIFO for writing: without a reader,
    // such an open blocks or fails.
    SlowFifoReader reader(fifo, 512);
    ASSERT_TRUE(reader.isOpen());
    // Far more than the backlog bound set below: 300015 bytes against 16384 is over 18 times as
    // much, so receiving has to pause repeatedly. It also takes at least 19 TLS records, as one
    // holds at most 16384 bytes of plaintext.
    const QByteArray sent = RandomBytes(300015, 21);
    // The script refers to sent, which is declared earlier and so outlives the server.
    tlstest::ScriptedTlsServer server(certificates.make("localhost", {"DNS:localhost"}),
                                      [&](tlstest::ServedConnection& connection) {
                                          connection.Send(sent);
                                          connection.SayGoodbye();
                                      });
    port_ = QString::number(server.port());
    // Connect is not used here because the capture goes to the FIFO and the backlog bound must be
    // set between building the Program and the click.
    StoreSettings("localhost", port_, true, true, fifo);
    program = std::make_unique<Program>();
    program->optionsDialog->fillFromSettings();
    ASSERT_TRUE(program->optionsDialog->captureEnabled());
    // 16 << 10 is 16384 bytes. Set before the click, so the bound holds from the first byte
    // received.
    program->mainWindow->setCaptureBacklogBound(16 << 10);
    control<QToolButton>(program->mainWindow, "connectButton")->click();
    // All three conditions are needed: the session can be over while the capture is still draining
    // into the slow reader. The wait has a limit of its own for that reason.
    ASSERT_TRUE(program->WaitFor(
        [&] {
            return !program->mainWindow->isConnected() && program->CommandState() == IdleState
                   && program->mainWindow->captureSettled();
        },
        60000))
        << program->Lines().join('\n').left(2000).toStdString();
    QByteArray shown;
    auto* view = control<TranscriptView>(program->mainWindow, "transcript");
    // Received data is told from status lines by its navy colour. The raw bytes of the entries are
    // joined, since random data holds line breaks and invalid text that would not survive a
    // comparison by lines.
    for (qsizetype i = 0; i < view->entryCount(); ++i)
        if (view->entryColour(i) == TranscriptColour::Navy)
            shown += view->entryBytes(i);
    // The size is compared first and the content through a plain bool, so that a failure prints
    // two numbers and not 300015 random bytes.
    EXPECT_EQ(shown.size(), sent.size());
    EXPECT_TRUE(shown == sent);
    EXPECT_EQ(reader.waitFor(sent.size(), 10000).size(), sent.size());
    // The closing lines must be the last two, behind all the data, although the close_notify may
    // have arrived while receiving was held back.
    EXPECT_EQ(program->Lines().mid(program->Lines().size() - 2),
              (Lines{"*** Connection terminated", "-"}));
}

// A certificate that fails verification for one reason. altNames decides whether the host name
// matches, selfSigned whether the issuer is the certificate itself or the test CA. The text in
// problems is expected twice: in the question and in the transcript line after Yes.
struct QuestionCase {
    const char* name;
    const char* commonName;
    QStringList altNames;
    bool selfSigned;
    const char* problems;
};

// GoogleTest finds this overload by the argument's type and prints the case's name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.name; }

// The bool is the answer given: true for Yes, false for No.
class TlsQuestion : public TlsWindow,
                    public testing::WithParamInterface<std::tuple<QuestionCase, bool>> {};

// One question, with the reasons and the fingerprint; No ends the session as a refused
// connect does, Yes connects and the session works.
TEST_P(TlsQuestion, AsksOnceWithTheReasonsAndGoesOnOnlyAfterYes)
{
    const auto& [c, yes] = GetParam();
    const tlstest::Credentials server = certificates.make(c.commonName, c.altNames, c.selfSigned);
    tlstest::OpenSslServer openssl(server, {"-www"});
    Connect(openssl.port());
    // The handshake runs in the event loop: the answer is ready before the question comes.
    program->ui.boxAnswers.push_back(yes ? ui::Answer::Yes : ui::Answer::No);
    ASSERT_TRUE(program->WaitFor([&] { return !program->ui.boxes.isEmpty(); }))
        << program->Lines().join('\n').toStdString();
    const ui::MessageBoxRequest question = program->ui.boxes.front();
    EXPECT_EQ(question.buttons, ui::Buttons::YesNo);
    // The reason must stand directly between ": " and ".", so a second reason listed beside it
    // would fail the check.
    EXPECT_TRUE(question.text.contains(QString(": ") + c.problems + "."))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.contains(tlstest::opensslFingerprint(server.certificateFile)))
        << question.text.toStdString();
    // Both cases carry the subject CN=localhost; only the issuer differs. The lines of the box end
    // in CR LF.
    EXPECT_TRUE(question.text.contains(
        "\r\nSubject: CN=localhost\r\nIssuer: "
        + QString(c.selfSigned ? "CN=localhost" : "CN=Vastel Test CA") + "\r\n"))
        << question.text.toStdString();

    if (!yes) {
        ASSERT_TRUE(program->WaitFor([&] { return program->CommandState() == IdleState; }));
        // No "Connected to" line and no description of the session: after No the transcript goes
        // straight from the connect to the refusal.
        EXPECT_EQ(program->Lines(), Head() + (Lines{"*** Certificate refused", "-"}));
        EXPECT_EQ(program->Panels(), IdleStatusTexts);
        EXPECT_FALSE(openssl.finishedOutput().contains("GET"));
    } else {
        ASSERT_TRUE(program->WaitFor([&] { return program->mainWindow->isConnected(); }));
        // The -www server waits for a request, so the session is still open here and SessionLines
        // can read its cipher.
        EXPECT_EQ(
            program->Lines(),
            Head() + SessionLines(server, c.selfSigned ? "CN=localhost" : "CN=Vastel Test CA")
                + (Lines{QString("Certificate accepted for this session: ") + c.problems, ""}));
        FetchPage();
        EXPECT_TRUE(program->Lines().join('\n').contains("HTTP/1.0 200 ok"));
    }
    // Counted at the end, so a repeated question during the exchange would be noticed as well.
    EXPECT_EQ(program->ui.boxes.size(), 1);
}

// Two certificates times two answers give four runs of each TEST_P. WrongName has the common name
// localhost and still mismatches, because the host is checked against the DNS alternative names
// when there are some.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsQuestion,
    testing::Combine(
        testing::Values(
            QuestionCase{
                "SelfSigned", "localhost", {"DNS:localhost"}, true, "self-signed certificate"},
            QuestionCase{
                "WrongName", "localhost", {"DNS:mail.example.test"}, false, "hostname mismatch"}),
        testing::Bool()),
    [](const auto& info) {
        // Yields names such as SelfSignedYes and WrongNameNo; GoogleTest requires them to be
        // unique and free of spaces and punctuation.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Yes" : "No");
    });

// A server that speaks and closes while the question is open: nothing is lost or failed
// meanwhile; Yes shows the line and then the close, No drops both.
TEST_P(TlsQuestion, WhatTheServerSaysDuringTheQuestionWaitsForTheAnswer)
{
    const auto& [c, yes] = GetParam();
    const tlstest::Credentials credentials =
        certificates.make(c.commonName, c.altNames, c.selfSigned);
    // The pause puts the data and the close_notify into separate moments, both meant to fall while
    // the question is open.
    tlstest::ScriptedTlsServer server(credentials, [](tlstest::ServedConnection& connection) {
        connection.Send("+OK ready\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        connection.SayGoodbye();
    });
    Lines duringQuestion;
    bool idleDuringQuestion = true;
    Connect(server.port());
    // Runs while the box is open. It keeps events going until the server has sent everything and
    // closed, then for a further 100 ms through a condition that stays false, so that a window
    // reacting too early would show it. Only then are the lines and the state recorded.
    program->ui.duringBox = [&](const ui::MessageBoxRequest&) {
        peer::PumpUntil([&] { return server.finished(); });
        peer::PumpUntil([] { return false; }, 100);
        duringQuestion = program->Lines();
        idleDuringQuestion = program->CommandState() == IdleState;
    };
    program->ui.boxAnswers.push_back(yes ? ui::Answer::Yes : ui::Answer::No);
    ASSERT_TRUE(program->WaitFor([&] { return !program->ui.boxes.isEmpty(); }));
    ASSERT_TRUE(program->WaitFor([&] { return program->CommandState() == IdleState; }))
        << program->Lines().join('\n').toStdString();
    // Neither the server's line nor its close may show before the answer, and the window still
    // counts as busy.
    EXPECT_EQ(duringQuestion, Head());
    EXPECT_FALSE(idleDuringQuestion);
    if (yes)
        EXPECT_EQ(
            program->Lines(),
            Head()
                + SessionLines(credentials, c.selfSigned ? "CN=localhost" : "CN=Vastel Test CA",
                               program->Lines().value(Head().size() + 2).mid(8))
                + (Lines{QString("Certificate accepted for this session: ") + c.problems, "",
                         "+OK ready\r\n", "*** Connection terminated", "-"}));
    else
        EXPECT_EQ(program->Lines(), Head() + (Lines{"*** Certificate refused", "-"}));
    EXPECT_EQ(program->ui.boxes.size(), 1);
}

// How an open session ends, in the transcript: a close without close_notify is told in red, a
// forged record is an error with OpenSSL's reason; the bytes before either are all shown.
TEST_F(TlsWindow, AnEndWithoutCloseNotifyAndAForgedRecordAreToldApart)
{
    const struct {
        const char* name;
        // What the server does after its last whole line; the connection then ends. The case "cut
        // in a record" sends 12 bytes of an encrypted record: the 5-byte header and 7 bytes of a
        // longer body, so the window waits for a rest that does not come.
        std::function<void(tlstest::ServedConnection&)> last;
        Lines lines;
        // The number of red entries expected in the whole transcript, not only in the lines above.
        int red;
    } cases[] = {
        {"close_notify",
         [](tlstest::ServedConnection& c) { c.SayGoodbye(); },
         {"*** Connection terminated", "-"},
         0},
        {"no close_notify",
         [](tlstest::ServedConnection&) {},
         {"*** The peer closed without a TLS close_notify: the data may be cut short",
          "*** Connection terminated", "-"},
         1},
        {"cut in a record",
         [](tlstest::ServedConnection& c) { c.SendRaw(c.Encrypt("never whole").left(12)); },
         {"*** The peer closed without a TLS close_notify: the data may be cut short",
          "*** Connection terminated", "-"},
         1},
        {"forged record",
         [](tlstest::ServedConnection& c) {
             QByteArray forged = c.Encrypt("forged");
             // A TLS record starts with a 5-byte header, so index 8 is the fourth byte of the
             // encrypted body. Flipping one bit there leaves type and length intact: the record is
             // read whole and fails only at its authentication.
             forged[8] = char(forged[8] ^ 0x40);
             c.SendRaw(forged);
             // Holds the connection open until the window ends it, so the forged record is the
             // cause of the end and not a close by the server.
             peer::SeesEnd(c.fd());
         },
         {"*** TLS error: decryption failed or bad record mac", "-"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tlstest::ScriptedTlsServer server(certificates.make("localhost", {"DNS:localhost"}),
                                          [&](tlstest::ServedConnection& connection) {
                                              connection.Send("the last line\r\n");
                                              c.last(connection);
                                          });
        Connect(server.port());
        ASSERT_TRUE(program->WaitFor([&] { return program->CommandState() == IdleState; }))
            << program->Lines().join('\n').toStdString();
        const Lines lines = program->Lines();
        // Keeps the start index below from going negative: for three expected lines the comparison
        // begins four from the end.
        ASSERT_GE(lines.size(), c.lines.size() + 1);
        EXPECT_EQ(lines.mid(lines.size() - c.lines.size() - 1),
                  Lines{"the last line\r\n"} + c.lines);
        EXPECT_EQ(program->Colours().count(TranscriptColour::Red), c.red);
        EXPECT_EQ(program->Panels(), IdleStatusTexts);
        EXPECT_TRUE(program->ui.boxes.isEmpty());
        // Destroys this window before the next Connect. make_unique builds the new Program before
        // the assignment drops the old one, so two would otherwise exist at once.
        program.reset();
    }
}

// A server that never answers the ClientHello ends the connect at the handshake's time limit.
TEST_F(TlsWindow, SilentServerEndsTheConnectAtTheHandshakeLimit)
{
    // A listening socket is enough for the TCP connect to succeed, so the limit that runs out is
    // the handshake's and not the connect's.
    peer::Listener listener;
    port_ = QString::number(listener.port());
    StoreSettings("localhost", port_, true, false, capturePath());
    program = std::make_unique<Program>();
    // Must come after the Program exists and before the click, which is why Connect is not used.
    // The 200 milliseconds appear in the message as 0.2 s.
    control<SocketComponent>(program->mainWindow, "socket")->setTlsHandshakeTimeLimit(200);
    control<QToolButton>(program->mainWindow, "connectButton")->click();
    // The accepted socket is held open and silent until the checks are done; closing it earlier
    // would end the handshake for another reason.
    const int accepted = listener.Accept();
    ASSERT_TRUE(program->WaitFor([&] { return program->CommandState() == IdleState; }))
        << program->Lines().join('\n').toStdString();
    EXPECT_EQ(
        program->Lines(),
        Head() + (Lines{"*** TLS handshake failed: no complete handshake within 0.2 s", "-"}));
    EXPECT_EQ(program->Panels(), IdleStatusTexts);
    peer::Close(accepted);
}

struct BrokenServerCase {
    const char* name;
    // Runs on a thread of its own and owns the accepted descriptor, so each case has to close or
    // reset it.
    std::function<void(int fd)> serve;
    // OpenSSL's reason text, expected word for word behind "TLS handshake failed: ".
    const char* reason;
};

void PrintTo(const BrokenServerCase& c, std::ostream* out) { *out << c.name; }

class TlsBrokenServer : public TlsWindow, public testing::WithParamInterface<BrokenServerCase> {};

TEST_P(TlsBrokenServer, FailedHandshakeIsOneRedLineAndTheWindowIdle)
{
    peer::Listener listener;
    // Accept and the script block, while the window's side of the handshake needs the event loop
    // of the test's thread. The listener is declared first, and the future waits for its thread on
    // destruction, so the reference stays valid even when an ASSERT leaves early.
    auto server = std::async(std::launch::async, [&] { GetParam().serve(listener.Accept()); });
    Connect(listener.port());
    ASSERT_TRUE(program->WaitFor([&] { return program->CommandState() == IdleState; }))
        << program->Lines().join('\n').toStdString();
    server.get();
    // Handles events still queued after the server is done, so a second error line or a box
    // arriving late would be caught below.
    peer::PumpPending();
    EXPECT_EQ(program->Lines(),
              Head() + (Lines{QString("*** TLS handshake failed: ") + GetParam().reason, "-"}));
    EXPECT_EQ(program->Colours().count(TranscriptColour::Red), 1);
    EXPECT_EQ(program->Panels(), IdleStatusTexts);
    EXPECT_TRUE(program->ui.boxes.isEmpty());
    EXPECT_FALSE(program->mainWindow->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsBrokenServer,
                         testing::Values(BrokenServerCase{"PlainTcp",
                                                          [](int fd) {
                                                              // The client reads these bytes as a record header:
                                                              // "+" falls on the content type and "OK" on the two
                                                              // version bytes, hence "wrong version number".
                                                              peer::SendAll(
                                                                  fd, "+OK plain server ready\r\n");
                                                              // Waits for the window to hang up first, so the
                                                              // plain text is what fails the handshake and not a
                                                              // close.
                                                              peer::SeesEnd(fd);
                                                              peer::Close(fd);
                                                          },
                                                          "wrong version number"},
                                         BrokenServerCase{"ResetDuringTheHandshake",
                                                          [](int fd) {
                                                              // One byte received proves that the client has begun
                                                              // its handshake; a reset before that could hit the
                                                              // connect instead.
                                                              peer::Receive(fd, 1);
                                                              peer::Reset(fd);
                                                          },
                                                          "unexpected eof while reading"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Listening with TLS on the loopback only, at a port the system picks.
class TlsListenWindow : public TlsWindow {
protected:
    // Clears the listening settings as well, since the next test in the process shares
    // sessionSettings, then lets the base class restore the rest.
    void TearDown() override
    {
        sessionSettings.listenAddressOnly = false;
        sessionSettings.keepListening = false;
        sessionSettings.tlsCertificateFile.clear();
        sessionSettings.tlsKeyFile.clear();
        TlsWindow::TearDown();
    }

    // keepListening: every client a peer of its own, until Cancel.
    void Listen(const tlstest::Credentials& files, bool keepListening = false)
    {
        sessionSettings.listenAddressOnly = true;
        sessionSettings.tlsCertificateFile = files.certificateFile;
        sessionSettings.tlsKeyFile = files.keyFile;
        // Port 0 lets the system pick a free port; ListenPort asks the socket which one it became.
        StoreSettings("127.0.0.1", "0");
        program = std::make_unique<Program>();
        // In place before the click, which starts the listening in the chosen mode.
        sessionSettings.keepListening = keepListening;
        panelsBefore = program->Panels();
        control<QToolButton>(program->mainWindow, "listenButton")->click();
    }

    // The status texts before Listen was clicked.
    Lines panelsBefore;

    // Works only while the window listens. Without keepListening the listener is closed once a
    // client is accepted, so tests ask for the port before that.
    std::uint16_t ListenPort() const
    {
        SocketComponent* socket = control<SocketComponent>(program->mainWindow, "socket");
        return std::uint16_t(socket->localEndpoint(socket->listenSocket()).port());
    }
};

TEST_F(TlsListenWindow, OpenSslClientIsAcceptedAfterTheHandshakeAndLinesGoBothWays)
{
    Listen(certificates.make("localhost", {"DNS:localhost"}, true));
    // The transcript names the port from the settings, 0, and not the one the system picked.
    ASSERT_EQ(program->Lines(), (Lines{"Listening at port 0..."}));
    tlstest::OpenSslClient client(ListenPort());
    ASSERT_TRUE(program->WaitFor([&] { return program->mainWindow->isConnected(); }))
        << program->Lines().join('\n').toStdString();
    const TlsSession* tls = control<SocketComponent>(program->mainWindow, "socket")->tlsSession();
    ASSERT_NE(tls, nullptr);
    // A listening session tells protocol and cipher only; the certificate lines of a connecting
    // one are absent.
    EXPECT_EQ(program->Lines(),
              (Lines{"Listening at port 0...", "Accepting connection from 127.0.0.1 at port 0",
                     "Protocol: TLSv1.3", "Cipher: " + tls->cipher(), ""}));
    for (const QColor& colour : program->Colours())
        EXPECT_EQ(colour, TranscriptColour::Black);
    EXPECT_EQ(program->Panels()[0], "Connection status: Connected");
    EXPECT_EQ(program->CommandState(), BusyState);
    EXPECT_EQ(control<SocketComponent>(program->mainWindow, "socket")->listenSocket(),
              winsock::INVALID_SOCKET)
        << "the listener is closed";

    Type("hello over TLS");
    ASSERT_TRUE(program->WaitFor([&] { return client.received().contains('\n'); }));
    EXPECT_EQ(client.received(), "hello over TLS\r\n");
    client.send("and back in plaintext\n");
    ASSERT_TRUE(program->WaitFor([&] {
        return program->Lines().join('\n').contains("and back in plaintext");
    })) << program->Lines().join('\n').toStdString();
    EXPECT_TRUE(program->ui.boxes.isEmpty());
}

// Keeping on listening: two openssl s_client peers through their handshakes, and a plain client
// between them whose failed handshake ends only itself.
TEST_F(TlsListenWindow, KeepingOnListeningAFailedHandshakeEndsOnlyItsOwnPeer)
{
    Listen(certificates.make("localhost", {"DNS:localhost"}, true), true);
    ASSERT_EQ(program->mainWindow->sessionState(), SessionState::Serving);
    // Counts the accept lines that carry a peer number. They serve as the sign of a finished
    // handshake: the plain client below must not add one.
    const auto opened = [&](int count) {
        return program->Lines()
                   .filter(QRegularExpression("^Accepting connection from .* as #"))
                   .size()
               == count;
    };
    tlstest::OpenSslClient first(ListenPort());
    ASSERT_TRUE(program->WaitFor([&] { return opened(1); }, 20000))
        << program->Lines().join('\n').toStdString();
    const int plain = peer::Connect(ListenPort());
    ASSERT_GE(plain, 0);
    peer::SendAll(plain, "GET / HTTP/1.0\r\n\r\n");
    // The client's port is chosen by the system, so it is matched as digits. "http request" is
    // OpenSSL's reason when a plain HTTP method stands where a TLS record should begin.
    const QRegularExpression failed(
        "^\\*\\*\\* TLS handshake with 127.0.0.1 at port [0-9]+ failed: http request$");
    ASSERT_TRUE(program->WaitFor([&] { return program->Lines().filter(failed).size() == 1; }))
        << program->Lines().join('\n').toStdString();
    EXPECT_TRUE(peer::SeesEnd(plain));
    peer::Close(plain);
    // The failed client is gone from the count and the first peer is still there.
    EXPECT_EQ(program->Panels()[0], "Connection status: 1 peer");
    // Asking for the port again also relies on the listener having survived the failed handshake.
    tlstest::OpenSslClient second(ListenPort());
    ASSERT_TRUE(program->WaitFor([&] { return opened(2); }, 20000))
        << program->Lines().join('\n').toStdString();
    // One protocol line for each completed handshake, and none for the plain client.
    EXPECT_EQ(program->Lines().filter("Protocol: TLSv1").size(), 2);
    EXPECT_EQ(program->Panels()[0], "Connection status: 2 peers");

    Type("to both");
    ASSERT_TRUE(program->WaitFor(
        [&] { return first.received().contains('\n') && second.received().contains('\n'); }));
    EXPECT_EQ(first.received(), "to both\r\n");
    EXPECT_EQ(second.received(), "to both\r\n");
    first.send("from the first\n");
    second.send("from the second\n");
    ASSERT_TRUE(program->WaitFor([&] {
        // The two peers' lines may come in either order, so the joined transcript is searched for
        // both.
        const QString all = program->Lines().join('\n');
        return all.contains("from the first") && all.contains("from the second");
    })) << program->Lines().join('\n').toStdString();
    EXPECT_TRUE(program->ui.boxes.isEmpty());
}

TEST_F(TlsListenWindow, PlainTcpClientIsOneRedLineAndTheWindowIdle)
{
    Listen(certificates.make("localhost", {"DNS:localhost"}, true));
    const int fd = peer::Connect(ListenPort());
    ASSERT_GE(fd, 0);
    peer::SendAll(fd, "GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(program->WaitFor([&] { return program->CommandState() == IdleState; }))
        << program->Lines().join('\n').toStdString();
    EXPECT_TRUE(peer::SeesEnd(fd));
    peer::Close(fd);
    peer::PumpPending();
    // There is no "Accepting connection" line: a client is announced only after its handshake.
    // Without keepListening this one failure also ends the listening.
    EXPECT_EQ(program->Lines(),
              (Lines{"Listening at port 0...", "*** TLS handshake failed: http request", "-"}));
    EXPECT_EQ(program->Colours().count(TranscriptColour::Red), 1);
    EXPECT_EQ(program->Panels(), IdleStatusTexts);
    EXPECT_FALSE(program->mainWindow->isConnected());
    EXPECT_EQ(control<SocketComponent>(program->mainWindow, "socket")->listenSocket(),
              winsock::INVALID_SOCKET);
    EXPECT_TRUE(program->ui.boxes.isEmpty());
}

// A client that connects and says nothing ends the listen at the handshake's time limit.
TEST_F(TlsListenWindow, SilentClientEndsTheSessionAtTheHandshakeLimit)
{
    Listen(certificates.make("localhost", {"DNS:localhost"}, true));
    // Set after the listening has begun but before a client connects, so it is in force when the
    // handshake starts.
    control<SocketComponent>(program->mainWindow, "socket")->setTlsHandshakeTimeLimit(200);
    const int fd = peer::Connect(ListenPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(program->WaitFor([&] { return program->CommandState() == IdleState; }))
        << program->Lines().join('\n').toStdString();
    EXPECT_EQ(program->Lines(),
              (Lines{"Listening at port 0...",
                     "*** TLS handshake failed: no complete handshake within 0.2 s", "-"}));
    EXPECT_EQ(program->Panels(), IdleStatusTexts);
    // The client did not close its end, so the end it sees comes from the window.
    EXPECT_TRUE(peer::SeesEnd(fd));
    peer::Close(fd);
}

// The flags build on each other: keyExists matters only when keySet is true, and keyEncrypted only
// when the key exists too. line is the beginning of the message, since a file path can follow it.
struct MissingFilesCase {
    const char* name;
    bool certificateSet;
    bool keySet;
    bool keyExists;
    const char* line;
    bool keyEncrypted = false;
};

// Listen does not start: one red line, and the window stays idle with no listener.
TEST_F(TlsListenWindow, MissingOrUnusableFilesAreOneRedLineAndNoListener)
{
    const MissingFilesCase cases[] = {
        {"neither set", false, false, false,
         "*** TLS needs a certificate file and a key file: choose them in Options"},
        {"no key set", true, false, false,
         "*** TLS needs a certificate file and a key file: choose them in Options"},
        {"key file missing", true, true, false, "*** TLS: cannot use the key in "},
        {"key protected by a passphrase", true, true, true, "*** TLS: cannot use the key in ",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a working pair of files and spoils one thing, so the message can
        // be traced to that alone.
        tlstest::Credentials files = certificates.make("localhost", {"DNS:localhost"}, true);
        if (!c.certificateSet)
            files.certificateFile.clear();
        if (!c.keySet)
            files.keyFile.clear();
        else if (!c.keyExists)
            files.keyFile += ".missing";
        else if (c.keyEncrypted)
            files.keyFile = tlstest::encryptedKeyCopy(files.keyFile, "secret");
        Listen(files);
        if (c.keyEncrypted) {
            // value(0) gives an empty string for an empty transcript, where front() would be
            // invalid; the size is asserted only afterwards.
            EXPECT_EQ(program->Lines().value(0), "*** TLS: cannot use the key in " + files.keyFile
                                                     + ": it is protected by a passphrase; choose "
                                                       "a key file without one");
        }
        // Checked right after the click without a wait: the refusal comes within the click itself.
        // A single line also means no "Listening at port" before it and no "-" behind it.
        ASSERT_EQ(program->Lines().size(), 1) << program->Lines().join('\n').toStdString();
        EXPECT_TRUE(program->Lines().front().startsWith(c.line))
            << program->Lines().front().toStdString();
        EXPECT_EQ(program->Colours(), (QList<QColor>{TranscriptColour::Red}));
        EXPECT_EQ(program->CommandState(), IdleState);
        // Compared with the texts from before the click, as no session began that could have
        // changed them.
        EXPECT_EQ(program->Panels(), panelsBefore);
        EXPECT_EQ(control<SocketComponent>(program->mainWindow, "socket")->listenSocket(),
                  winsock::INVALID_SOCKET);
        program.reset();
    }
}

}  // namespace
