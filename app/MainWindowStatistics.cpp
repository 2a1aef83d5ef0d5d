// The main window's statistics panel: the dock under the transcript that View > Statistics shows.
#include "app/MainWindow.h"

#include "app/PeerSessions.h"
#include "app/StatisticsPanel.h"

#include <QAction>
#include <QDockWidget>
#include <QLayout>

// Made when first shown: a start with the panel hidden pays nothing for it (2 ms otherwise).
void MainWindow::showStatisticsDock(bool shown)
{
    if (shown && !statisticsDock)
        createStatisticsDock();
    if (statisticsDock)
        showDock(statisticsDock, shown, statisticsDockGrowth_);
}

void MainWindow::createStatisticsDock()
{
    statisticsPanel = new StatisticsPanel(traffic_, this);
    statisticsDock = new QDockWidget("Statistics", this);
    statisticsDock->setObjectName("statisticsDock");
    statisticsDock->setWidget(statisticsPanel);
    statisticsDock->setFeatures(QDockWidget::DockWidgetClosable);
    statisticsDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    if (state_ == SessionState::Serving)
        statisticsPanel->setPeerSource([this] { return peerTraffic(); });
    statisticsDock->setFixedHeight(statisticsDock->sizeHint().height());
    addDockWidget(Qt::BottomDockWidgetArea, statisticsDock);
    statisticsDock->hide();
    connect(statisticsDock, &QDockWidget::visibilityChanged, this, [this](bool) {
        // Closed by its own button: the View menu's tick follows.
        if (statisticsDock->isHidden() && statisticsAction->isChecked())
            statisticsAction->setChecked(false);
    });
}

// A listener that keeps listening shows its peers' table; the dock takes the table's height, the
// window growing or shrinking by it as when the dock shows or hides.
void MainWindow::showPeerStatistics(bool peers)
{
    if (!statisticsPanel || peers == statisticsPanel->showsPeers())
        return;
    const bool shown = !statisticsDock->isHidden();
    if (shown)
        showDock(statisticsDock, false, statisticsDockGrowth_);
    statisticsPanel->setPeerSource(
        peers ? StatisticsPanel::PeerSource([this] { return peerTraffic(); })
              : StatisticsPanel::PeerSource());
    // Its height is fixed, and bounds its own size hint: freed first. Hidden, its layout has not
    // heard of the table's change yet.
    statisticsDock->setMinimumHeight(0);
    statisticsDock->setMaximumHeight(QWIDGETSIZE_MAX);
    statisticsPanel->layout()->invalidate();
    statisticsPanel->layout()->activate();
    statisticsDock->layout()->invalidate();
    statisticsDock->layout()->activate();
    statisticsDock->setFixedHeight(statisticsDock->sizeHint().height());
    if (shown)
        showDock(statisticsDock, true, statisticsDockGrowth_);
}

std::vector<PeerTraffic> MainWindow::peerTraffic()
{
    std::vector<PeerTraffic> rows;
    for (const quint32 number : peers_.openNumbers()) {
        const PeerSessions::Peer* peer = peers_.find(number);
        rows.push_back({int(number), peer->remote.text(), peer->traffic, peer->opened.elapsed()});
    }
    return rows;
}
