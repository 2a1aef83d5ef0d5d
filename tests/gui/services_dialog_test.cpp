// The services dialog: picking a port by each route, closing without a pick, the search steps, the
// layout.
#include "controls/DesignFonts.h"
#include "dialogs/FindDialog.h"
#include "dialogs/ServicesDialog.h"
#include "resources/ServicesList.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingUi.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << "," << rect.y() << " " << rect.width() << " x " << rect.height();
}

namespace {

// The dialog's controls by their object names.
QMenuBar* MenuBar(const ServicesDialog& d) { return control<QMenuBar>(&d, "menu"); }
QAction* SearchAction(const ServicesDialog& d) { return control<QAction>(&d, "searchAction"); }
QWidget* ClientArea(const ServicesDialog& d) { return control<QWidget>(&d, "client"); }
QGroupBox* ServicesBox(const ServicesDialog& d) { return control<QGroupBox>(&d, "servicesBox"); }
QListWidget* ServiceList(const ServicesDialog& d)
{
    return control<QListWidget>(&d, "serviceList");
}
QPushButton* OkButton(const ServicesDialog& d) { return control<QPushButton>(&d, "okButton"); }
FindDialog* FindDialogOf(const ServicesDialog& d) { return control<FindDialog>(&d, "findDialog"); }

// What pickedPort holds before each case, so that "unchanged" can be told from "0" and "".
const QString Earlier = "4242";

class ServicesDialogTest : public testing::Test {
protected:
    void SetUp() override { pickedPort = Earlier; }

    void ShowDialog()
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Lets the list lay out its rows, which it does on the first pass of the event loop.
        QCoreApplication::processEvents();
    }

    // Selects a row as a click would; -1 leaves no row selected.
    void Select(int row)
    {
        ServiceList(form)->clearSelection();
        ServiceList(form)->setCurrentRow(row);
    }

    RecordingUi ui;
    ServicesDialog form;
};

TEST_F(ServicesDialogTest, PickTakesThePortFromColumnsSixteenToTwentyOne)
{
    const struct {
        int row;             // -1: nothing selected
        const char* picked;  // nullptr: pickedPort keeps its value
    } cases[] = {
        {-1, nullptr},  // no selection
        {0, nullptr},   // "# /etc/services:" is never picked
        {3, "0"},       // a comment row
        {10, "0"},      // the empty row
        {31, "0"},      // a comment row shorter than 16 characters
        {11, "1"},      {12, "7"},    {14, "9"},
        {53, "80"},     {68, "106"},                   // the commented-out "#3com-tsmux" entry
        {72, "109"},    {132, "0"},                    // ldap: the port starts before the window
        {133, "0"},     {144, "612"}, {227, "751"},    // a 15-character name
        {247, "1"},     {257, "465"}, {296, "10080"},  // five-digit ports are taken whole
        {313, "60179"},                                // the last row
    };
    for (const auto& pick : cases) {
        SCOPED_TRACE("row " + std::to_string(pick.row));
        pickedPort = Earlier;
        ShowDialog();
        Select(pick.row);
        OkButton(form)->click();
        EXPECT_EQ(pickedPort, pick.picked ? QString(pick.picked) : Earlier);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ServicesDialogTest, EveryPickRouteTakesThePortAndCloses)
{
    const struct {
        const char* route;
        std::function<void(ServicesDialog&)> act;
    } routes[] = {
        {"OK button", [](ServicesDialog& f) { QTest::mouseClick(OkButton(f), Qt::LeftButton); }},
        {"Enter in the list",
         [](ServicesDialog& f) { QTest::keyClick(ServiceList(f), Qt::Key_Return); }},
        {"keypad Enter in the list",
         [](ServicesDialog& f) {
             QTest::keyClick(ServiceList(f), Qt::Key_Enter, Qt::KeypadModifier);
         }},
        {"Enter on the OK button",
         [](ServicesDialog& f) { QTest::keyClick(OkButton(f), Qt::Key_Return); }},
        {"Space on the OK button",
         [](ServicesDialog& f) { QTest::keyClick(OkButton(f), Qt::Key_Space); }},
        {"double-click on the row",
         [](ServicesDialog& f) {
             QListWidgetItem* row = ServiceList(f)->item(53);
             ServiceList(f)->scrollToItem(row);
             // The first click of a double-click selects the row; the second reports the
             // double-click.
             const QPoint at = ServiceList(f)->visualItemRect(row).center();
             QTest::mouseClick(ServiceList(f)->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(ServiceList(f)->viewport(), Qt::LeftButton, {}, at);
         }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        pickedPort = Earlier;
        ShowDialog();
        Select(-1);
        if (QString(route.route) != "double-click on the row")
            Select(53);
        route.act(form);
        EXPECT_EQ(pickedPort, "80");
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ServicesDialogTest, ClosingWithoutAPick)
{
    const struct {
        const char* how;
        std::function<void(ServicesDialog&)> act;
        bool closes;
    } cases[] = {
        {"Esc in the list",
         [](ServicesDialog& f) { QTest::keyClick(ServiceList(f), Qt::Key_Escape); }, true},
        {"the close box", [](ServicesDialog& f) { f.close(); }, true},
        {"Esc on the OK button",
         [](ServicesDialog& f) { QTest::keyClick(OkButton(f), Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ShowDialog();
        Select(53);
        c.act(form);
        EXPECT_EQ(pickedPort, Earlier);
        EXPECT_EQ(form.isVisible(), !c.closes);
        form.hide();
    }
}

TEST_F(ServicesDialogTest, ShowModalReturnsAfterAPick)
{
    pickedPort = QString();
    QTimer::singleShot(0, &form, [this] {
        Select(296);
        OkButton(form)->click();
    });
    form.showModal();
    EXPECT_EQ(pickedPort, "10080");
    // The selection stays for the next showing.
    EXPECT_EQ(ServiceList(form)->currentRow(), 296);
}

TEST_F(ServicesDialogTest, FirstShowingWithoutSelectionLeavesTheEmptyPick)
{
    pickedPort = QString();
    ShowDialog();
    EXPECT_EQ(form.focusWidget(), ServiceList(form));
    EXPECT_TRUE(ServiceList(form)->selectedItems().isEmpty());
    OkButton(form)->click();
    EXPECT_TRUE(pickedPort.isEmpty());
}

// One find Next: either the row it selects and where the next step starts, or the end-of-list box.
constexpr int Completed = -1;
struct Step {
    int selected;
    int nextPosition;
};

TEST_F(ServicesDialogTest, SearchSteps)
{
    const struct {
        const char* text;
        std::vector<Step> steps;
    } searches[] = {
        {"smtp", {{32, 33}, {257, 258}, {Completed, 1}, {32, 33}}},
        {"SMTP", {{257, 258}, {Completed, 1}, {257, 258}, {Completed, 1}}},
        {"Ifmail", {{310, 311}, {311, 312}, {312, 313}, {313, 313}, {313, 313}, {313, 313}}},
        {"/etc/services", {{Completed, 1}, {Completed, 1}}},
        {"ldap", {{132, 133}, {133, 134}, {261, 262}, {Completed, 1}}},
    };
    for (const auto& search : searches) {
        SCOPED_TRACE(search.text);
        ShowDialog();
        Select(-1);
        SearchAction(form)->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FindDialogOf(form)));
        EXPECT_EQ(searchPosition, 1);
        FindDialogOf(form)->setFindText(search.text);
        for (size_t i = 0; i < search.steps.size(); ++i) {
            SCOPED_TRACE("Find Next #" + std::to_string(i + 1));
            const Step& step = search.steps[i];
            const int shownBefore = int(ui.boxes.size());
            const int rowBefore = ServiceList(form)->currentRow();
            QTest::mouseClick(control<QPushButton>(FindDialogOf(form), "findNextButton"),
                              Qt::LeftButton);
            if (step.selected == Completed) {
                ASSERT_EQ(ui.boxes.size(), shownBefore + 1);
                EXPECT_EQ(ui.boxes.back().text, "Search Completed!");
                EXPECT_EQ(ui.boxes.back().caption, "Find");
                EXPECT_EQ(ui.boxes.back().icon, ui::Icon::Warning);
                EXPECT_EQ(ui.boxes.back().buttons, ui::Buttons::Ok);
                EXPECT_EQ(ServiceList(form)->currentRow(), rowBefore);
            } else {
                EXPECT_EQ(ui.boxes.size(), shownBefore);
                EXPECT_EQ(ServiceList(form)->currentRow(), step.selected);
                ASSERT_NE(ServiceList(form)->currentItem(), nullptr);
                EXPECT_TRUE(ServiceList(form)->currentItem()->isSelected());
            }
            EXPECT_EQ(searchPosition, step.nextPosition);
        }
        FindDialogOf(form)->hide();
    }
}

// A box takes the activation, and when it closes the services window has it back with the focus
// in the list. After "Search Completed!" the find dialog is active again: Enter is Find Next.
TEST_F(ServicesDialogTest, AfterSearchCompletedTheFindDialogHasTheFocusAgain)
{
    ShowDialog();
    SearchAction(form)->trigger();
    FindDialog* find = FindDialogOf(form);
    // A modeless dialog counts as active with its parent; the window that has the keys is asked.
    const auto findIsActive = [find] {
        return QTest::qWaitFor([find] { return QApplication::activeWindow() == find; });
    };
    ASSERT_TRUE(findIsActive());
    find->setFindText("/etc/services");  // only row 0 holds it: every step ends the list
    ui.duringBox = [this](const ui::MessageBoxRequest&) {
        QApplication::setActiveWindow(&form);
        ServiceList(form)->setFocus();
    };
    Select(32);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(findIsActive());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), find);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(ui.boxes.size(), 2) << "the second Enter searched again";
    EXPECT_TRUE(form.isVisible()) << "and picked nothing";
    EXPECT_EQ(pickedPort, Earlier);
    find->hide();
}

TEST_F(ServicesDialogTest, SearchCommandStartsOverAtRowOne)
{
    ShowDialog();
    SearchAction(form)->trigger();
    FindDialogOf(form)->setFindText("smtp");
    control<QPushButton>(FindDialogOf(form), "findNextButton")->click();
    control<QPushButton>(FindDialogOf(form), "findNextButton")->click();
    ASSERT_EQ(ServiceList(form)->currentRow(), 257);
    SearchAction(form)->trigger();
    EXPECT_EQ(searchPosition, 1);
    control<QPushButton>(FindDialogOf(form), "findNextButton")->click();
    EXPECT_EQ(ServiceList(form)->currentRow(), 32);
    // Closing the find dialog leaves the position where the last step put it.
    FindDialogOf(form)->close();
    EXPECT_EQ(searchPosition, 33);
}

TEST_F(ServicesDialogTest, EmptyFindTextMatchesNoRow)
{
    ShowDialog();
    SearchAction(form)->trigger();
    EXPECT_FALSE(control<QPushButton>(FindDialogOf(form), "findNextButton")->isEnabled());
    // The button cannot be pressed; the find dialog's request is the only way in.
    emit FindDialogOf(form)->find();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes.back().text, "Search Completed!");
    FindDialogOf(form)->setFindText("x");
    EXPECT_TRUE(control<QPushButton>(FindDialogOf(form), "findNextButton")->isEnabled());
}

TEST_F(ServicesDialogTest, FindDialogClosesWithTheServicesDialog)
{
    ShowDialog();
    SearchAction(form)->trigger();
    FindDialogOf(form)->setFindText("echo");
    form.close();
    EXPECT_FALSE(FindDialogOf(form)->isVisible());
    EXPECT_EQ(FindDialogOf(form)->findText(), "echo");
}

// Shown, the list holds every service, the window and its group box have their design fonts,
// and the menu bar keeps the desktop's menu font.
TEST_F(ServicesDialogTest, FirstShowingFillsTheListAndSetsTheFonts)
{
    ShowDialog();
    const auto* rows = form.findChild<QListWidget*>("serviceList");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->count(), services::servicesList().size());
    const QFont title = designFont("MS Sans Serif", 9);
    EXPECT_EQ(ServicesBox(form)->font().family(), title.family());
    EXPECT_EQ(ServicesBox(form)->font().pixelSize(), 9);
    EXPECT_EQ(form.font().pixelSize(), 9);
    // The menu bar keeps the desktop's menu font.
    EXPECT_EQ(MenuBar(form)->font().pixelSize(), QApplication::font(MenuBar(form)).pixelSize());
}

TEST_F(ServicesDialogTest, WindowAndList)
{
    EXPECT_EQ(form.windowTitle(), "Services help");
    EXPECT_EQ(ServicesBox(form)->title(), " Double click to select... ");
    EXPECT_EQ(OkButton(form)->text(), "&OK");
    EXPECT_TRUE(OkButton(form)->isDefault());
    EXPECT_FALSE(OkButton(form)->icon().isNull());
    // Search is a command on the bar itself, with no menu under it.
    ASSERT_EQ(MenuBar(form)->actions(), QList<QAction*>{SearchAction(form)});
    EXPECT_EQ(SearchAction(form)->text(), "&Search");
    EXPECT_EQ(SearchAction(form)->menu(), nullptr);

    QStringList items;
    for (int i = 0; i < ServiceList(form)->count(); ++i)
        items << ServiceList(form)->item(i)->text();
    EXPECT_EQ(items, services::servicesList());
    EXPECT_EQ(ServiceList(form)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(QFontInfo(ServiceList(form)->font()).fixedPitch());
    EXPECT_EQ(ServiceList(form)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    ShowDialog();
    EXPECT_EQ(ServiceList(form)->visualItemRect(ServiceList(form)->item(0)).height(), 15);
    EXPECT_EQ(ServiceList(form)->visualItemRect(ServiceList(form)->item(1)).top(), 15);
}

TEST_F(ServicesDialogTest, ControlsFollowTheirAnchors)
{
    const struct {
        QSize client;
        QRect groupBox;
        QRect list;
        QRect button;
    } sizes[] = {
        {{853, 466}, {8, 16, 841, 403}, {8, 18, 825, 377}, {381, 429, 83, 25}},
        {{1053, 566}, {8, 16, 1041, 503}, {8, 18, 1025, 477}, {480, 529, 83, 25}},
        {{400, 420}, {8, 16, 388, 357}, {8, 18, 372, 331}, {157, 383, 83, 25}},
    };
    ShowDialog();
    const int menuHeight = form.height() - ClientArea(form)->height();
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.client.width()) + " x "
                     + std::to_string(size.client.height()));
        form.resize(size.client + QSize(0, menuHeight));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ClientArea(form)->size() == size.client; }));
        EXPECT_EQ(ServicesBox(form)->geometry(), size.groupBox);
        EXPECT_EQ(ServiceList(form)->geometry(), size.list);
        EXPECT_EQ(OkButton(form)->geometry(), size.button);
    }
}

TEST_F(ServicesDialogTest, RowsDrawLikeAListBox)
{
    ShowDialog();
    ServiceList(form)->scrollToTop();
    Select(2);
    ServiceList(form)->clearFocus();
    const QImage image = ServiceList(form)->viewport()->grab().toImage();
    const QPalette colours = ServiceList(form)->palette();
    const int right = image.width() - 4;
    // The selected row is filled with the highlight colour, the others with the list's own.
    EXPECT_EQ(image.pixelColor(right, 2 * 15 + 7),
              colours.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(image.pixelColor(right, 3 * 15 + 7), colours.color(QPalette::Active, QPalette::Base));
    // Row 11's text starts 2 pixels from the left edge.
    const int y = 11 * 15;
    bool inked = false;
    for (int x = 0; x < image.width() && x < 12; ++x)
        for (int dy = 0; dy < 15; ++dy) {
            const bool ink =
                image.pixelColor(x, y + dy) != colours.color(QPalette::Active, QPalette::Base);
            if (x < 2) {
                EXPECT_FALSE(ink) << "x " << x << " dy " << dy;
            }
            inked = inked || ink;
        }
    EXPECT_TRUE(inked);
}

}  // namespace
