// The about box: its controls and places, the mail link, the home page link and the ways it closes.
#include "controls/LinkLabel.h"
#include "controls/RaisedLabel.h"
#include "dialogs/AboutBox.h"
#include "tests/support/Controls.h"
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

QPushButton* OkButton(const AboutBox& box) { return control<QPushButton>(&box, "okButton"); }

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
    QTest::mouseClick(control<RaisedLabel>(&form, "creditLabel"), Qt::LeftButton, {},
                      QPoint(10, 8));
    ASSERT_EQ(ui.opened.size(), 1);
    EXPECT_EQ(ui.opened.front().first,
              "mailto:vastel@example.org?Subject=\"Mail from Vastel user\"");
    EXPECT_EQ(ui.opened.front().second, ui::ShowCommand::Maximized);
}

TEST_F(AboutBoxTest, ClickOnTheLinkOpensTheHomePage)
{
    ShowBox();
    QTest::mouseClick(control<LinkLabel>(&form, "homePageLink"), Qt::LeftButton, {}, QPoint(10, 6));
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
        {"OK clicked", [](AboutBox& f) { QTest::mouseClick(OkButton(f), Qt::LeftButton); },
         QDialog::Accepted},
        {"Enter", [](AboutBox& f) { QTest::keyClick(OkButton(f), Qt::Key_Return); },
         QDialog::Accepted},
        {"Space", [](AboutBox& f) { QTest::keyClick(OkButton(f), Qt::Key_Space); },
         QDialog::Accepted},
        {"Esc", [](AboutBox& f) { QTest::keyClick(OkButton(f), Qt::Key_Escape); },
         QDialog::Rejected},
        {"close box", [](AboutBox& f) { f.close(); }, QDialog::Rejected},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        QTimer::singleShot(0, &form, [&] {
            EXPECT_EQ(form.focusWidget(), OkButton(form));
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
        const char* name;
        QRect place;
        QString text;
    } controls[] = {
        {"programPicture", {16, 25, 41, 41}, QString()},
        {"productLabel", {80, 16, 94, 39}, "Vastel"},
        {"versionLabel", {120, 56, 54, 14}, "version 4.4"},
        {"creditLabel", {56, 80, 104, 16}, "Created by Ardo"},
        {"homePageLabel", {15, 112, 102, 13}, "Visit my homepage at"},
        {"homePageLink", {120, 112, 91, 13}, "http://example.org"},
        {"bevel", {8, 136, 209, 10}, QString()},
        {"okButton", {72, 160, 81, 25}, "OK"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        const QWidget* widget = control<QWidget>(&form, c.name);
        EXPECT_EQ(widget->objectName(), c.name);
        EXPECT_EQ(widget->geometry(), c.place);
        if (auto* label = qobject_cast<const QLabel*>(widget)) {
            if (!c.text.isNull()) {
                EXPECT_EQ(label->text(), c.text);
            }
            // Each caption fits its place on one line.
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                      c.place.width());
        }
        // Only the OK button takes the keyboard focus.
        EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, widget == OkButton(form));
    }
    const auto* programPicture = control<QLabel>(&form, "programPicture");
    EXPECT_FALSE(programPicture->pixmap().isNull());
    EXPECT_EQ(programPicture->pixmap().size(), QSize(32, 32));
    EXPECT_TRUE(OkButton(form)->isDefault());
    const auto* creditLabel = control<RaisedLabel>(&form, "creditLabel");
    EXPECT_EQ(creditLabel->toolTip(), "Click to mail me...");
    EXPECT_EQ(creditLabel->fontColor(), form.palette().color(QPalette::WindowText));
    const auto* homePageLink = control<LinkLabel>(&form, "homePageLink");
    EXPECT_EQ(homePageLink->url(), "example.org");
    EXPECT_EQ(homePageLink->fontColor(), QColor(0, 0, 255));
    EXPECT_EQ(homePageLink->hoverColor(), QColor(255, 0, 0));
    EXPECT_TRUE(homePageLink->font().underline());
}

}  // namespace
