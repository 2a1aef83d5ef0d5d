// Saving the transcript: as text, one line per entry with its direction, or as a capture file of
// its TCP sessions and UDP datagrams, on a thread of its own.
#include "app/TranscriptSave.h"

#include "app/MainWindow.h"
#include "controls/TranscriptPresentation.h"

#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <queue>
#include <unordered_map>

namespace {

// What goes to the file at a time.
constexpr qsizetype FlushSize = 1 << 20;
// The longest run of an entry's bytes escaped at once: each takes at most four characters.
constexpr qsizetype PieceSize = 64 << 10;
constexpr qsizetype TimeSize = 13;  // "hh:mm:ss.zzz "
constexpr qsizetype PeerSize = 12;  // "#4294967295 " at most

const char Digits[] = "0123456789abcdef";

// 0 for a byte written as it is; else the letter after its backslash ('x': \xHH).
constexpr std::array<char, 256> Escapes = [] {
    std::array<char, 256> escapes{};
    for (int byte = 0; byte < 0x20; ++byte)
        escapes[size_t(byte)] = 'x';
    escapes['\t'] = 0;
    escapes['\r'] = 'r';
    escapes['\n'] = 'n';
    escapes['\\'] = '\\';
    escapes[0x7F] = 'x';
    return escapes;
}();

// True when one of the eight bytes may need escaping: below 0x20, DEL or a backslash.
bool mayNeedEscape(quint64 word)
{
    constexpr quint64 Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
    const auto hasZero = [](quint64 x) { return (x - Ones) & ~x & Highs; };
    return (((word - Ones * 0x20) & ~word & Highs) | hasZero(word ^ (Ones * 0x7F))
            | hasZero(word ^ (Ones * '\\')))
           != 0;
}

char* escapeInto(char* out, QByteArrayView bytes)
{
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const char* const run = at;
        // Eight bytes at a time through the plain text that most entries are, then byte by byte
        // through the eight that may hold an escape (a tab does not).
        for (;;) {
            quint64 word;
            while (end - at >= 8 && (std::memcpy(&word, at, 8), !mayNeedEscape(word)))
                at += 8;
            const char* const stop = std::min(end, at + 8);
            while (at < stop && !Escapes[uchar(*at)])
                ++at;
            if (at < stop || at == end)
                break;
        }
        std::memcpy(out, run, size_t(at - run));
        out += at - run;
        if (at == end)
            break;
        const uchar byte = uchar(*at++);
        *out++ = '\\';
        *out++ = Escapes[byte];
        if (Escapes[byte] == 'x') {
            *out++ = Digits[byte >> 4];
            *out++ = Digits[byte & 0xF];
        }
    }
    return out;
}

// Writes the whole of `data`; the reason when the file would not take it. The descriptor's own
// error number, since QFileDevice::write tells only "Unknown error" of a full disk.
std::optional<QString> writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
        data += n;
        size -= n;
    }
    return std::nullopt;
}

const QRgba64 Sent = TranscriptColour::Green.rgba64();
const QRgba64 Received = TranscriptColour::Navy.rgba64();

char directionMark(QRgba64 colour)
{
    if (colour == Sent)
        return '>';
    if (colour == Received)
        return '<';
    return '*';
}

char* putPeer(char* out, quint32 peer)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + peer % 10);
        peer /= 10;
    } while (peer > 0);
    *out++ = '#';
    while (count > 0)
        *out++ = digits[--count];
    *out++ = ' ';
    return out;
}

// Which record each entry belongs to, for the entries taken in order (see SessionRecord).
class RecordOwners {
public:
    explicit RecordOwners(const std::vector<SessionRecord>& records) : records_(records) {}

    // Starts the next record if it starts at or before `entry`: its index, else -1.
    qsizetype startAt(qsizetype entry)
    {
        if (next_ == records_.size() || records_[next_].firstEntry > entry)
            return -1;
        const quint32 peer = records_[next_].peerNumber;
        if (peer != 0)
            byPeer_[peer] = next_;
        range_ = peer == 0 ? qsizetype(next_) : -1;
        return qsizetype(next_++);
    }
    // The record of an entry of `peer`, among those started: -1 for none.
    qsizetype ownerOf(quint32 peer) const
    {
        if (peer != 0)
            if (const auto found = byPeer_.find(peer); found != byPeer_.end())
                return qsizetype(found->second);
        return range_;
    }

private:
    const std::vector<SessionRecord>& records_;
    size_t next_ = 0;
    std::unordered_map<quint32, size_t> byPeer_;  // the record each peer's entries go to now
    qsizetype range_ = -1;  // the record without a peer number whose entries these are
};

bool isData(QRgba64 colour) { return colour == Sent || colour == Received; }

// The last entry each record may own, -1 for none. Records without peer numbers own ranges of
// entries, and the end of each range will do; with peer numbers the entries are walked once, by
// their colours and peers alone.
std::vector<qsizetype> lastEntries(const TranscriptStore::Snapshot& snapshot,
                                   const std::vector<SessionRecord>& records,
                                   const std::atomic<bool>& cancelled)
{
    std::vector<qsizetype> lasts(records.size(), -1);
    if (std::none_of(records.begin(), records.end(),
                     [](const SessionRecord& r) { return r.peerNumber != 0; })) {
        for (size_t i = 0; i < records.size(); ++i) {
            const qsizetype end =
                i + 1 < records.size() ? records[i + 1].firstEntry : snapshot.count();
            const qsizetype last = std::min(end, snapshot.count()) - 1;
            lasts[i] = last >= records[i].firstEntry ? last : -1;
        }
        return lasts;
    }
    RecordOwners owners(records);
    for (qsizetype entry = 0; entry < snapshot.count() && !cancelled; ++entry) {
        while (owners.startAt(entry) >= 0)
            continue;
        const qsizetype owner = owners.ownerOf(snapshot.peer(entry));
        if (owner >= 0 && isData(snapshot.colour(entry)))
            lasts[size_t(owner)] = entry;
    }
    return lasts;
}

// An entry's time as TranscriptPresentation::timeText writes it, the local time worked out once a
// second.
class TimeTexts {
public:
    const char* of(qint64 time)
    {
        const qint64 ms = time / 1000;
        if (ms < 0)
            return (text_ = TranscriptPresentation::timeText(time)).constData();
        if (ms / 1000 != second_) {
            second_ = ms / 1000;
            text_ = TranscriptPresentation::timeText(second_ * 1000000);
        }
        const int millis = int(ms % 1000);
        text_[9] = char('0' + millis / 100);
        text_[10] = char('0' + millis / 10 % 10);
        text_[11] = char('0' + millis % 10);
        return text_.constData();
    }

private:
    qint64 second_ = -1;
    QByteArray text_;
};

// Writes the sessions' packets in the order of their entries: each TCP session begins where its
// first entry is and closes where the entries' times pass its end, once its last entry is written,
// so that the packets of sessions that overlap go in the order of their times.
class SessionPackets {
public:
    SessionPackets(PcapWriter& writer, const std::vector<SessionRecord>& sessions,
                   std::vector<qsizetype> lasts)
        : writer_(writer), sessions_(sessions), lasts_(std::move(lasts)), written_(sessions.size())
    {
        for (size_t i = 0; i < sessions.size(); ++i)
            if (!sessions[i].datagrams && lasts_[i] >= 0)
                byLast_.push_back(i);
        std::stable_sort(byLast_.begin(), byLast_.end(),
                         [&](size_t a, size_t b) { return lasts_[a] < lasts_[b]; });
        nextDone_ = byLast_.begin();
    }

    // Before the entry at `time`: closes the sessions done by then, and begins those that start
    // with the entry.
    void reach(qsizetype entry, qint64 time)
    {
        for (; nextDone_ != byLast_.end() && lasts_[*nextDone_] < entry; ++nextDone_)
            closes_.emplace(closeTime(*nextDone_), *nextDone_);
        closeUntil(time);
        for (qsizetype started; (started = owners_.startAt(entry)) >= 0;)
            begin(size_t(started));
    }
    qsizetype ownerOf(quint32 peer) const { return owners_.ownerOf(peer); }
    void write(qsizetype owner, bool sent, QByteArrayView bytes, qint64 time)
    {
        const SessionRecord& session = sessions_[size_t(owner)];
        Written& to = written_[size_t(owner)];
        to.time = std::max(to.time, time);
        latest_ = std::max(latest_, to.time);
        if (!session.datagrams)
            writer_.addData(to.connection, sent, bytes, to.time);
        else if (sent)
            writer_.writeDatagram(session.local, session.peer, bytes, to.time);
        else
            writer_.writeDatagram(session.peer, session.local, bytes, to.time);
    }
    // Sessions recorded past the last entry still begin; then every session ends.
    void finish()
    {
        reach(std::numeric_limits<qsizetype>::max(), std::numeric_limits<qint64>::max());
        closeUntil(std::numeric_limits<qint64>::max());
    }

private:
    struct Written {
        PcapWriter::Connection connection;
        qint64 time = 0;  // of its last packet
    };
    using Close = std::pair<qint64, size_t>;  // when, which session

    qint64 closeTime(size_t session) const
    {
        return std::max(written_[session].time, sessions_[session].end);
    }
    void begin(size_t index)
    {
        const SessionRecord& session = sessions_[index];
        // A session's start is kept to the millisecond: its handshake does not go before packets
        // of that millisecond already written.
        Written& to = written_[index];
        to.time = std::max(session.start, latest_);
        if (session.datagrams)
            return;
        to.connection =
            writer_.beginSession(session.local, session.peer, session.localOpened, to.time);
        latest_ = to.time;
        if (lasts_[index] < 0)
            closes_.emplace(closeTime(index), index);
    }
    void closeUntil(qint64 time)
    {
        for (; !closes_.empty() && closes_.top().first <= time; closes_.pop()) {
            const auto [at, session] = closes_.top();
            latest_ = std::max(latest_, at);
            writer_.endSession(written_[session].connection, at);
        }
    }

    PcapWriter& writer_;
    const std::vector<SessionRecord>& sessions_;
    const std::vector<qsizetype> lasts_;  // the last entry of each session, -1 for none
    RecordOwners owners_{sessions_};
    std::vector<Written> written_;
    std::vector<size_t> byLast_;  // the TCP sessions with entries, by their last
    std::vector<size_t>::const_iterator nextDone_;
    std::priority_queue<Close, std::vector<Close>, std::greater<>> closes_;
    qint64 latest_ = 0;  // the time of the last packet written
};

}  // namespace

TranscriptFormat formatForFileName(const QString& fileName, TranscriptFormat chosen)
{
    if (fileName.endsWith(QStringLiteral(".pcap"), Qt::CaseInsensitive))
        return TranscriptFormat::Pcap;
    if (fileName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        return TranscriptFormat::Text;
    return chosen;
}

TranscriptSaver::~TranscriptSaver()
{
    if (!running())
        return;
    cancel();
    thread_.join();
}

void TranscriptSaver::start(TranscriptStore::Snapshot snapshot, TranscriptSaveRequest request)
{
    Q_ASSERT(!running());
    snapshot_.emplace(std::move(snapshot));
    request_ = std::move(request);
    cancelled_ = false;
    done_ = 0;
    phase_ = Phase::Writing;
    nameGiven_ = false;
    outcome_ = Outcome::Saved;
    failure_.clear();
    posted_ = false;
    thread_ = std::thread([this] { run(); });
}

void TranscriptSaver::cancel()
{
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake_.notify_all();
}

void TranscriptSaver::run()
{
    QSaveFile file(request_.path);
    if (!file.open(QIODevice::WriteOnly))
        return end(Outcome::Failed, file.errorString());
    const std::optional<QString> failure =
        request_.format == TranscriptFormat::Pcap ? writePcap(file) : writeText(file);
    if (cancelled_)
        return end(Outcome::Cancelled);
    if (failure)
        return end(Outcome::Failed, *failure);
    // The bytes reach the disk here, so that once the name is given only the rename is left.
    if (::fdatasync(file.handle()) != 0)
        return end(Outcome::Failed, QString::fromLocal8Bit(std::strerror(errno)));
    {
        std::unique_lock lock(mutex_);
        phase_ = Phase::Written;
        postLocked();
        wake_.wait(lock, [this] { return cancelled_ || nameGiven_; });
        if (cancelled_) {
            lock.unlock();
            return end(Outcome::Cancelled);
        }
    }
    if (!file.commit())
        return end(Outcome::Failed, file.errorString());
    end(Outcome::Saved);
}

std::optional<QString> TranscriptSaver::writeText(QSaveFile& file)
{
    TranscriptStore::Snapshot& snapshot = *snapshot_;
    std::vector<char> buffer(size_t(FlushSize + 4 * PieceSize + TimeSize + PeerSize + 8));
    char* const begin = buffer.data();
    char* out = begin;
    const auto flush = [&] {
        const qint64 size = out - begin;
        out = begin;
        return writeAll(file.handle(), begin, size);
    };
    TimeTexts times;
    for (qsizetype entry = 0; entry < snapshot.count() && !cancelled_; ++entry) {
        *out++ = directionMark(snapshot.colour(entry));
        *out++ = ' ';
        if (request_.times) {
            std::memcpy(out, times.of(snapshot.time(entry)), TimeSize);
            out += TimeSize;
        }
        if (request_.peers)
            out = putPeer(out, snapshot.peer(entry));
        const QByteArrayView bytes = snapshot.bytes(entry);
        for (qsizetype at = 0; at < bytes.size(); at += PieceSize) {
            out = escapeInto(out, bytes.sliced(at, std::min(PieceSize, bytes.size() - at)));
            if (out - begin >= FlushSize)
                if (const std::optional<QString> failure = flush())
                    return failure;
        }
        *out++ = '\n';
        if (out - begin >= FlushSize) {
            if (const std::optional<QString> failure = flush())
                return failure;
            progress(snapshot.start(entry + 1));
        }
    }
    return flush();
}

std::optional<QString> TranscriptSaver::writePcap(QSaveFile& file)
{
    TranscriptStore::Snapshot& snapshot = *snapshot_;
    const std::vector<SessionRecord>& sessions = request_.sessions;
    const bool datagrams = std::any_of(sessions.begin(), sessions.end(),
                                       [](const SessionRecord& s) { return s.datagrams; });
    PcapWriter writer(file.handle(), datagrams ? PcapWriter::DatagramSnapLength : 65535);
    if (!writer.isOpen())
        return writer.error();
    SessionPackets packets(writer, sessions, lastEntries(snapshot, sessions, cancelled_));
    qint64 reported = 0;
    for (qsizetype entry = 0; entry < snapshot.count() && !cancelled_; ++entry) {
        packets.reach(entry, snapshot.time(entry));
        const QRgba64 colour = snapshot.colour(entry);
        const qsizetype owner = isData(colour) ? packets.ownerOf(snapshot.peer(entry)) : -1;
        if (owner < 0)
            continue;
        packets.write(owner, colour == Sent, snapshot.bytes(entry), snapshot.time(entry));
        if (snapshot.start(entry + 1) - reported >= FlushSize)
            progress(reported = snapshot.start(entry + 1));
    }
    packets.finish();
    if (!writer.finish())
        return writer.error();
    return std::nullopt;
}

void TranscriptSaver::progress(qint64 done)
{
    const std::lock_guard lock(mutex_);
    done_ = done;
    postLocked();
}

void TranscriptSaver::end(Outcome outcome, const QString& failure)
{
    const std::lock_guard lock(mutex_);
    phase_ = Phase::Ended;
    outcome_ = outcome;
    failure_ = failure;
    postLocked();
}

void TranscriptSaver::postLocked()
{
    if (posted_)
        return;
    posted_ = true;
    QMetaObject::invokeMethod(this, &TranscriptSaver::takeProgress, Qt::QueuedConnection);
}

void TranscriptSaver::takeProgress()
{
    std::unique_lock lock(mutex_);
    posted_ = false;
    const qint64 total = snapshot_->start(snapshot_->count());
    const int percent = total > 0 ? int(done_ * 100 / total) : 0;
    if (phase_ == Phase::Written && !nameGiven_) {
        nameGiven_ = true;
        wake_.notify_all();
    }
    if (phase_ != Phase::Ended) {
        lock.unlock();
        emit progressed(percent);
        return;
    }
    const Outcome outcome = outcome_;
    const QString failure = failure_;
    lock.unlock();
    thread_.join();
    snapshot_.reset();
    emit finished(outcome, failure);
}
