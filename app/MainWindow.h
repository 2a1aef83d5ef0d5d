// The main window: commands, session control, the transcript, the input line and the status bar.
#pragma once

#include "app/CaptureWriter.h"
#include "app/CommandLine.h"
#include "app/FileSender.h"
#include "app/InputHistory.h"
#include "app/PeerSessions.h"
#include "app/ReplyMatcher.h"
#include "app/SessionState.h"
#include "app/TrafficCounters.h"
#include "app/TranscriptSave.h"
#include "net/Endpoint.h"
#include "net/SocketComponent.h"
#include "platform/ui/SaveDialog.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <optional>
#include <vector>

class QDockWidget;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;
class QWheelEvent;
class AboutBox;
class ConnectionDialog;
class FindBar;
class InputLine;
class MessagesPanel;
class PeerSelector;
class SetupDialog;
class OptionsDialog;
class ServicesDialog;
class SocketComponent;
class StatisticsPanel;
class TaskPanel;
class TranscriptAnnouncer;
class TranscriptView;
class Endpoint;
class SessionReplay;
struct ReplayVerdict;

// The transcript's four colours, and a muted one of its own for what automatic replies send
// (5.3:1 against white).
namespace TranscriptColour {
inline const QColor Black{0, 0, 0};
inline const QColor Navy{0, 0, 128};
inline const QColor Green{0, 128, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Sage{79, 115, 95};
}  // namespace TranscriptColour

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The dialogs are made after the main window; the program entry hands them over here.
    void attachDialogs(SetupDialog* setup, AboutBox* about, OptionsDialog* options,
                       ServicesDialog* services);
    // The connection dialog (Settings > Connection...), made after the design's dialogs.
    void attachConnectionDialog(ConnectionDialog* connection);

    // This run's host and port from the command line in place of the stored ones (the stored
    // settings and the setup dialog keep theirs), then Connect or Listen as the commands run them.
    // `udp`: this run speaks UDP whatever the stored protocol; `keepListening`: this run's Listen
    // keeps listening whatever is stored.
    void startSession(const std::optional<QString>& host, const std::optional<QString>& port,
                      SessionStart start, bool udp = false, bool keepListening = false);

    SessionState sessionState() const { return state_; }
    // True while a session is established (outgoing or accepted), or a listener that keeps
    // listening has a peer.
    bool isConnected() const
    {
        return isInSession(state_) || (state_ == SessionState::Serving && peers_.openCount() > 0);
    }

    void addTranscriptLine(const QString& text, const QColor& colour);
    // The capture's chunks queued and not written yet; settled once they are and every failure or
    // resumption they made has been told. Receiving stops while the backlog is over its bound.
    qint64 captureBacklog() const { return captureWriter_.backlog(); }
    bool captureSettled() const { return captureWriter_.settled(); }
    void setCaptureBacklogBound(qint64 bytes) { captureWriter_.setBound(bytes); }
    // Runs the capture-file dialog and writes the outcome into the options dialog.
    void chooseCaptureFile();
    void copySelection();
    void pasteConverted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Commands.
    void connectToPeer();   // Connect
    void listenForPeer();   // Listen
    void cancelSession();   // Cancel
    void setUpAndEnable();  // IP Setup, then the command state follows the fields
    void openSetup();       // IP Setup only
    void openOptions();
    void openConnection();
    void openServices();
    void openAbout();
    void exitProgram();
    void replaySession();  // Replay Session...

    void createActions();
    void createMenus();
    void createToolBar();
    void createCentralArea();
    void createStatusBar();
    void placeSessionControls();
    void nameControls();
    void createSocket();
    void createSaveDialog();
    void initialiseSession();

    // Session control. enterState is the one place a state is entered: it sets the commands and
    // the status panels from it.
    SessionState setUpState() const;  // NoSetup or Idle, as the host and port stand
    // The protocol of the next Connect or Listen: the stored one, or UDP for this run.
    bool usesUdp() const;
    // Listen accepts every connection until Cancel: the stored choice, or this run's.
    bool keepsListening() const;
    void enterState(SessionState next);
    void showStatus(const QString& status, const QString& remote, const QString& local);
    void returnToIdle();
    void showSetupMissing();
    QString resolveHost(const QString& name);
    void onSessionConnected(int socket);
    void onSessionAvailable(int socket);
    void openAcceptedSession(int socket);
    void onSessionClosed(int socket);
    // UDP: the peer set by Connect; a listener's datagram; the checks before a datagram goes out.
    void openDatagramPeer();
    void receiveDatagram(int socket);
    // While the transcript's file or the capture lags behind, a read is left untaken: the bytes
    // wait in the kernel and TCP slows the sender; resumeReceiving raises the read again.
    bool receivingHeldBack() const;
    // The next datagram, the system's drops before it told; none while receiving is held back.
    std::optional<SocketComponent::Datagram> takeDatagram(int socket);
    bool sendTypedDatagram();
    bool datagramFits(qsizetype size);
    // Sends one datagram and adds its entry, in a record of the peer it goes to.
    void sendDatagram(const QByteArray& bytes, const QColor& colour);
    // Sends bytes of the program's tools: a stream's, or one datagram (refused when too long).
    void sendBytes(const QByteArray& bytes, const QColor& colour);
    // Datagrams the system dropped while the window was behind: told in one line for each half
    // second that had drops, and before the session's end.
    void noteDroppedDatagrams(quint64 count);
    void tellDroppedDatagrams();
    void onSocketError(int socket, int error, const QString& message);
    // TLS: the listener's certificate and key (false, told in red, when they cannot be used), the
    // session's description after "Connected to" or "Accepting connection from", the question
    // about a certificate that did not verify, the failure of a handshake or of a session, and
    // the end of a connection whose handshake did not open a session.
    bool tlsServerFilesUsable();
    void addTlsSessionLines();
    void askCertificateTrust();
    void onTlsFailed(const QString& reason);
    void endUnopenedTlsSession(const QString& line, const QColor& colour);

    // Listen that keeps listening (app/MainWindowPeers.cpp): each connection, or over UDP each
    // source, a peer of its own, told by its number, and lines to the peers "Send to" chooses.
    void createPeerSelector();
    // The listener serves UDP sources.
    bool servesDatagrams() const;
    void acceptPeer();
    void wirePeer(SocketComponent* peer);
    void openPeer(SocketComponent* peer);
    void onPeerData(SocketComponent* peer);
    void onPeerClosed(SocketComponent* peer);
    void onPeerError(SocketComponent* peer, int error, const QString& message);
    void onPeerTlsFailed(SocketComponent* peer, const QString& reason);
    void disconnectPeer(quint32 number);
    // UDP: a datagram to the listener, of the peer its source is (made one when it is new) or
    // dropped past the limit; a source's new peer (null when refused); Disconnect's forgetting.
    void receivePeerDatagram(int socket);
    PeerSessions::Peer* openSource(const Endpoint& source, const Endpoint& destination);
    void forgetSource(quint32 number);
    // Where datagramFits measures a datagram to the peers it goes to: the narrowest of them.
    Endpoint datagramTarget();
    // Ends one peer: its line, its record's end, its component (deleted from the event loop).
    void endPeer(SocketComponent* peer, const QString& line, const QColor& colour);
    // Every peer ends at once, as a connection does at Cancel.
    void endPeers();
    // A peer that is gone leaves Send to; a repeat that went to it alone stops, rather than go
    // on to every peer.
    void unlistPeer(quint32 number);
    // Clear: each open peer's session goes on in the capture from `now` (microseconds).
    void restartPeerRecords(qint64 now);
    void sendToPeers(quint32 target, const QByteArray& bytes, const QColor& colour);
    // The status and remote panels' texts: how many peers, and the one chosen.
    std::pair<QString, QString> servingPanels();
    // Where Send File goes: the connection, or in this mode the one peer chosen (or the only
    // one); null, told, when no one peer is.
    SocketComponent* fileTarget();
    // This mode's transcript entries, each of one peer (0: of none): its data, and the lines the
    // program says about it.
    void addPeerData(quint32 peer, QByteArrayView bytes, const QColor& colour);
    void addPeerLine(quint32 peer, const QString& text, const QColor& colour);

    // The data path.
    bool sendTypedLine();
    void onDataAvailable(int socket);
    // After each received entry, the transcript's newest: its count, the readers' word, the
    // automatic replies (the peer's own, or the one session's) and the capture.
    void takeReceivedEntry(PeerSessions::Peer* peer = nullptr);
    void resumeReceiving();
    void takeCaptureProgress();

    // The View menu, the hex input line, the history and the sessions a saved capture shows.
    void createViewMenu();
    void viewTogglesChanged();
    void clearTranscript();
    void saveTranscript();
    void createSavePanel(QWidget* panels, QHBoxLayout* row);
    void transcriptSaveFinished(TranscriptSaver::Outcome outcome, const QString& failure);
    void createFindBar();
    void findInTranscript(int step);  // a TranscriptView::FindStep
    void closeFindBar();
    bool sendHexLine();
    bool walkHistory(int key);
    void recordSessionStart(int connection, bool localOpened);
    void recordSessionStart(const Endpoint& local, const Endpoint& peer, bool localOpened);
    void recordDatagramSession(const Endpoint& local, const Endpoint& peer, bool localOpened);
    void recordSessionEnd();
    void recordSessionEnd(std::size_t record);

    // The replay: its connection in the status panels, its outcome in the transcript, its end.
    void replayOpened(const Endpoint& local, const Endpoint& peer);
    void replayFinished(const ReplayVerdict& verdict);
    void endReplay();
    // The tools beside the session (app/MainWindowMessages.cpp): the saved messages' panel, a
    // repeated message, automatic replies and Send File. A session's end stops what runs on it.
    void createMessagesDock();
    void createToolCommands();
    void showMessagesDock(bool shown);
    // Shows or hides a dock, the window growing by it and shrinking back (`growth` keeps what
    // it grew by), so that with the docks hidden it has the design's size.
    void showDock(QDockWidget* dock, bool shown, int& growth);
    void saveLineAsMessage();
    void sendSavedMessage(int index);
    // A message's bytes as they go out: hex ones as they are, text with its escapes expanded and
    // the line ending added when the options say so.
    QByteArray messageBytes(bool hex, const QByteArray& bytes) const;
    void startRepeat(int index, int intervalMs, int count);
    void repeatOnce();
    void stopRepeat(const QString& line);
    void takeRules();
    // Copies of the rules' matchers, each starting afresh: a new peer's own.
    std::vector<ReplyMatcher> freshMatchers() const;
    // The matcher of watch `at` for the data being answered: the answering peer's own, or the
    // one session's; null once that peer or session has ended.
    ReplyMatcher* replyMatcher(std::size_t at);
    void answerAutomatically(QByteArrayView chunk);
    // Send File: the file, then over UDP the datagrams' size; the send itself (a size of 0: a
    // stream).
    void sendFile();
    void startSendingFile(const QString& path, int datagramSize);
    void sendFileFinished(FileSender::Outcome outcome, qint64 bytes, const QString& reason);
    void updateToolCommands();
    void endSessionTools();
    // The task panels take the local address panel's place while any runs, side by side.
    void placeTaskPanels();
    // The statistics panel (app/MainWindowStatistics.cpp), under the transcript.
    void showStatisticsDock(bool shown);
    void createStatisticsDock();
    // The peers' table shows while a listener keeps listening.
    void showPeerStatistics(bool peers);
    std::vector<PeerTraffic> peerTraffic();

    // The controls; tests and benchmarks find them by their object names.
    QToolBar* toolBar = nullptr;
    SocketComponent* socket = nullptr;
    QAction* connectAction = nullptr;
    QAction* listenAction = nullptr;
    QAction* exitAction = nullptr;
    QAction* cancelAction = nullptr;
    QAction* setupAction = nullptr;
    QAction* optionsAction = nullptr;
    QAction* servicesAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* connectionAction = nullptr;  // Settings > Connection..., after the design's items
    QAction* replayAction = nullptr;
    QToolButton* connectButton = nullptr;
    QToolButton* listenButton = nullptr;
    QToolButton* cancelButton = nullptr;
    QToolButton* setupButton = nullptr;
    QToolButton* optionsButton = nullptr;
    QToolButton* servicesButton = nullptr;
    QToolButton* aboutButton = nullptr;
    QToolButton* exitButton = nullptr;
    TranscriptView* transcript = nullptr;
    TranscriptAnnouncer* receivedAnnouncer = nullptr;  // tells readers of received data
    InputLine* inputLine = nullptr;
    QAction* copyAction = nullptr;
    QLabel* connectionStatusPanel = nullptr;
    QLabel* remoteAddressPanel = nullptr;
    QLabel* localAddressPanel = nullptr;
    // "Send to" beside the input line, and its keys, while a listener keeps listening.
    PeerSelector* peerSelector = nullptr;
    QAction* previousPeerAction = nullptr;
    QAction* nextPeerAction = nullptr;

    // The View menu and the input line's hex toggle.
    QMenu* viewMenu = nullptr;
    QAction* timestampsAction = nullptr;
    QAction* hexViewAction = nullptr;
    QAction* hexInputAction = nullptr;
    QAction* clearAction = nullptr;
    QAction* saveTranscriptAction = nullptr;
    QAction* findAction = nullptr;
    FindBar* findBar = nullptr;  // under the transcript, hidden until Find
    ui::SaveDialog transcriptFileDialog;
    // While a save or Send File runs, its progress and Cancel in the local address panel's place.
    TaskPanel* savePanel = nullptr;
    TaskPanel* sendFilePanel = nullptr;

    // The saved messages' panel (View > Messages), Send File and the repeat's stop.
    QAction* messagesAction = nullptr;
    QDockWidget* messagesDock = nullptr;
    int messagesDockGrowth_ = 0;  // what showing the panel added to the window's width
    MessagesPanel* messagesPanel = nullptr;
    QAction* sendFileAction = nullptr;
    QAction* stopRepeatAction = nullptr;
    FileSender* fileSender = nullptr;
    int datagramSize_ = FileSender::DefaultDatagramSize;  // Send File's last over UDP in this run
    QTimer* repeatTimer = nullptr;

    // The statistics panel (View > Statistics), made when first shown, and the counters it reads.
    QAction* statisticsAction = nullptr;
    QDockWidget* statisticsDock = nullptr;
    int statisticsDockGrowth_ = 0;
    StatisticsPanel* statisticsPanel = nullptr;
    TrafficCounters traffic_;

    SetupDialog* setupDialog = nullptr;
    AboutBox* aboutBox = nullptr;
    OptionsDialog* optionsDialog = nullptr;
    ServicesDialog* servicesDialog = nullptr;
    ConnectionDialog* connectionDialog = nullptr;
    QMenu* commandsMenu = nullptr;
    QMenu* settingsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QGroupBox* sessionBox = nullptr;
    QMenu* transcriptMenu = nullptr;
    QMenu* inputLineMenu = nullptr;
    QAction* convertedPasteAction = nullptr;
    ui::SaveDialog captureFileDialog;

    SessionState state_ = SessionState::Idle;
    bool udpThisRun_ = false;            // -u on the command line
    bool keepListeningThisRun_ = false;  // -k on the command line
    // UDP: the other end of the current datagram record (the pcap's conversation): the last
    // sender, or the peer lines go to.
    Endpoint datagramEnd_;
    quint64 droppedUntold_ = 0;
    QTimer dropBurst_;
    CaptureWriter captureWriter_{16 << 20};
    // A wheel event travels up the parent chain; it scrolls the transcript once.
    const QWheelEvent* lastWheel_ = nullptr;
    quint64 lastWheelStamp_ = 0;
    InputHistory history_;
    std::vector<SessionRecord> sessions_;
    PeerSessions peers_;
    // The peer whose data the automatic replies answer while they run; 0 otherwise.
    quint32 answeringPeer_ = 0;
    // UDP sources told that the limit drops their datagrams, until a Listen or their turn comes.
    std::vector<Endpoint> refusedSources_;
    // The replay that runs, a child of the window; null when none does.
    SessionReplay* replay_ = nullptr;
    TranscriptSaver transcriptSaver_;

    // The repeat that runs: its message, the sends done and those asked for (0: until stopped).
    struct Repeat {
        QString name;
        QByteArray bytes;  // as they go out
        int sent = 0;
        int count = 0;
    };
    Repeat repeat_;
    // One watch per rule that is on, while automatic replies are. The matcher is the one
    // session's; each peer has its own (PeerSessions::Peer::matchers), the guard is shared.
    struct RuleWatch {
        int rule;
        ReplyMatcher matcher;
        FiringGuard guard;
    };
    std::vector<RuleWatch> watches_;
    QElapsedTimer replyClock_;
};
