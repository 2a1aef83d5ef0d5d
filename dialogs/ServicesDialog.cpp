// The services dialog: the window and its anchoring, the pick, and the search steps.
#include "dialogs/ServicesDialog.h"
#include "controls/AccessibleNames.h"

#include "controls/DesignFonts.h"
#include "dialogs/FindDialog.h"
#include "dialogs/ListRowDelegate.h"
#include "dialogs/OkButtonIcon.h"
#include "dialogs/ServicePick.h"
#include "platform/ui/Ui.h"
#include "resources/ServicesList.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

QString pickedPort;
int searchPosition = 0;

namespace {

constexpr QSize OuterSize(861, 512);
constexpr QSize ClientSize(853, 466);
constexpr QSize OuterMinimum(250, 450);
// The controls' places at the initial client size; the group box holds the list.
constexpr QRect GroupBoxPlace(8, 16, 841, 403);
constexpr QRect ListPlace(8, 18, 825, 377);
constexpr QRect ButtonPlace(381, 429, 83, 25);
constexpr int RowHeight = 15;

}  // namespace

ServicesDialog::ServicesDialog(QWidget* parent)
    : QDialog(parent),
      menu(new QMenuBar(this)),
      searchAction(menu->addAction("&Search")),
      client(new QWidget(this)),
      servicesBox(new QGroupBox(" Double click to select... ", client)),
      serviceList(new QListWidget(servicesBox)),
      okButton(new QPushButton("&OK", client)),
      findDialog(new FindDialog(this))
{
    setWindowTitle("Services help");
    setFont(designFont("Tahoma", 9));
    createControls();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu);
    layout->addWidget(client);
    client->installEventFilter(this);

    const int menuHeight = menu->sizeHint().height();
    const QSize frame = OuterSize - ClientSize;
    resize(ClientSize + QSize(0, menuHeight));
    setMinimumSize(OuterMinimum - frame + QSize(0, menuHeight));
    client->resize(ClientSize);
    placeControls();

    connect(searchAction, &QAction::triggered, this, &ServicesDialog::openSearch);
    connect(okButton, &QPushButton::clicked, this, &ServicesDialog::acceptPick);
    connect(findDialog, &FindDialog::find, this, &ServicesDialog::findNext);
}

void ServicesDialog::createControls()
{
    menu->setObjectName("menu");
    // The menu bar keeps the desktop's menu font, not the window's.
    QFont menuFont = QApplication::font(menu);
    menuFont.setResolveMask(QFont::AllPropertiesResolved);
    menu->setFont(menuFont);
    searchAction->setObjectName("searchAction");
    client->setObjectName("client");
    servicesBox->setObjectName("servicesBox");
    servicesBox->setFont(designFont("MS Sans Serif", 9));

    serviceList->setObjectName("serviceList");
    // Fixedsys comes in one size, with 8 x 15 pixel cells; 12 pixels fits the 15-pixel rows.
    serviceList->setFont(designFont("Fixedsys", 12));
    serviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    serviceList->setUniformItemSizes(true);
    serviceList->setItemDelegate(new ListRowDelegate(RowHeight, serviceList));
    serviceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    serviceList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    serviceList->setTextElideMode(Qt::ElideNone);
    serviceList->addItems(services::servicesList());
    serviceList->installEventFilter(this);
    serviceList->viewport()->installEventFilter(this);

    findDialog->setObjectName("findDialog");
    okButton->setObjectName("okButton");
    serviceList->setAccessibleName("TCP services");
    menu->setAccessibleName("Menu bar");
    client->setAccessibleName("Services");
    nameControlsFromCaptions(this);
    okButton->setFont(designFont("MS Sans Serif", 11, true));
    okButton->setIcon(okButtonIcon());
    okButton->setDefault(true);
    // The list is first in the tab order and has the focus at the first showing.
    setTabOrder(serviceList, okButton);
    serviceList->setFocus();
}

// The controls' anchoring: the group box and the list follow all four sides; the button keeps its
// distance to the bottom and its centre at the same proportion of the width.
void ServicesDialog::placeControls()
{
    const QSize grown = client->size() - ClientSize;
    servicesBox->setGeometry(GroupBoxPlace.adjusted(0, 0, grown.width(), grown.height()));
    serviceList->setGeometry(ListPlace.adjusted(0, 0, grown.width(), grown.height()));
    const double centre = (ButtonPlace.left() + ButtonPlace.width() / 2.0) / ClientSize.width();
    QRect button = ButtonPlace.translated(0, grown.height());
    button.moveLeft(qRound(client->width() * centre - ButtonPlace.width() / 2.0));
    okButton->setGeometry(button);
}

int ServicesDialog::showModal() { return exec(); }

void ServicesDialog::serviceListDoubleClicked()
{
    pick();
    close();
}

void ServicesDialog::serviceListKeyPress(int key)
{
    if (key == 27)
        close();
    if (key == 13) {
        pick();
        close();
    }
}

void ServicesDialog::acceptPick()
{
    pick();
    close();
}

void ServicesDialog::openSearch()
{
    searchPosition = 1;
    findDialog->show();
    findDialog->raise();
    findDialog->activateWindow();
}

// One find Next: from searchPosition down to the last row, case-sensitive, by substring. Passing
// the last row without a hit reports it and starts the next step over at row 1.
void ServicesDialog::findNext()
{
    const int count = serviceList->count();
    const QString text = findDialog->findText();
    if (searchPosition > count - 1)
        return;
    for (int i = searchPosition; i <= count - 1; ++i) {
        if (!text.isEmpty() && serviceList->item(i)->text().contains(text, Qt::CaseSensitive)) {
            serviceList->setCurrentRow(i);
            serviceList->scrollToItem(serviceList->item(i));
            if (i < count - 1)
                searchPosition = i + 1;
            return;
        }
        if (i == count - 1) {
            ui::messageBox("Search Completed!", "Find", ui::Icon::Warning, ui::Buttons::Ok);
            // The box handed the activation back to this window; the find dialog takes it again,
            // so the next Enter is its Find Next and not a pick in the list.
            if (findDialog->isVisible()) {
                findDialog->raise();
                findDialog->activateWindow();
            }
            searchPosition = 1;
        }
    }
}

// The selected row's port: row 0 and no selection leave pickedPort as it is.
void ServicesDialog::pick()
{
    const int count = serviceList->count();
    int i = 0;
    while (i < count && !serviceList->item(i)->isSelected())
        ++i;
    if (i >= 1 && i <= count - 1)
        pickedPort = QString::number(portInServiceRow(serviceList->item(i)->text()));
}

bool ServicesDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client && event->type() == QEvent::Resize)
        placeControls();
    if (watched == serviceList->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        serviceListDoubleClicked();
        return true;
    }
    if (watched == serviceList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            serviceListKeyPress(key == Qt::Key_Escape ? 27 : 13);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Esc closes the dialog only from the list; Enter still reaches the default button.
void ServicesDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void ServicesDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* display = screen())
        move(display->availableGeometry().center() - frameGeometry().center() + pos());
}

// The find dialog searches this window's list, so it does not outlast it.
void ServicesDialog::hideEvent(QHideEvent* event)
{
    findDialog->hide();
    QDialog::hideEvent(event);
}
