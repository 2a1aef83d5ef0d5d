// The options dialog: its controls, the showing steps, the save-to-file box, "...", OK, Esc, the label.
#include "dialogs/OptionsDialog.h"

#include "settings/SessionSettings.h"
#include "tests/support/RecordingUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace {

// A result no button of the dialog gives: the dialog was still open and the test closed it.
constexpr int StillOpen = 42;

// What the dialog looked like when it asked for the file choice.
struct FileChoiceCall {
    QString captureFileName;
    bool boxChecked;
};

class OptionsDialog : public testing::Test {
protected:
    void SetUp() override { Fresh(); }

    // A new dialog in its design state, with the settings at their values before loading.
    void Fresh()
    {
        sessionSettings.addCrLf = true;
        sessionSettings.saveReceived = false;
        sessionSettings.captureFileName.clear();
        calls.clear();
        form = std::make_unique<TForm4>();
        // Stands in for the main window's file choice: a confirmed name goes to sessionSettings.captureFileName
        // and the edit; a cancel disables the edit and unchecks the box.
        form->Setfilename = [this] {
            calls.push_back({sessionSettings.captureFileName, form->CheckBox2->isChecked()});
            const std::optional<QString> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty())
                answers.pop_front();
            if (answer) {
                sessionSettings.captureFileName = *answer;
                form->Edit1->setText(sessionSettings.captureFileName);
            } else {
                form->SetEditUsable(false);
                form->CheckBox2->setChecked(false);
            }
        };
    }

    // Sets the session settings and runs the showing steps.
    void Show(bool saveReceived, const QString& captureFileName, bool addCrLf = true)
    {
        sessionSettings.addCrLf = addCrLf;
        sessionSettings.saveReceived = saveReceived;
        sessionSettings.captureFileName = captureFileName;
        form->FormShow();
    }

    // Shows the dialog modally, runs `steps` inside it, and returns its result; StillOpen when the
    // steps left it open.
    int ShowModalWith(const std::function<void()>& steps)
    {
        QTimer::singleShot(0, form.get(), [this, steps] {
            steps();
            if (form->isVisible())
                form->done(StillOpen);
        });
        return form->ShowModal();
    }

    // The edit's usable state must agree with its colour and with the box.
    void ExpectEditFollowsBox()
    {
        const bool checked = form->CheckBox2->isChecked();
        EXPECT_EQ(form->Edit1->isEnabled(), checked);
        const QPalette standard = QApplication::palette(form->Edit1);
        EXPECT_EQ(form->Edit1->palette().color(QPalette::Base),
                  standard.color(checked ? QPalette::Base : QPalette::Button));
    }

    RecordingUi ui;
    std::unique_ptr<TForm4> form;
    std::deque<std::optional<QString>> answers;  // nullopt: the file dialog is cancelled
    std::vector<FileChoiceCall> calls;
};

struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;
    const char* toolTip;
};

TEST_F(OptionsDialog, HasItsControlsWhereTheyBelongWithTheirTexts)
{
    EXPECT_EQ(form->windowTitle(), "Options");
    EXPECT_EQ(form->size(), QSize(251, 204));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->windowType(), Qt::Tool);
    const ControlCase cases[] = {
        {"GroupBox1", "Form4", {8, 8, 241, 145}, " Options ", ""},
        {"Image1", "GroupBox1", {64, 16, 102, 30}, "", ""},
        {"CheckBox1", "GroupBox1", {8, 48, 225, 17}, "Add carriage return and line feed to every", "Checked is default"},
        {"Label1", "GroupBox1", {28, 64, 71, 13}, "send line (\\r\\n)", "Checked is default"},
        {"CheckBox2", "GroupBox1", {8, 80, 193, 17}, "Save received data to file", ""},
        {"Edit1", "GroupBox1", {24, 104, 169, 21}, "[FileName]", "Enter filename here"},
        {"Button1", "GroupBox1", {200, 104, 25, 21}, "...", ""},
        {"BitBtn1", "Form4", {88, 168, 75, 25}, "OK", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = form->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), c.parent);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_EQ(widget->toolTip(), c.toolTip);
        QString text;
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            text = box->title();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        EXPECT_EQ(text, c.text);
    }
    // The captions are not cut off.
    for (const QWidget* widget : {static_cast<QWidget*>(form->CheckBox1), static_cast<QWidget*>(form->Label1),
                                  static_cast<QWidget*>(form->CheckBox2)})
        EXPECT_LE(widget->sizeHint().width(), widget->width()) << widget->objectName().toStdString();
    EXPECT_FALSE(form->Image1->pixmap().isNull());
    EXPECT_TRUE(form->Button1->font().bold());
    EXPECT_TRUE(form->BitBtn1->isDefault());
    EXPECT_FALSE(form->BitBtn1->icon().isNull());
}

TEST_F(OptionsDialog, TabOrderRunsThroughTheBoxesTheFileControlsAndOk)
{
    const QWidget* expected[] = {form->CheckBox1, form->CheckBox2, form->Edit1, form->Button1, form->BitBtn1, form->CheckBox1};
    QWidget* widget = form->CheckBox1;
    for (const QWidget* next : expected) {
        EXPECT_EQ(widget, next) << widget->objectName().toStdString();
        do
            widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || !widget->isEnabled());
    }
}

TEST_F(OptionsDialog, BeforeTheFirstShowingCaptureIsOffAndTheEditUsable)
{
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_EQ(form->Edit1->text(), "[FileName]");
    EXPECT_TRUE(form->Edit1->isEnabled());
    EXPECT_EQ(form->Edit1->palette().color(QPalette::Base), QApplication::palette(form->Edit1).color(QPalette::Base));
}

struct ShowingCase {
    const char* name;
    bool saveReceived;
    const char* captureFileName;
    bool addCrLf;
    bool boxChecked;
};

class FirstShowing : public OptionsDialog, public testing::WithParamInterface<ShowingCase> {};

// The box follows sessionSettings.saveReceived only while a file name is stored; the edit shows the stored name.
// The edit's old "[FileName]" is not empty, so checking the box opens no file dialog.
TEST_P(FirstShowing, SetsTheControlsFromTheSettingsWithoutAFileDialog)
{
    const ShowingCase& c = GetParam();
    Show(c.saveReceived, c.captureFileName, c.addCrLf);
    EXPECT_EQ(form->CheckBox1->isChecked(), c.addCrLf);
    EXPECT_EQ(form->CheckBox2->isChecked(), c.boxChecked);
    EXPECT_EQ(form->Edit1->text(), c.captureFileName);
    ExpectEditFollowsBox();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
}

INSTANTIATE_TEST_SUITE_P(
    OptionsDialog, FirstShowing,
    testing::Values(ShowingCase{"SavingWithAName", true, "/tmp/capture.txt", false, true},
                    ShowingCase{"SavingWithoutAName", true, "", true, false},
                    ShowingCase{"NotSavingWithAName", false, "/tmp/capture.txt", true, false},
                    ShowingCase{"NotSavingWithoutAName", false, "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The user emptied the edit, unchecked the box and left with Esc; sessionSettings.saveReceived is still true. The
// next showing checks the box, finds the edit empty and asks for a file while it shows.
TEST_F(OptionsDialog, ShowingAfterAnEmptiedEditAsksForAFileDuringTheShowing)
{
    struct {
        std::optional<QString> answer;
        bool boxChecked;
        const char* captureFileName;
    } const cases[] = {{QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"}, {std::nullopt, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.captureFileName);
        Fresh();
        Show(true, "/tmp/stored.txt");
        form->Edit1->clear();
        form->CheckBox2->setChecked(false);
        answers = {c.answer};
        Show(true, "/tmp/stored.txt");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].captureFileName, "");  // the empty edit was taken first
        EXPECT_EQ(form->CheckBox2->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        EXPECT_EQ(form->Edit1->text(), c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialog, CheckingTheBoxAsksForAFileOnlyWhenTheEditIsEmpty)
{
    struct {
        const char* stored;
        std::optional<QString> answer;
        size_t calls;
        bool boxChecked;
        const char* captureFileName;
    } const cases[] = {
        {"", QString("/tmp/chosen.txt"), 1, true, "/tmp/chosen.txt"},
        {"", std::nullopt, 1, false, ""},
        {"/tmp/stored.txt", QString("/tmp/unused.txt"), 0, true, "/tmp/stored.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Fresh();
        Show(false, c.stored);
        answers = {c.answer};
        form->CheckBox2->click();
        ASSERT_EQ(calls.size(), c.calls);
        if (c.calls) {
            EXPECT_TRUE(calls[0].boxChecked);  // the box is checked while the file dialog is open
        }
        EXPECT_EQ(form->CheckBox2->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        EXPECT_EQ(form->Edit1->text(), c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialog, UncheckingTheBoxDisablesTheEditAndAsksNothing)
{
    Show(true, "/tmp/stored.txt");
    form->CheckBox2->click();
    EXPECT_FALSE(form->CheckBox2->isChecked());
    ExpectEditFollowsBox();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sessionSettings.captureFileName, "/tmp/stored.txt");
}

// "..." first takes the edit's text as sessionSettings.captureFileName and asks for a file; a name in the edit
// afterwards switches capture on, none switches it off.
TEST_F(OptionsDialog, EllipsisTakesTheEditThenSwitchesCaptureByTheOutcome)
{
    struct {
        const char* name;
        bool saveReceived;
        const char* typed;
        std::optional<QString> answer;
        bool boxChecked;
        const char* captureFileName;
    } const cases[] = {
        {"name then cancel", true, "/tmp/typed.txt", std::nullopt, true, "/tmp/typed.txt"},
        {"name then choice", true, "/tmp/typed.txt", QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"},
        {"empty then cancel", true, "", std::nullopt, false, ""},
        {"empty then choice", true, "", QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"},
        {"box off, choice", false, "/tmp/stored.txt", QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Show(c.saveReceived, "/tmp/stored.txt");
        if (form->Edit1->isEnabled())
            form->Edit1->setText(c.typed);
        answers = {c.answer};
        form->Button1->click();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].captureFileName, c.typed);
        EXPECT_EQ(form->CheckBox2->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialog, DoubleClickInTheEditTakesItsTextAndAsksForAFile)
{
    struct {
        std::optional<QString> answer;
        bool boxChecked;
        const char* captureFileName;
    } const cases[] = {{std::nullopt, false, "/tmp/typed.txt"}, {QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.captureFileName);
        Fresh();
        Show(true, "/tmp/stored.txt");
        form->Edit1->setText("/tmp/typed.txt");
        answers = {c.answer};
        QTest::mouseDClick(form->Edit1, Qt::LeftButton);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].captureFileName, "/tmp/typed.txt");
        EXPECT_EQ(form->CheckBox2->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialog, DoubleClickInADisabledEditDoesNothing)
{
    Show(false, "/tmp/stored.txt");
    QTest::mouseDClick(form->Edit1, Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(form->CheckBox2->isChecked());
}

// OK takes the edit as sessionSettings.captureFileName and the boxes as sessionSettings.addCrLf and sessionSettings.saveReceived; an empty edit
// switches saving off whatever the box showed.
TEST_F(OptionsDialog, OkTakesTheControlsOver)
{
    struct {
        const char* name;
        bool crLf;
        bool box;
        const char* edit;
        bool addCrLf;
        bool saveReceived;
        const char* captureFileName;
    } const cases[] = {
        {"saving to a file", false, true, "/tmp/new.txt", false, true, "/tmp/new.txt"},
        {"not saving", true, false, "/tmp/new.txt", true, false, "/tmp/new.txt"},
        {"box on, edit emptied", true, true, "", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        sessionSettings.addCrLf = !c.crLf;
        sessionSettings.saveReceived = true;
        sessionSettings.captureFileName = "/tmp/stored.txt";
        const int result = ShowModalWith([&] {
            form->CheckBox1->setChecked(c.crLf);
            form->CheckBox2->setChecked(c.box);
            form->Edit1->setText(c.edit);
            form->BitBtn1->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(sessionSettings.addCrLf, c.addCrLf);
        EXPECT_EQ(sessionSettings.saveReceived, c.saveReceived);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        EXPECT_EQ(form->CheckBox2->isChecked(), c.saveReceived);
        ExpectEditFollowsBox();
        EXPECT_TRUE(calls.empty());
    }
}

struct KeyCase {
    const char* focus;
    int key;
    int result;
};

class OptionsKeys : public OptionsDialog, public testing::WithParamInterface<KeyCase> {};

// Esc closes with Cancel from either box, from OK and from the dialog itself, and does nothing in
// the file-name edit or on "..."; Enter presses OK everywhere except on "...". Esc takes nothing
// over, and the boxes stay as the user left them.
TEST_P(OptionsKeys, CloseTheDialogAsEachControlHasIt)
{
    const KeyCase& c = GetParam();
    sessionSettings.saveReceived = true;
    sessionSettings.captureFileName = "/tmp/stored.txt";
    answers = {std::nullopt};
    const int result = ShowModalWith([&] {
        form->CheckBox1->setChecked(false);
        form->Edit1->setText("/tmp/typed.txt");
        auto* target = c.focus == std::string("Form4") ? static_cast<QWidget*>(form.get()) : form->findChild<QWidget*>(c.focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(c.key));
    });
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    if (result == QDialog::Accepted) {
        EXPECT_FALSE(sessionSettings.addCrLf);
        EXPECT_EQ(sessionSettings.captureFileName, "/tmp/typed.txt");
    } else {
        EXPECT_TRUE(sessionSettings.addCrLf);
        EXPECT_TRUE(sessionSettings.saveReceived);
    }
    const bool ellipsisPressed = c.focus == std::string("Button1") && c.key == Qt::Key_Return;
    EXPECT_EQ(calls.size(), ellipsisPressed ? 1u : 0u);
    // Only OK and "..." take the edit's text as sessionSettings.captureFileName.
    const bool taken = result == QDialog::Accepted || ellipsisPressed;
    EXPECT_EQ(sessionSettings.captureFileName, taken ? "/tmp/typed.txt" : "/tmp/stored.txt");
}

INSTANTIATE_TEST_SUITE_P(
    OptionsDialog, OptionsKeys,
    testing::Values(KeyCase{"CheckBox1", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"CheckBox2", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"BitBtn1", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"Form4", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"Edit1", Qt::Key_Escape, StillOpen},
                    KeyCase{"Button1", Qt::Key_Escape, StillOpen},
                    KeyCase{"CheckBox1", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"CheckBox2", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"Edit1", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"Edit1", Qt::Key_Enter, QDialog::Accepted},
                    KeyCase{"BitBtn1", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"Button1", Qt::Key_Return, StillOpen}),
    [](const auto& info) {
        return std::string(info.param.focus) + (info.param.key == Qt::Key_Escape ? "Esc"
                                                : info.param.key == Qt::Key_Enter ? "Enter"
                                                                                  : "Return");
    });

TEST_F(OptionsDialog, CloseBoxCancels)
{
    sessionSettings.saveReceived = false;
    const int result = ShowModalWith([&] {
        form->CheckBox1->setChecked(false);
        form->close();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(sessionSettings.addCrLf);
}

// Mouse input through the window, as the window system delivers it: a double-click arrives as
// press, release, double-click, release.
TEST_F(OptionsDialog, LabelClickTogglesTheCrLfBoxAndADoubleClickLeavesIt)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QWindow* window = form->windowHandle();
    const QPoint onLabel = form->Label1->mapTo(form.get(), form->Label1->rect().center());
    struct {
        const char* name;
        int clicks;
        bool doubleClick;
        bool checked;
    } const cases[] = {{"click", 1, false, false}, {"two clicks", 2, false, true}, {"double-click", 0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->CheckBox1->setChecked(true);
        for (int i = 0; i < c.clicks; ++i)
            QTest::mouseClick(window, Qt::LeftButton, {}, onLabel);
        if (c.doubleClick)
            QTest::mouseDClick(window, Qt::LeftButton, {}, onLabel);
        EXPECT_EQ(form->CheckBox1->isChecked(), c.checked);
    }
    form->hide();
}

}  // namespace
