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

class AboutBoxTest : public testing::Test {
protected:
    void ShowBox()
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    RecordingUi ui;
    AboutBox form;
};

TEST_F(AboutBoxTest, ClickOnTheCreditLineMailsTheMaker)
{
    ShowBox();
    QTest::mouseClick(form.creditLabel, Qt::LeftButton, {}, QPoint(10, 8));
    ASSERT_EQ(ui.opened.size(), 1);
    EXPECT_EQ(ui.opened.front().first, "mailto:vastel@example.org?Subject=\"Mail from Vastel user\"");
    EXPECT_EQ(ui.opened.front().second, ui::ShowCommand::Maximized);
}

TEST_F(AboutBoxTest, ClickOnTheLinkOpensTheHomePage)
{
    ShowBox();
    QTest::mouseClick(form.homePageLink, Qt::LeftButton, {}, QPoint(10, 6));
    ASSERT_EQ(ui.opened.size(), 1);
    EXPECT_EQ(ui.opened.front().first, "example.org");
    EXPECT_EQ(ui.opened.front().second, ui::ShowCommand::Normal);
}

TEST_F(AboutBoxTest, ClosesWithOkEnterSpaceAndEsc)
{
    const struct {
        const char* how;
        std::function<void(AboutBox&)> act;
        int result;
    } ways[] = {
        {"OK clicked", [](AboutBox& f) { QTest::mouseClick(f.okButton, Qt::LeftButton); }, QDialog::Accepted},
        {"Enter", [](AboutBox& f) { QTest::keyClick(f.okButton, Qt::Key_Return); }, QDialog::Accepted},
        {"Space", [](AboutBox& f) { QTest::keyClick(f.okButton, Qt::Key_Space); }, QDialog::Accepted},
        {"Esc", [](AboutBox& f) { QTest::keyClick(f.okButton, Qt::Key_Escape); }, QDialog::Rejected},
        {"close box", [](AboutBox& f) { f.close(); }, QDialog::Rejected},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        QTimer::singleShot(0, &form, [&] {
            EXPECT_EQ(form.focusWidget(), form.okButton);
            way.act(form);
        });
        EXPECT_EQ(form.showModal(), way.result);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(AboutBoxTest, ControlsAndPlaces)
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
        {form.programPicture, "programPicture", {16, 25, 41, 41}, QString()},
        {form.productLabel, "productLabel", {80, 16, 94, 39}, "Vastel"},
        {form.versionLabel, "versionLabel", {120, 56, 54, 14}, "version 4.4"},
        {form.creditLabel, "creditLabel", {56, 80, 104, 16}, "Created by Ardo"},
        {form.homePageLabel, "homePageLabel", {15, 112, 102, 13}, "Visit my homepage at"},
        {form.homePageLink, "homePageLink", {120, 112, 91, 13}, "http://example.org"},
        {form.bevel, "bevel", {8, 136, 209, 10}, QString()},
        {form.okButton, "okButton", {72, 160, 81, 25}, "OK"},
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
        EXPECT_EQ(c.control->focusPolicy() != Qt::NoFocus, c.control == form.okButton);
    }
    EXPECT_FALSE(form.programPicture->pixmap().isNull());
    EXPECT_EQ(form.programPicture->pixmap().size(), QSize(32, 32));
    EXPECT_TRUE(form.okButton->isDefault());
    EXPECT_EQ(form.creditLabel->toolTip(), "Click to mail me...");
    EXPECT_EQ(form.creditLabel->fontColor(), form.palette().color(QPalette::WindowText));
    EXPECT_EQ(form.homePageLink->url(), "example.org");
    EXPECT_EQ(form.homePageLink->fontColor(), QColor(0, 0, 255));
    EXPECT_EQ(form.homePageLink->hoverColor(), QColor(255, 0, 0));
    EXPECT_TRUE(form.homePageLink->font().underline());
}

}  // namespace
