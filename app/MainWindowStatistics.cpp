// The main window's statistics panel: the dock under the transcript that View > Statistics shows.
#include "app/MainWindow.h"

#include "app/StatisticsPanel.h"

#include <QAction>
#include <QDockWidget>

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
    statisticsDock->setFixedHeight(statisticsDock->sizeHint().height());
    addDockWidget(Qt::BottomDockWidgetArea, statisticsDock);
    statisticsDock->hide();
    connect(statisticsDock, &QDockWidget::visibilityChanged, this, [this](bool) {
        // Closed by its own button: the View menu's tick follows.
        if (statisticsDock->isHidden() && statisticsAction->isChecked())
            statisticsAction->setChecked(false);
    });
}
