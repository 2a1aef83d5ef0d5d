// The services dialog: picking a port by each route, closing without a pick, the search steps, the layout.
#include "dialogs/FindDialog.h"
#include "dialogs/ServicesDialog.h"
#include "resources/ServicesList.h"
#include "tests/support/RecordingUi.h"

#include <QAction>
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

// What PickedPort holds before each case, so that "unchanged" can be told from "0" and "".
const QString Earlier = "4242";

class ServicesDialog : public testing::Test {
protected:
    void SetUp() override { PickedPort = Earlier; }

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
        form.ListBox1->clearSelection();
        form.ListBox1->setCurrentRow(row);
    }

    RecordingUi ui;
    TForm5 form;
};

TEST_F(ServicesDialog, PickTakesThePortFromColumnsSixteenToTwentyOne)
{
    const struct {
        int row;  // -1: nothing selected
        const char* picked;  // nullptr: PickedPort keeps its value
    } cases[] = {
        {-1, nullptr},       // no selection
        {0, nullptr},        // "# /etc/services:" is never picked
        {3, "0"},            // a comment row
        {10, "0"},           // the empty row
        {31, "0"},           // a comment row shorter than 16 characters
        {11, "1"},
        {12, "7"},
        {14, "9"},
        {53, "80"},
        {68, "106"},         // the commented-out "#3com-tsmux" entry
        {72, "109"},
        {132, "0"},          // ldap: the port starts before the window
        {133, "0"},
        {144, "612"},
        {227, "751"},        // a 15-character name
        {247, "1"},
        {257, "465"},
        {296, "10080"},      // five-digit ports are taken whole
        {313, "60179"},      // the last row
    };
    for (const auto& pick : cases) {
        SCOPED_TRACE("row " + std::to_string(pick.row));
        PickedPort = Earlier;
        ShowDialog();
        Select(pick.row);
        form.BitBtn1->click();
        EXPECT_EQ(PickedPort, pick.picked ? QString(pick.picked) : Earlier);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ServicesDialog, EveryPickRouteTakesThePortAndCloses)
{
    const struct {
        const char* route;
        std::function<void(TForm5&)> act;
    } routes[] = {
        {"OK button", [](TForm5& f) { QTest::mouseClick(f.BitBtn1, Qt::LeftButton); }},
        {"Enter in the list", [](TForm5& f) { QTest::keyClick(f.ListBox1, Qt::Key_Return); }},
        {"keypad Enter in the list", [](TForm5& f) { QTest::keyClick(f.ListBox1, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Enter on the OK button", [](TForm5& f) { QTest::keyClick(f.BitBtn1, Qt::Key_Return); }},
        {"Space on the OK button", [](TForm5& f) { QTest::keyClick(f.BitBtn1, Qt::Key_Space); }},
        {"double-click on the row",
         [](TForm5& f) {
             QListWidgetItem* row = f.ListBox1->item(53);
             f.ListBox1->scrollToItem(row);
             // The first click of a double-click selects the row; the second reports the double-click.
             const QPoint at = f.ListBox1->visualItemRect(row).center();
             QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(f.ListBox1->viewport(), Qt::LeftButton, {}, at);
         }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        PickedPort = Earlier;
        ShowDialog();
        Select(-1);
        if (QString(route.route) != "double-click on the row")
            Select(53);
        route.act(form);
        EXPECT_EQ(PickedPort, "80");
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ServicesDialog, ClosingWithoutAPick)
{
    const struct {
        const char* how;
        std::function<void(TForm5&)> act;
        bool closes;
    } cases[] = {
        {"Esc in the list", [](TForm5& f) { QTest::keyClick(f.ListBox1, Qt::Key_Escape); }, true},
        {"the close box", [](TForm5& f) { f.close(); }, true},
        {"Esc on the OK button", [](TForm5& f) { QTest::keyClick(f.BitBtn1, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ShowDialog();
        Select(53);
        c.act(form);
        EXPECT_EQ(PickedPort, Earlier);
        EXPECT_EQ(form.isVisible(), !c.closes);
        form.hide();
    }
}

TEST_F(ServicesDialog, ShowModalReturnsAfterAPick)
{
    PickedPort = QString();
    QTimer::singleShot(0, &form, [this] {
        Select(296);
        form.BitBtn1->click();
    });
    form.ShowModal();
    EXPECT_EQ(PickedPort, "10080");
    // The selection stays for the next showing.
    EXPECT_EQ(form.ListBox1->currentRow(), 296);
}

TEST_F(ServicesDialog, FirstShowingWithoutSelectionLeavesTheEmptyPick)
{
    PickedPort = QString();
    ShowDialog();
    EXPECT_EQ(form.focusWidget(), form.ListBox1);
    EXPECT_TRUE(form.ListBox1->selectedItems().isEmpty());
    form.BitBtn1->click();
    EXPECT_TRUE(PickedPort.isEmpty());
}

// One Find Next: either the row it selects and where the next step starts, or the end-of-list box.
constexpr int Completed = -1;
struct Step {
    int selected;
    int nextPosition;
};

TEST_F(ServicesDialog, SearchSteps)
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
        form.Search1->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.FindDialog1));
        EXPECT_EQ(SearchPosition, 1);
        form.FindDialog1->SetFindText(search.text);
        for (size_t i = 0; i < search.steps.size(); ++i) {
            SCOPED_TRACE("Find Next #" + std::to_string(i + 1));
            const Step& step = search.steps[i];
            const int shownBefore = int(ui.boxes.size());
            const int rowBefore = form.ListBox1->currentRow();
            QTest::mouseClick(form.FindDialog1->FindNextButton, Qt::LeftButton);
            if (step.selected == Completed) {
                ASSERT_EQ(ui.boxes.size(), shownBefore + 1);
                EXPECT_EQ(ui.boxes.back().text, "Search Completed!");
                EXPECT_EQ(ui.boxes.back().caption, "Find");
                EXPECT_EQ(ui.boxes.back().icon, ui::Icon::Warning);
                EXPECT_EQ(ui.boxes.back().buttons, ui::Buttons::Ok);
                EXPECT_EQ(form.ListBox1->currentRow(), rowBefore);
            } else {
                EXPECT_EQ(ui.boxes.size(), shownBefore);
                EXPECT_EQ(form.ListBox1->currentRow(), step.selected);
                ASSERT_NE(form.ListBox1->currentItem(), nullptr);
                EXPECT_TRUE(form.ListBox1->currentItem()->isSelected());
            }
            EXPECT_EQ(SearchPosition, step.nextPosition);
        }
        form.FindDialog1->hide();
    }
}

TEST_F(ServicesDialog, SearchCommandStartsOverAtRowOne)
{
    ShowDialog();
    form.Search1->trigger();
    form.FindDialog1->SetFindText("smtp");
    form.FindDialog1Find();
    form.FindDialog1Find();
    ASSERT_EQ(form.ListBox1->currentRow(), 257);
    form.Search1->trigger();
    EXPECT_EQ(SearchPosition, 1);
    form.FindDialog1Find();
    EXPECT_EQ(form.ListBox1->currentRow(), 32);
    // Closing the find dialog leaves the position where the last step put it.
    form.FindDialog1->close();
    EXPECT_EQ(SearchPosition, 33);
}

TEST_F(ServicesDialog, EmptyFindTextMatchesNoRow)
{
    ShowDialog();
    form.Search1->trigger();
    EXPECT_FALSE(form.FindDialog1->FindNextButton->isEnabled());
    form.FindDialog1Find();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes.back().text, "Search Completed!");
    form.FindDialog1->SetFindText("x");
    EXPECT_TRUE(form.FindDialog1->FindNextButton->isEnabled());
}

TEST_F(ServicesDialog, FindDialogClosesWithTheServicesDialog)
{
    ShowDialog();
    form.Search1->trigger();
    form.FindDialog1->SetFindText("echo");
    form.close();
    EXPECT_FALSE(form.FindDialog1->isVisible());
    EXPECT_EQ(form.FindDialog1->FindText(), "echo");
}

TEST_F(ServicesDialog, WindowAndList)
{
    EXPECT_EQ(form.windowTitle(), "Services help");
    EXPECT_EQ(form.GroupBox1->title(), " Double click to select... ");
    EXPECT_EQ(form.BitBtn1->text(), "&OK");
    EXPECT_TRUE(form.BitBtn1->isDefault());
    EXPECT_FALSE(form.BitBtn1->icon().isNull());
    // Search is a command on the bar itself, with no menu under it.
    ASSERT_EQ(form.MainMenu1->actions(), QList<QAction*>{form.Search1});
    EXPECT_EQ(form.Search1->text(), "&Search");
    EXPECT_EQ(form.Search1->menu(), nullptr);

    QStringList items;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        items << form.ListBox1->item(i)->text();
    EXPECT_EQ(items, services::ServicesList());
    EXPECT_EQ(form.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(QFontInfo(form.ListBox1->font()).fixedPitch());
    EXPECT_EQ(form.ListBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    ShowDialog();
    EXPECT_EQ(form.ListBox1->visualItemRect(form.ListBox1->item(0)).height(), 15);
    EXPECT_EQ(form.ListBox1->visualItemRect(form.ListBox1->item(1)).top(), 15);
}

TEST_F(ServicesDialog, ControlsFollowTheirAnchors)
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
    const int menuHeight = form.height() - form.Client->height();
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.client.width()) + " x " + std::to_string(size.client.height()));
        form.resize(size.client + QSize(0, menuHeight));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Client->size() == size.client; }));
        EXPECT_EQ(form.GroupBox1->geometry(), size.groupBox);
        EXPECT_EQ(form.ListBox1->geometry(), size.list);
        EXPECT_EQ(form.BitBtn1->geometry(), size.button);
    }
}

TEST_F(ServicesDialog, RowsDrawLikeAListBox)
{
    ShowDialog();
    form.ListBox1->scrollToTop();
    Select(2);
    form.ListBox1->clearFocus();
    const QImage image = form.ListBox1->viewport()->grab().toImage();
    const QPalette colours = form.ListBox1->palette();
    const int right = image.width() - 4;
    // The selected row is filled with the highlight colour, the others with the list's own.
    EXPECT_EQ(image.pixelColor(right, 2 * 15 + 7), colours.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(image.pixelColor(right, 3 * 15 + 7), colours.color(QPalette::Active, QPalette::Base));
    // Row 11's text starts 2 pixels from the left edge.
    const int y = 11 * 15;
    bool inked = false;
    for (int x = 0; x < image.width() && x < 12; ++x)
        for (int dy = 0; dy < 15; ++dy) {
            const bool ink = image.pixelColor(x, y + dy) != colours.color(QPalette::Active, QPalette::Base);
            if (x < 2) {
                EXPECT_FALSE(ink) << "x " << x << " dy " << dy;
            }
            inked = inked || ink;
        }
    EXPECT_TRUE(inked);
}

}  // namespace
