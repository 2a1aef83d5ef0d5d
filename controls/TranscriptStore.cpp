// The transcript's entries: their bytes kept append-only in blocks, full blocks in an unlinked
// temporary file.
#include "controls/TranscriptStore.h"

#include "controls/TranscriptText.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

const QColor DroppedColour = Qt::red;

qint64 now()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Makes room for one more element ahead of a group of push_backs, so none of them can fail half
// way; the room grows by doubling, as push_back's own would.
template <typename T>
void roomForOneMore(std::vector<T>& items)
{
    if (items.size() == items.capacity())
        items.reserve(std::max<size_t>(16, items.size() * 2));
}

// The note at `entry`, if there is one; notes are by entry, in order.
const QByteArray* noteIn(const std::vector<std::pair<qsizetype, QByteArray>>& notes,
                         qsizetype entry)
{
    if (notes.empty())
        return nullptr;
    const auto note = std::lower_bound(notes.begin(), notes.end(), entry,
                                       [](const auto& n, qsizetype at) { return n.first < at; });
    return note != notes.end() && note->first == entry ? &note->second : nullptr;
}

// The block that holds an entry starting at `start`: the last one that starts at or before it,
// as entries never straddle blocks.
template <typename Block>
qsizetype blockIn(const std::vector<Block>& blocks, qint64 start)
{
    const auto block = std::upper_bound(blocks.begin(), blocks.end(), start,
                                        [](qint64 at, const Block& b) { return at < b.start; });
    return std::prev(block) - blocks.begin();
}

bool isMarkerIn(const std::vector<qsizetype>& markers, qsizetype entry)
{
    return !markers.empty() && std::binary_search(markers.begin(), markers.end(), entry);
}

QByteArray markerTextFor(qint64 droppedBytes)
{
    return QStringLiteral("*** %1 bytes dropped here: there was no room to keep them")
        .arg(droppedBytes)
        .toUtf8();
}

// Reads `size` bytes at `offset`; what the file does not give back shows as question marks.
void readBack(int fd, char* data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::memset(data + done, '?', size_t(size - done));
            break;
        }
        done += n;
    }
}

}  // namespace

TranscriptStore::TranscriptStore(Options options) : options_(std::move(options))
{
    options_.blockSize = std::max<qint64>(options_.blockSize, 1);
    options_.cachedBlocks = std::max(options_.cachedBlocks, 1);
    if (options_.directory.isEmpty()) {
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        options_.directory = cache.isEmpty() ? QDir::tempPath() : cache + QStringLiteral("/vastel");
    }
    spillIndex();
}

void TranscriptStore::spillIndex()
{
    spill_ = std::make_shared<ColumnSpill>(options_.directory);
    starts_.setSpill(spill_);
    colours_.setSpill(spill_);
    times_.setSpill(spill_);
    streams_.setSpill(spill_);
    peers_.setSpill(spill_);
}

TranscriptStore::~TranscriptStore() = default;

void TranscriptStore::append(QByteArrayView bytes, const QColor& colour, qint64 time, Kind kind,
                             quint32 peer)
{
    // Every step that can fail to allocate comes before the first change that counts, so a
    // failed append leaves the store as it was (a stream of no bytes yet counts for nothing).
    const qint64 size = bytes.size();
    Block* block = size > 0 ? &blockFor(size) : nullptr;
    qint64* stream =
        kind == Kind::Data ? &streamTotals_[{peer, quint64(colour.rgba64())}] : nullptr;
    const int carry = kind == Kind::Data ? carriedInto(block, bytes, colour, peer) : 0;
    pushEntry(colour, time < 0 ? now() : time,
              kind == Kind::Datagram ? DatagramStream
              : !stream              ? -1
                                     : *stream << 2 | carry,
              peer);
    if (block) {
        std::memcpy(block->data.get() + block->used, bytes.data(), size_t(size));
        block->used += size;
    }
    total_ += size;
    if (stream)
        *stream += size;
}

int TranscriptStore::carriedInto(const Block* block, QByteArrayView bytes, const QColor& colour,
                                 quint32 peer) const
{
    // The last entry, data of the same colour and peer, ends with the start of a character that
    // these bytes end, and its bytes lie just before them in the block they go to.
    if (!block || starts_.size() == 0 || streams_[streams_.size() - 1] < 0
        || quint64(colours_[colours_.size() - 1]) != quint64(colour.rgba64())
        || this->peer(count() - 1) != peer)
        return 0;
    const qint64 from =
        std::max(starts_[starts_.size() - 1] - (streams_[streams_.size() - 1] & 3), total_ - 3);
    if (from < block->start)
        return 0;
    const char* data = block->data.get() - block->start;
    for (qint64 at = from; at < total_; ++at) {
        const uchar lead = uchar(data[at]);
        if (lead < 0xC2 || lead > 0xF4)
            continue;
        // A character that is not whole yet: its bytes run to the end of the entry.
        const QByteArrayView begun(data + at, total_ - at);
        const transcript::Unit alone = transcript::decodeUnit(begun, 0);
        if (alone.size < begun.size())
            continue;
        if (alone.shown != 0xFFFD)
            return 0;
        char joined[4];
        const qsizetype taken = std::min<qsizetype>(4 - begun.size(), bytes.size());
        std::memcpy(joined, begun.data(), size_t(begun.size()));
        std::memcpy(joined + begun.size(), bytes.data(), size_t(taken));
        const transcript::Unit whole =
            transcript::decodeUnit(QByteArrayView(joined, begun.size() + taken), 0);
        return whole.shown != 0xFFFD && whole.size > begun.size() ? int(begun.size()) : 0;
    }
    return 0;
}

void TranscriptStore::appendNote(const QByteArray& text, const QColor& colour)
{
    roomForOneMore(notes_);
    pushEntry(colour, now(), -1, 0);
    notes_.emplace_back(count() - 1, text);
}

void TranscriptStore::pushEntry(const QColor& colour, qint64 time, qint64 stream, quint32 peer)
{
    // All the columns or none. The peers' column starts with the first entry that has a peer.
    const qsizetype entry = count();
    const qsizetype firstPeered = peer != 0 ? std::min(firstPeered_, entry) : firstPeered_;
    starts_.push_back(total_);
    try {
        colours_.push_back(colour.rgba64());
        times_.push_back(time);
        streams_.push_back(stream);
        if (firstPeered <= entry)
            peers_.push_back(peer);
    } catch (...) {
        colours_.truncate(entry);
        times_.truncate(entry);
        streams_.truncate(entry);
        starts_.pop_back();
        throw;
    }
    firstPeered_ = firstPeered;
    largestPeer_ = std::max(largestPeer_, peer);
}

void TranscriptStore::clearPeer(qsizetype entry)
{
    if (entry >= firstPeered_)
        peers_.set(entry - firstPeered_, 0);
}

void TranscriptStore::erasePeers(qsizetype from, qsizetype to)
{
    if (to <= firstPeered_) {
        if (firstPeered_ != NoPeers)
            firstPeered_ -= to - from;
        return;
    }
    peers_.erase(std::max<qsizetype>(from - firstPeered_, 0), to - firstPeered_);
    firstPeered_ = std::min(firstPeered_, from);
}

void TranscriptStore::clear()
{
    writer_.discard();
    submitted_ = {};
    file_.reset();
    failing_ = false;
    failure_.reset();
    dropped_.reset();
    blocks_ = {};
    starts_ = {};
    colours_ = {};
    times_ = {};
    streams_ = {};
    streamTotals_ = {};
    firstPeered_ = NoPeers;
    peers_ = {};
    largestPeer_ = 0;
    markers_ = {};
    notes_ = {};
    unwritten_ = {};
    cached_ = {};
    total_ = 0;
    spillIndex();
}

const QByteArray* TranscriptStore::noteAt(qsizetype entry) const { return noteIn(notes_, entry); }

TranscriptStore::Block& TranscriptStore::blockFor(qint64 size)
{
    if (!blocks_.empty() && blocks_.back().capacity - blocks_.back().used >= size)
        return blocks_.back();
    const qint64 capacity = std::max(options_.blockSize, size);
    std::shared_ptr<char[]> data;
    qint64 dataCapacity = capacity;
    if (spare_ && spareCapacity_ >= capacity) {
        // Memory used before: no page of it is touched for the first time again.
        data = std::move(spare_);
        dataCapacity = spareCapacity_;
    } else {
        data.reset(new char[size_t(capacity)]);
    }
    roomForOneMore(blocks_);
    if (!blocks_.empty() && blocks_.back().used == 0)
        blocks_.pop_back();  // left empty by an append that failed
    if (!blocks_.empty())
        seal(blocks_.size() - 1);
    blocks_.push_back(Block{total_, 0, dataCapacity, -1, false, std::move(data)});
    return blocks_.back();
}

void TranscriptStore::seal(size_t index)
{
    collectWrites();
    if (!openFile()) {
        writeFailed(errno);
        keepUnwritten(index);
        return;
    }
    // Blocks the file did not take before go first, once the writer has told how its last try
    // went: the disk may have room again.
    if (submitted_.empty()) {
        for (const size_t kept : unwritten_)
            submit(kept);
        unwritten_.clear();
    }
    if (unwritten_.empty())
        submit(index);
    else
        keepUnwritten(index);
}

void TranscriptStore::submit(size_t index)
{
    const Block& block = blocks_[index];
    writer_.submit(index, block.data, block.used, file_);
    submitted_.push_back(index);
}

void TranscriptStore::collectWrites()
{
    for (const BlockWriter::Result& result : writer_.takeResults()) {
        submitted_.pop_front();  // outcomes come in the order the blocks went
        if (result.error) {
            writeFailed(result.error);
            keepUnwritten(result.block);
        } else {
            failing_ = false;
            blocks_[result.block].fileOffset = result.fileOffset;
            keepCached(result.block);
        }
    }
    trimUnwritten();  // drops that waited for an older block's outcome
}

void TranscriptStore::writeFailed(int error)
{
    if (!failing_)
        failure_ =
            QStringLiteral(
                "*** The transcript cannot keep older lines on disk in %1 (%2): the newest %3 "
                "are kept in memory, older lines are dropped")
                .arg(options_.directory, QString::fromLocal8Bit(std::strerror(error)),
                     QLocale::c().formattedDataSize(options_.memoryBound));
    failing_ = true;
}

void TranscriptStore::keepUnwritten(size_t index)
{
    // Refused blocks come back from the writer after newer ones were kept here: oldest first still.
    unwritten_.insert(std::upper_bound(unwritten_.begin(), unwritten_.end(), index), index);
    trimUnwritten();
}

void TranscriptStore::trimUnwritten()
{
    for (;;) {
        qint64 held = 0;
        for (const size_t kept : unwritten_)
            held += blocks_[kept].capacity;
        if (held <= options_.memoryBound || unwritten_.empty())
            break;
        // Blocks drop oldest first, so that what is dropped is one run of bytes with one marker:
        // while an older block is still with the writer, its outcome is waited for.
        if (!submitted_.empty() && submitted_.front() < unwritten_.front())
            break;
        dropOldestUnwritten();
    }
}

bool TranscriptStore::openFile()
{
    if (!file_)
        file_ = openTemporaryFile(options_.directory);
    return file_ != nullptr;
}

void TranscriptStore::keepCached(size_t index) const
{
    cached_.push_back(index);
    while (qsizetype(cached_.size()) > options_.cachedBlocks) {
        Block& evicted = blocks_[cached_.front()];
        cached_.pop_front();
        // Nobody else looks at it: its memory serves the next block.
        if (!spare_ && evicted.data.use_count() == 1 && evicted.capacity >= options_.blockSize) {
            spare_ = std::move(evicted.data);
            spareCapacity_ = evicted.capacity;
        }
        evicted.data.reset();
    }
}

void TranscriptStore::dropOldestUnwritten()
{
    const size_t index = unwritten_.front();
    unwritten_.pop_front();
    Block& block = blocks_[index];
    block.dropped = true;
    // Its memory serves the next block, as an evicted block's does.
    if (!spare_ && block.data.use_count() == 1 && block.capacity >= options_.blockSize) {
        spare_ = std::move(block.data);
        spareCapacity_ = block.capacity;
    }
    block.data.reset();
    const qsizetype entry = starts_.lowerBound(0, count(), block.start);
    const qsizetype to = starts_.lowerBound(entry, count(), block.start + block.used);
    if (entry == to)
        return;
    // One entry stands for all the bytes dropped in a row of blocks.
    const bool joins = index > 0 && blocks_[index - 1].dropped && isMarker(entry - 1);
    qsizetype kept = joins ? entry - 1 : entry;
    if (!joins && noteAt(kept)) {
        // A note is never dropped: the marker goes after the notes at the front.
        while (kept < to && noteAt(kept))
            ++kept;
        if (kept == to)
            return;
    }
    // Notes among the dropped entries move up behind the marker, in their order.
    std::vector<std::pair<qsizetype, QByteArray>> moved;
    const qint64 end = block.start + block.used;
    for (auto& note : notes_)
        if (note.first > kept && note.first < to)
            moved.emplace_back(note.first, std::move(note.second));
    qsizetype next = kept + 1;
    for (auto& note : moved) {
        starts_.set(next, end);
        colours_.set(next, colours_[note.first]);
        times_.set(next, times_[note.first]);
        streams_.set(next, -1);
        clearPeer(next);
        note.first = next++;
    }
    const qsizetype from = next;
    starts_.erase(from, to);
    colours_.erase(from, to);
    times_.erase(from, to);
    streams_.erase(from, to);
    erasePeers(from, to);
    std::erase_if(notes_, [&](const auto& note) { return note.first > kept && note.first < to; });
    for (auto& note : notes_)
        if (note.first >= to)
            note.first -= to - from;
    notes_.insert(std::upper_bound(notes_.begin(), notes_.end(), kept,
                                   [](qsizetype at, const auto& n) { return at < n.first; }),
                  std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    if (!joins) {
        markers_.push_back(kept);
        colours_.set(kept, DroppedColour.rgba64());
        streams_.set(kept, -1);
        clearPeer(kept);
    }
    // Two drops told as one: the entries that changed in the first moved up with the second.
    if (dropped_)
        dropped_ = Dropped{std::min(dropped_->entry, kept), dropped_->removed + (to - from),
                           std::max(from, dropped_->end - (to - from))};
    else
        dropped_ = Dropped{kept, to - from, from};
}

qsizetype TranscriptStore::blockOf(qint64 start) const { return blockIn(blocks_, start); }

bool TranscriptStore::isMarker(qsizetype entry) const { return isMarkerIn(markers_, entry); }

QByteArray TranscriptStore::markerText(qsizetype entry) const
{
    return markerTextFor(start(entry + 1) - starts_[entry]);
}

qsizetype TranscriptStore::size(qsizetype entry) const
{
    if (const QByteArray* note = notes_.empty() ? nullptr : noteAt(entry))
        return note->size();
    if (isMarker(entry))
        return markerText(entry).size();
    return start(entry + 1) - starts_[entry];
}

TranscriptStore::Data TranscriptStore::bytes(qsizetype entry) const
{
    Data data;
    if (const QByteArray* note = notes_.empty() ? nullptr : noteAt(entry)) {
        const auto text = std::make_shared<const QByteArray>(*note);
        data.view_ = *text;
        data.keep_ = text;
        return data;
    }
    if (isMarker(entry)) {
        const auto text = std::make_shared<const QByteArray>(markerText(entry));
        data.view_ = *text;
        data.keep_ = text;
        return data;
    }
    const qint64 from = starts_[entry];
    const qint64 size = start(entry + 1) - from;
    if (size == 0)
        return data;
    const qsizetype index = blockOf(from);
    Block& block = blocks_[index];
    if (!block.data) {
        if (spare_ && spareCapacity_ >= block.used) {
            block.data = std::move(spare_);
            block.capacity = spareCapacity_;
        } else {
            block.data.reset(new char[size_t(block.used)]);
            block.capacity = block.used;
        }
        readBack(file_->fd, block.data.get(), block.used, block.fileOffset);
        keepCached(size_t(index));
    }
    data.keep_ = block.data;
    data.view_ = QByteArrayView(block.data.get() + (from - block.start), size);
    return data;
}

TranscriptStore::Data TranscriptStore::text(qsizetype entry) const
{
    Data data = bytes(entry);
    const int before = carried(entry), after = carried(entry + 1);
    if (before == 0 && after == 0)
        return data;
    // The bytes carried lie beside the entry's own in its block, which is in memory now.
    data.view_ = QByteArrayView(data.view_.data() - before, data.view_.size() + before - after);
    return data;
}

qint64 TranscriptStore::bytesHeld() const
{
    qint64 held =
        qint64(blocks_.capacity() * sizeof(Block) + markers_.capacity() * sizeof(qsizetype))
        + starts_.bytesHeld() + colours_.bytesHeld() + times_.bytesHeld() + streams_.bytesHeld()
        + peers_.bytesHeld();
    for (const Block& block : blocks_)
        if (block.data)
            held += block.capacity;
    return held + (spare_ ? spareCapacity_ : 0);
}

std::optional<QString> TranscriptStore::takeWriteFailure()
{
    return std::exchange(failure_, std::nullopt);
}

std::optional<TranscriptStore::Dropped> TranscriptStore::takeDropped()
{
    return std::exchange(dropped_, std::nullopt);
}

TranscriptStore::Snapshot TranscriptStore::snapshot() const
{
    Snapshot snapshot;
    snapshot.starts_ = starts_;
    snapshot.colours_ = colours_;
    snapshot.times_ = times_;
    snapshot.firstPeered_ = firstPeered_;
    snapshot.peers_ = peers_;
    snapshot.markers_ = markers_;
    snapshot.notes_ = notes_;
    snapshot.blocks_ = blocks_;
    snapshot.file_ = file_;
    snapshot.total_ = total_;
    return snapshot;
}

QByteArrayView TranscriptStore::Snapshot::bytes(qsizetype entry)
{
    if (const QByteArray* note = noteIn(notes_, entry))
        return *note;
    if (isMarkerIn(markers_, entry)) {
        text_ = markerTextFor(start(entry + 1) - starts_[entry]);
        return text_;
    }
    const qint64 from = starts_[entry];
    const qint64 size = start(entry + 1) - from;
    if (size == 0)
        return {};
    // Entries are read in order, mostly: the block of the last one is tried first.
    const Block* last = lastBlock_ >= 0 ? &blocks_[size_t(lastBlock_)] : nullptr;
    if (!last || from < last->start || from >= last->start + last->used)
        lastBlock_ = blockIn(blocks_, from);
    const qsizetype index = lastBlock_;
    const Block& block = blocks_[size_t(index)];
    const char* data = block.data.get();
    if (!data) {
        if (readBlock_ != index) {
            if (!readBack_ || readBackSize_ < block.used) {
                readBack_.reset(new char[size_t(block.used)]);
                readBackSize_ = block.used;
            }
            readBack(file_->fd, readBack_.get(), block.used, block.fileOffset);
            readBlock_ = index;
        }
        data = readBack_.get();
    }
    return QByteArrayView(data + (from - block.start), size);
}
