// Saving the transcript: as text, one line per entry with its direction, or as a capture file of
// its TCP sessions, on a thread of its own.
#pragma once

#include "app/PcapWriter.h"
#include "controls/TranscriptStore.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QSaveFile;

// One TCP session of this run: its ends, which end opened it, and where it lies in the transcript.
// Or UDP datagrams between two ends: a listener starts one for each change of sender. Records are
// kept in the order of their first entries.
struct SessionRecord {
    Endpoint local, peer;
    bool localOpened = true;
    bool datagrams = false;
    // Without a peer number, the session's entries run up to the next session's first. With one
    // (a listener serving several peers at once), the session has the entries of that peer from
    // its first on, until a later session of the same number takes over; the entries of other
    // sessions may come between them.
    qsizetype firstEntry = 0;
    qint64 start = 0;  // microseconds since the epoch
    qint64 end = -1;   // when it closed; -1 while it lasts
    quint32 peerNumber = 0;
};

enum class TranscriptFormat { Text, Pcap };

// A name ending in .pcap saves a capture file and one ending in .txt text, whatever filter was
// chosen; any other name saves in the chosen filter's format.
TranscriptFormat formatForFileName(const QString& fileName, TranscriptFormat chosen);

struct TranscriptSaveRequest {
    QString path;
    TranscriptFormat format = TranscriptFormat::Text;
    // Text: each entry is one line: '>' sent, '<' received, '*' the program's own, then the time
    // when `times` is on, then the bytes with backslash, CR, LF and other control bytes escaped
    // (\\, \r, \n, \xHH).
    bool times = false;
    std::vector<SessionRecord> sessions;  // pcap: the sessions the entries belong to
    // Text: each line carries its entry's peer number after the direction (and the time), "#2 ",
    // "#0 " for an entry of no peer.
    bool peers = false;
};

// Saves a snapshot of the transcript on a thread of its own, one save at a time. The file is
// written without a name in the chosen folder and takes the chosen name only when it is whole
// and the GUI thread, having heard so, says go on: a save cancelled (or the saver destroyed)
// before finished() leaves nothing under that name, and a failed one neither.
class TranscriptSaver : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Saved, Cancelled, Failed };

    TranscriptSaver() = default;
    // A running save is cancelled and its thread waited for.
    ~TranscriptSaver() override;

    // Starts saving `snapshot`; only while no save runs.
    void start(TranscriptStore::Snapshot snapshot, TranscriptSaveRequest request);
    // From start() until finished() has been emitted.
    bool running() const { return thread_.joinable(); }
    QString path() const { return request_.path; }
    void cancel();

signals:
    void progressed(int percent);
    // `failure` says why a save failed.
    void finished(TranscriptSaver::Outcome outcome, const QString& failure);

private:
    enum class Phase { Writing, Written, Ended };

    // The save's thread.
    void run();
    std::optional<QString> writeText(QSaveFile& file);
    std::optional<QString> writePcap(QSaveFile& file);
    void progress(qint64 done);
    void end(Outcome outcome, const QString& failure = {});
    void postLocked();
    // The GUI thread's side: what the save's thread told.
    void takeProgress();

    std::optional<TranscriptStore::Snapshot> snapshot_;
    TranscriptSaveRequest request_;
    std::thread thread_;
    std::atomic<bool> cancelled_ = false;

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    qint64 done_ = 0;  // entry bytes written
    Phase phase_ = Phase::Writing;
    bool nameGiven_ = false;  // the GUI thread's go-ahead for the name
    Outcome outcome_ = Outcome::Saved;
    QString failure_;
    bool posted_ = false;  // a takeProgress is on its way
};
