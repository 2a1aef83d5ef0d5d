// The about box: its controls and places, the mail link, the home page link and the ways it closes.
#include "controls/RaisedLabel.h"
#include "controls/LinkLabel.h"
#include "dialogs/AboutBox.h"
#include "tests/support/RecordingUi.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << "," << rect.y() << " " << rect.width() << " x " << rect.height();
}

namespace {

class AboutBox : public testing::Test {
protected:
    void ShowBox()
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    RecordingUi ui;
    TAbout_Form form;
};

TEST_F(AboutBox, ClickOnTheCreditLineMailsTheMaker)
{
    ShowBox();
    QTest::mouseClick(form.DRLabel1, Qt::LeftButton, {}, QPoint(10, 8));
    ASSERT_EQ(ui.opened.size(), 1);
    EXPECT_EQ(ui.opened.front().first, "mailto:vastel@example.org?Subject=\"Mail from Vastel user\"");
    EXPECT_EQ(ui.opened.front().second, ui::ShowCommand::Maximized);
}

TEST_F(AboutBox, ClickOnTheLinkOpensTheHomePage)
{
    ShowBox();
    QTest::mouseClick(form.URLLabel1, Qt::LeftButton, {}, QPoint(10, 6));
    ASSERT_EQ(ui.opened.size(), 1);
    EXPECT_EQ(ui.opened.front().first, "example.org");
    EXPECT_EQ(ui.opened.front().second, ui::ShowCommand::Normal);
}

TEST_F(AboutBox, ClosesWithOkEnterSpaceAndEsc)
{
    const struct {
        const char* how;
        std::function<void(TAbout_Form&)> act;
        int result;
    } ways[] = {
        {"OK clicked", [](TAbout_Form& f) { QTest::mouseClick(f.BitBtn1, Qt::LeftButton); }, QDialog::Accepted},
        {"Enter", [](TAbout_Form& f) { QTest::keyClick(f.BitBtn1, Qt::Key_Return); }, QDialog::Accepted},
        {"Space", [](TAbout_Form& f) { QTest::keyClick(f.BitBtn1, Qt::Key_Space); }, QDialog::Accepted},
        {"Esc", [](TAbout_Form& f) { QTest::keyClick(f.BitBtn1, Qt::Key_Escape); }, QDialog::Rejected},
        {"close box", [](TAbout_Form& f) { f.close(); }, QDialog::Rejected},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        QTimer::singleShot(0, &form, [&] {
            EXPECT_EQ(form.focusWidget(), form.BitBtn1);
            way.act(form);
        });
        EXPECT_EQ(form.ShowModal(), way.result);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(AboutBox, ControlsAndPlaces)
{
    EXPECT_EQ(form.windowTitle(), "About...");
    EXPECT_EQ(form.size(), QSize(225, 202));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    const struct {
        QWidget* control;
        const char* name;
        QRect place;
        QString text;
    } controls[] = {
        {form.Image1, "Image1", {16, 25, 41, 41}, QString()},
        {form.Label1, "Label1", {80, 16, 94, 39}, "Vastel"},
        {form.Label2, "Label2", {120, 56, 54, 14}, "version 4.4"},
        {form.DRLabel1, "DRLabel1", {56, 80, 104, 16}, "Created by Ardo"},
        {form.Label3, "Label3", {15, 112, 102, 13}, "Visit my homepage at"},
        {form.URLLabel1, "URLLabel1", {120, 112, 91, 13}, "http://example.org"},
        {form.Bevel1, "Bevel1", {8, 136, 209, 10}, QString()},
        {form.BitBtn1, "BitBtn1", {72, 160, 81, 25}, "OK"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->objectName(), c.name);
        EXPECT_EQ(c.control->geometry(), c.place);
        if (auto* label = qobject_cast<QLabel*>(c.control)) {
            if (!c.text.isNull()) {
                EXPECT_EQ(label->text(), c.text);
            }
            // Each caption fits its place on one line.
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), c.place.width());
        }
        // Only the OK button takes the keyboard focus.
        EXPECT_EQ(c.control->focusPolicy() != Qt::NoFocus, c.control == form.BitBtn1);
    }
    EXPECT_FALSE(form.Image1->pixmap().isNull());
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(32, 32));
    EXPECT_TRUE(form.BitBtn1->isDefault());
    EXPECT_EQ(form.DRLabel1->toolTip(), "Click to mail me...");
    EXPECT_EQ(form.DRLabel1->FontColor(), form.palette().color(QPalette::WindowText));
    EXPECT_EQ(form.URLLabel1->URL(), "example.org");
    EXPECT_EQ(form.URLLabel1->FontColor(), QColor(0, 0, 255));
    EXPECT_EQ(form.URLLabel1->ColorMoveOver(), QColor(255, 0, 0));
    EXPECT_TRUE(form.URLLabel1->font().underline());
}

}  // namespace
