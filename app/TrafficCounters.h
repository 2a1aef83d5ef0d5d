// Bytes and chunks that went each way: plain counters the data path adds to where the bytes pass,
// read by the statistics panel once a second while it shows.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <QtGlobal>

struct DirectionCount {
    quint64 bytes = 0;
    quint64 chunks = 0;  // one per receive or send; datagrams over UDP

    void add(qsizetype count)
    {
        bytes += quint64(count);
        ++chunks;
    }

    DirectionCount operator-(const DirectionCount& earlier) const
    {
        return {bytes - earlier.bytes, chunks - earlier.chunks};
    }
};

struct TrafficCount {
    DirectionCount received;
    DirectionCount sent;

    TrafficCount operator-(const TrafficCount& earlier) const
    {
        return {received - earlier.received, sent - earlier.sent};
    }
};

class TrafficCounters {
public:
    void received(qsizetype bytes) { total_.received.add(bytes); }
    void sent(qsizetype bytes) { total_.sent.add(bytes); }

    // A session opened: its counts start from here, and its clock. `datagrams`: its chunks are
    // datagrams.
    void beginSession(bool datagrams);
    // The session closed: its counts and its duration stay as they are until the next one.
    void endSession();

    // Since the program started.
    const TrafficCount& total() const { return total_; }
    // The session open now, or else the last one.
    TrafficCount session() const;
    // How long the session has been open, or the last one was; 0 before the first.
    qint64 sessionMilliseconds() const;
    // Sessions begun since the program started.
    int sessions() const { return sessions_; }
    bool datagrams() const { return datagrams_; }

private:
    TrafficCount total_;
    TrafficCount sessionStart_;
    TrafficCount sessionEnd_;
    bool open_ = false;
    bool datagrams_ = false;
    int sessions_ = 0;
    QElapsedTimer sessionClock_;
    qint64 lastDuration_ = 0;
};

// One peer's traffic, for a session mode with many peers at once: its number (#1, #2, ...), its
// endpoint, its connection's counts and how long it has been connected.
struct PeerTraffic {
    int number = 0;
    QString endpoint;
    TrafficCount count;
    qint64 milliseconds = 0;
};
