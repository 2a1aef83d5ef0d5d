// The services dialog: the window and its anchoring, the pick, and the search steps.
#include "dialogs/ServicesDialog.h"

#include "dialogs/DesignFonts.h"
#include "dialogs/FindDialog.h"
#include "dialogs/ListRowDelegate.h"
#include "platform/ui/Ui.h"
#include "resources/ServicesList.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

QString PickedPort;
int SearchPosition = 0;

namespace {

constexpr QSize OuterSize(861, 512);
constexpr QSize ClientSize(853, 466);
constexpr QSize OuterMinimum(250, 450);
// The controls' places at the initial client size; the group box holds the list.
constexpr QRect GroupBoxPlace(8, 16, 841, 403);
constexpr QRect ListPlace(8, 18, 825, 377);
constexpr QRect ButtonPlace(381, 429, 83, 25);
constexpr int RowHeight = 15;
// The pick window: columns 16 to 21 of a row, counted from 1.
constexpr int PickColumn = 16;
constexpr int PickWidth = 6;

// The number at the start of a pick window: leading blanks and one sign are skipped, then the
// decimal digits up to the first other character are read; no digits read as 0.
int NumberIn(const QString& window)
{
    qsizetype at = 0;
    while (at < window.size() && window[at] == ' ')
        ++at;
    if (at < window.size() && (window[at] == '+' || window[at] == '-'))
        ++at;
    int value = 0;
    for (; at < window.size() && window[at] >= '0' && window[at] <= '9'; ++at)
        value = value * 10 + window[at].digitValue();
    return value;
}

}  // namespace

TForm5::TForm5(QWidget* parent)
    : QDialog(parent), MainMenu1(new QMenuBar(this)), Search1(MainMenu1->addAction("&Search")),
      Client(new QWidget(this)), GroupBox1(new QGroupBox(" Double click to select... ", Client)),
      ListBox1(new QListWidget(GroupBox1)), BitBtn1(new QPushButton("&OK", Client)), FindDialog1(new FindDialog(this))
{
    setWindowTitle("Services help");
    setFont(DesignFont("Tahoma", 9));
    CreateControls();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(Client);
    Client->installEventFilter(this);

    const int menuHeight = MainMenu1->sizeHint().height();
    const QSize frame = OuterSize - ClientSize;
    resize(ClientSize + QSize(0, menuHeight));
    setMinimumSize(OuterMinimum - frame + QSize(0, menuHeight));
    Client->resize(ClientSize);
    PlaceControls();

    connect(Search1, &QAction::triggered, this, &TForm5::Search1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm5::BitBtn1Click);
    connect(FindDialog1, &FindDialog::Find, this, &TForm5::FindDialog1Find);
}

void TForm5::CreateControls()
{
    MainMenu1->setObjectName("MainMenu1");
    // The menu bar keeps the desktop's menu font, not the window's.
    QFont menuFont = QApplication::font(MainMenu1);
    menuFont.setResolveMask(QFont::AllPropertiesResolved);
    MainMenu1->setFont(menuFont);
    Search1->setObjectName("Search1");
    Client->setObjectName("Client");
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setFont(DesignFont("MS Sans Serif", 9));

    ListBox1->setObjectName("ListBox1");
    // Fixedsys comes in one size, with 8 x 15 pixel cells; 12 pixels fits the 15-pixel rows.
    ListBox1->setFont(DesignFont("Fixedsys", 12));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new ListRowDelegate(RowHeight, ListBox1));
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListBox1->setTextElideMode(Qt::ElideNone);
    ListBox1->addItems(services::ServicesList());
    ListBox1->installEventFilter(this);
    ListBox1->viewport()->installEventFilter(this);

    FindDialog1->setObjectName("FindDialog1");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setFont(DesignFont("MS Sans Serif", 11, true));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setDefault(true);
    // The list is first in the tab order and has the focus at the first showing.
    setTabOrder(ListBox1, BitBtn1);
    ListBox1->setFocus();
}

// The controls' anchoring: the group box and the list follow all four sides; the button keeps its
// distance to the bottom and its centre at the same proportion of the width.
void TForm5::PlaceControls()
{
    const QSize grown = Client->size() - ClientSize;
    GroupBox1->setGeometry(GroupBoxPlace.adjusted(0, 0, grown.width(), grown.height()));
    ListBox1->setGeometry(ListPlace.adjusted(0, 0, grown.width(), grown.height()));
    const double centre = (ButtonPlace.left() + ButtonPlace.width() / 2.0) / ClientSize.width();
    QRect button = ButtonPlace.translated(0, grown.height());
    button.moveLeft(qRound(Client->width() * centre - ButtonPlace.width() / 2.0));
    BitBtn1->setGeometry(button);
}

int TForm5::ShowModal() { return exec(); }

void TForm5::ListBox1DblClick()
{
    Pick();
    close();
}

void TForm5::ListBox1KeyPress(int key)
{
    if (key == 27)
        close();
    if (key == 13) {
        Pick();
        close();
    }
}

void TForm5::BitBtn1Click()
{
    Pick();
    close();
}

void TForm5::Search1Click()
{
    SearchPosition = 1;
    FindDialog1->show();
    FindDialog1->raise();
    FindDialog1->activateWindow();
}

// One Find Next: from SearchPosition down to the last row, case-sensitive, by substring. Passing
// the last row without a hit reports it and starts the next step over at row 1.
void TForm5::FindDialog1Find()
{
    const int count = ListBox1->count();
    const QString text = FindDialog1->FindText();
    if (SearchPosition > count - 1)
        return;
    for (int i = SearchPosition; i <= count - 1; ++i) {
        if (!text.isEmpty() && ListBox1->item(i)->text().contains(text, Qt::CaseSensitive)) {
            ListBox1->setCurrentRow(i);
            ListBox1->scrollToItem(ListBox1->item(i));
            if (i < count - 1)
                SearchPosition = i + 1;
            return;
        }
        if (i == count - 1) {
            ui::MessageBox("Search Completed!", "Find", ui::Icon::Warning, ui::Buttons::Ok);
            SearchPosition = 1;
        }
    }
}

// The selected row's port: row 0 and no selection leave PickedPort as it is.
void TForm5::Pick()
{
    const int count = ListBox1->count();
    int i = 0;
    while (i < count && !ListBox1->item(i)->isSelected())
        ++i;
    if (i >= 1 && i <= count - 1)
        PickedPort = QString::number(NumberIn(ListBox1->item(i)->text().mid(PickColumn - 1, PickWidth)));
}

bool TForm5::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Client && event->type() == QEvent::Resize)
        PlaceControls();
    if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ListBox1DblClick();
        return true;
    }
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            ListBox1KeyPress(key == Qt::Key_Escape ? 27 : 13);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Esc closes the dialog only from the list; Enter still reaches the default button.
void TForm5::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void TForm5::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* display = screen())
        move(display->availableGeometry().center() - frameGeometry().center() + pos());
}

// The find dialog searches this window's list, so it does not outlast it.
void TForm5::hideEvent(QHideEvent* event)
{
    FindDialog1->hide();
    QDialog::hideEvent(event);
}
