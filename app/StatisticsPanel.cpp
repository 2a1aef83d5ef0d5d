// The statistics panel that View > Statistics shows under the transcript: each direction's bytes
// and chunks in the session and since start, its rate now and at its peak, the session's
// duration, a graph of the last minute's rates and, for a session mode with many peers, a table
// of each peer's figures.
#include "app/StatisticsPanel.h"

#include "app/MainWindow.h"
#include "controls/ByteUnits.h"
#include "controls/RateGraph.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A reading closer than this to the last one measures no rate: too few bytes to tell one by.
constexpr qint64 MinimumSpanMs = 250;

// The peers' table: each column's title as shown and as copied.
struct PeerColumn {
    const char* title;
    const char* copied;
};
const PeerColumn PeerColumns[] = {
    {"#", "#"},
    {"Peer", "Peer"},
    {"Received", "Received bytes"},
    {"Chunks in", "Received chunks"},
    {"Sent", "Sent bytes"},
    {"Chunks out", "Sent chunks"},
    {"In now", "In now (B/s)"},
    {"Out now", "Out now (B/s)"},
    {"In peak", "In peak (B/s)"},
    {"Out peak", "Out peak (B/s)"},
    {"Connected", "Connected (s)"},
};
constexpr int PeerColumnCount = int(std::size(PeerColumns));

qulonglong wholeRate(double bytesPerSecond) { return qulonglong(std::llround(bytesPerSecond)); }

QString seconds(qint64 milliseconds) { return QString::number(milliseconds / 1000.0, 'f', 1); }

}  // namespace

StatisticsPanel::StatisticsPanel(const TrafficCounters& counters, QWidget* parent)
    : QWidget(parent), counters_(counters), readTotal_(counters.total())
{
    setObjectName("statisticsPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(createFigures());
    graph = new RateGraph(this);
    graph->setObjectName("rateGraph");
    graph->setHues(TranscriptColour::Navy, TranscriptColour::Green);
    graph->setAccessibleName("Rates of the last minute");
    layout->addWidget(graph, 1);
    layout->addWidget(createPeerTable());

    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction("&Copy", this);
    copy->setObjectName("copyStatisticsAction");
    connect(copy, &QAction::triggered, this, &StatisticsPanel::copyFigures);
    addAction(copy);

    timer_.setObjectName("statisticsTimer");
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &StatisticsPanel::refresh);
    clock_.start();
}

QLabel* StatisticsPanel::figure(const char* name)
{
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QWidget* StatisticsPanel::createFigures()
{
    auto* figures = new QWidget(this);
    auto* grid = new QGridLayout(figures);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(1);
    sessionChunksHeader = figure("sessionChunksHeader");
    totalChunksHeader = figure("totalChunksHeader");
    const std::pair<const char*, QLabel*> headers[] = {
        {"Session", nullptr},    {"", sessionChunksHeader}, {"Total", nullptr},
        {"", totalChunksHeader}, {"Now", nullptr},          {"Peak", nullptr}};
    for (int column = 0; column < int(std::size(headers)); ++column) {
        QLabel* header = headers[column].second;
        if (!header) {
            header = new QLabel(headers[column].first, figures);
            header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        grid->addWidget(header, 0, column + 1);
    }
    // The row titles are the graph's legend, in its lines' colours.
    const auto title = [&](const QString& text, const QColor& hue, int row) {
        auto* label = new QLabel(text, figures);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, lineColour(hue, colours.color(QPalette::Window)));
        label->setPalette(colours);
        grid->addWidget(label, row, 0);
    };
    title("Received", TranscriptColour::Navy, 1);
    title("Sent", TranscriptColour::Green, 2);
    QLabel* const rows[2][6] = {
        {receivedSessionBytes = figure("receivedSessionBytes"),
         receivedSessionChunks = figure("receivedSessionChunks"),
         receivedTotalBytes = figure("receivedTotalBytes"),
         receivedTotalChunks = figure("receivedTotalChunks"),
         receivedRateNow = figure("receivedRateNow"),
         receivedRatePeak = figure("receivedRatePeak")},
        {sentSessionBytes = figure("sentSessionBytes"),
         sentSessionChunks = figure("sentSessionChunks"), sentTotalBytes = figure("sentTotalBytes"),
         sentTotalChunks = figure("sentTotalChunks"), sentRateNow = figure("sentRateNow"),
         sentRatePeak = figure("sentRatePeak")}};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 6; ++column)
            grid->addWidget(rows[row][column], row + 1, column + 1);
    }
    grid->addWidget(new QLabel("Duration", figures), 3, 0);
    sessionDuration = figure("sessionDuration");
    grid->addWidget(sessionDuration, 3, 1);
    grid->setColumnStretch(7, 1);
    showFigures();
    return figures;
}

QTableView* StatisticsPanel::createPeerTable()
{
    peerModel = new QStandardItemModel(0, PeerColumnCount, this);
    for (int column = 0; column < PeerColumnCount; ++column)
        peerModel->setHeaderData(column, Qt::Horizontal, PeerColumns[column].title);
    // Sorted by the figures, not by their texts ("900 B" before "2.00 MiB").
    peerModel->setSortRole(Qt::UserRole);
    peerTable = new QTableView(this);
    peerTable->setObjectName("peerTable");
    peerTable->setAccessibleName("Peers");
    peerTable->setModel(peerModel);
    peerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    peerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    peerTable->verticalHeader()->hide();
    peerTable->setSortingEnabled(true);
    peerTable->sortByColumn(0, Qt::AscendingOrder);
    peerTable->hide();
    return peerTable;
}

void StatisticsPanel::setPeerSource(PeerSource source)
{
    peers_ = std::move(source);
    peerTable->setVisible(bool(peers_));
    if (!peers_) {
        peerModel->setRowCount(0);
        peerRates_.clear();
    }
}

void StatisticsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    timer_.start();
}

void StatisticsPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

void StatisticsPanel::refresh()
{
    const qint64 at = clock_.elapsed();
    const qint64 span = at - readAt_;
    const TrafficCount total = counters_.total();
    if (counters_.sessions() != peakSession_) {
        peakSession_ = counters_.sessions();
        peak_ = {};
    }
    if (span >= MinimumSpanMs) {
        const TrafficCount moved = total - readTotal_;
        now_ = {moved.received.bytes * 1000.0 / double(span),
                moved.sent.bytes * 1000.0 / double(span)};
        peak_ = {std::max(peak_.received, now_.received), std::max(peak_.sent, now_.sent)};
        // The seconds the panel was hidden show the mean rate over them, so that the graph
        // keeps its minute.
        const qint64 seconds = std::clamp<qint64>((span + 500) / 1000, 1, RateGraph::Seconds);
        for (qint64 second = 0; second < seconds; ++second)
            graph->addSecond(now_.received, now_.sent);
        readAt_ = at;
        readTotal_ = total;
    }
    shownTotal_ = total;
    shownSession_ = counters_.session();
    shownDuration_ = counters_.sessionMilliseconds();
    showFigures();
    if (peers_)
        refreshPeers(span >= MinimumSpanMs ? span : 0);
}

void StatisticsPanel::showFigures()
{
    const QString chunks = counters_.datagrams() ? "Datagrams" : "Chunks";
    sessionChunksHeader->setText(chunks);
    totalChunksHeader->setText(chunks);
    const auto bytes = [](QLabel* label, quint64 count) {
        label->setText(readableBytes(double(count)));
        label->setToolTip(QString::number(count) + " bytes");
    };
    bytes(receivedSessionBytes, shownSession_.received.bytes);
    bytes(receivedTotalBytes, shownTotal_.received.bytes);
    bytes(sentSessionBytes, shownSession_.sent.bytes);
    bytes(sentTotalBytes, shownTotal_.sent.bytes);
    receivedSessionChunks->setText(QString::number(shownSession_.received.chunks));
    receivedTotalChunks->setText(QString::number(shownTotal_.received.chunks));
    sentSessionChunks->setText(QString::number(shownSession_.sent.chunks));
    sentTotalChunks->setText(QString::number(shownTotal_.sent.chunks));
    receivedRateNow->setText(readableRate(now_.received));
    receivedRatePeak->setText(readableRate(peak_.received));
    sentRateNow->setText(readableRate(now_.sent));
    sentRatePeak->setText(readableRate(peak_.sent));
    sessionDuration->setText(counters_.sessions() > 0 ? readableDuration(shownDuration_) : "-");
}

void StatisticsPanel::refreshPeers(qint64 span)
{
    const std::vector<PeerTraffic> peers = peers_();
    std::map<int, const PeerTraffic*> current;
    for (const PeerTraffic& peer : peers)
        current[peer.number] = &peer;
    // Rows of peers gone leave; the others are updated where they stand, new ones added.
    for (int row = peerModel->rowCount() - 1; row >= 0; --row) {
        const int number = peerModel->item(row, 0)->data(Qt::UserRole).toInt();
        if (!current.count(number)) {
            peerModel->removeRow(row);
            peerRates_.erase(number);
        }
    }
    for (const auto& [number, peer] : current) {
        auto [found, added] = peerRates_.try_emplace(number, PeerRates{peer->count, {}, {}});
        PeerRates& rates = found->second;
        if (!added && span > 0) {
            const TrafficCount moved = peer->count - rates.last;
            rates.now = {moved.received.bytes * 1000.0 / double(span),
                         moved.sent.bytes * 1000.0 / double(span)};
            rates.peak = {std::max(rates.peak.received, rates.now.received),
                          std::max(rates.peak.sent, rates.now.sent)};
            rates.last = peer->count;
        }
        int row = 0;
        while (row < peerModel->rowCount()
               && peerModel->item(row, 0)->data(Qt::UserRole).toInt() != number)
            ++row;
        if (row == peerModel->rowCount())
            peerModel->setRowCount(row + 1);
        showPeer(row, *peer, rates);
    }
    const QHeaderView* header = peerTable->horizontalHeader();
    peerModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

void StatisticsPanel::showPeer(int row, const PeerTraffic& peer, const PeerRates& rates)
{
    const DirectionCount& in = peer.count.received;
    const DirectionCount& out = peer.count.sent;
    const std::pair<QString, QVariant> cells[PeerColumnCount] = {
        {"#" + QString::number(peer.number), peer.number},
        {peer.endpoint, peer.endpoint},
        {readableBytes(double(in.bytes)), qulonglong(in.bytes)},
        {QString::number(in.chunks), qulonglong(in.chunks)},
        {readableBytes(double(out.bytes)), qulonglong(out.bytes)},
        {QString::number(out.chunks), qulonglong(out.chunks)},
        {readableRate(rates.now.received), wholeRate(rates.now.received)},
        {readableRate(rates.now.sent), wholeRate(rates.now.sent)},
        {readableRate(rates.peak.received), wholeRate(rates.peak.received)},
        {readableRate(rates.peak.sent), wholeRate(rates.peak.sent)},
        {readableDuration(peer.milliseconds), double(peer.milliseconds) / 1000},
    };
    for (int column = 0; column < PeerColumnCount; ++column) {
        QStandardItem* item = peerModel->item(row, column);
        if (!item) {
            item = new QStandardItem;
            item->setTextAlignment(column == 1 ? Qt::AlignLeft | Qt::AlignVCenter
                                               : Qt::AlignRight | Qt::AlignVCenter);
            peerModel->setItem(row, column, item);
        }
        item->setText(cells[column].first);
        item->setData(cells[column].second, Qt::UserRole);
    }
}

QString StatisticsPanel::figuresText() const
{
    const QString chunks = counters_.datagrams() ? "datagrams" : "chunks";
    QStringList lines;
    lines << QString("\tSession bytes\tSession %1\tTotal bytes\tTotal %1\tNow (B/s)\tPeak (B/s)")
                 .arg(chunks);
    const auto direction = [&](const char* name, const DirectionCount& session,
                               const DirectionCount& total, double now, double peak) {
        lines << QString("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                     .arg(name)
                     .arg(session.bytes)
                     .arg(session.chunks)
                     .arg(total.bytes)
                     .arg(total.chunks)
                     .arg(wholeRate(now))
                     .arg(wholeRate(peak));
    };
    direction("Received", shownSession_.received, shownTotal_.received, now_.received,
              peak_.received);
    direction("Sent", shownSession_.sent, shownTotal_.sent, now_.sent, peak_.sent);
    lines << "Duration (s)\t" + seconds(shownDuration_);
    if (peers_) {
        lines << QString();
        QStringList titles;
        for (const PeerColumn& column : PeerColumns)
            titles << column.copied;
        lines << titles.join('\t');
        for (int row = 0; row < peerModel->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < PeerColumnCount; ++column)
                cells << peerModel->item(row, column)->data(Qt::UserRole).toString();
            lines << cells.join('\t');
        }
    }
    return lines.join('\n') + '\n';
}

void StatisticsPanel::copyFigures() { QApplication::clipboard()->setText(figuresText()); }
