// The statistics panel that View > Statistics shows under the transcript: each direction's bytes
// and chunks in the session and since start, its rate now and at its peak, the session's
// duration, a graph of the last minute's rates and, for a session mode with many peers, a table
// of each peer's figures.
#pragma once

#include "app/TrafficCounters.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QStandardItemModel;
class QTableView;
class RateGraph;

class StatisticsPanel : public QWidget {
    Q_OBJECT

public:
    using PeerSource = std::function<std::vector<PeerTraffic>()>;

    // Reads `counters`, which must outlive the panel.
    explicit StatisticsPanel(const TrafficCounters& counters, QWidget* parent = nullptr);

    // The peers of a session mode with many at once; their table shows while a source is set.
    void setPeerSource(PeerSource source);
    bool showsPeers() const { return bool(peers_); }
    // Reads the counters and shows them; the panel's timer does so each second while it shows.
    // The rates are those since the last reading that was at least a quarter of a second ago.
    void refresh();
    // What the panel shows, as tab-separated text with exact figures (bytes, B/s, seconds): a
    // header and a row per direction, the session's duration, then the peers' table as sorted.
    QString figuresText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Rates {
        double received = 0;
        double sent = 0;
    };
    struct PeerRates {
        TrafficCount last;
        Rates now;
        Rates peak;
    };

    QWidget* createFigures();
    QTableView* createPeerTable();
    QLabel* figure(const char* name);
    void showFigures();
    void refreshPeers(qint64 span);
    void showPeer(int row, const PeerTraffic& peer, const PeerRates& rates);
    void copyFigures();

    const TrafficCounters& counters_;
    PeerSource peers_;
    QTimer timer_{this};  // a child, so that tests find it by name
    QElapsedTimer clock_;

    // The last reading: when, the totals then, and what it measured.
    qint64 readAt_ = 0;
    TrafficCount readTotal_;
    TrafficCount shownTotal_;
    TrafficCount shownSession_;
    qint64 shownDuration_ = 0;
    Rates now_;
    Rates peak_;
    int peakSession_ = 0;  // the session the peaks are of
    std::map<int, PeerRates> peerRates_;

    QLabel* sessionChunksHeader = nullptr;
    QLabel* totalChunksHeader = nullptr;
    QLabel* receivedSessionBytes = nullptr;
    QLabel* receivedSessionChunks = nullptr;
    QLabel* receivedTotalBytes = nullptr;
    QLabel* receivedTotalChunks = nullptr;
    QLabel* receivedRateNow = nullptr;
    QLabel* receivedRatePeak = nullptr;
    QLabel* sentSessionBytes = nullptr;
    QLabel* sentSessionChunks = nullptr;
    QLabel* sentTotalBytes = nullptr;
    QLabel* sentTotalChunks = nullptr;
    QLabel* sentRateNow = nullptr;
    QLabel* sentRatePeak = nullptr;
    QLabel* sessionDuration = nullptr;
    RateGraph* graph = nullptr;
    QTableView* peerTable = nullptr;
    QStandardItemModel* peerModel = nullptr;
};
