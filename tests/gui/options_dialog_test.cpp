// The options dialog: its controls, the showing steps, the save-to-file box, "...", OK, Esc, the
// label.
#include "dialogs/OptionsDialog.h"

#include "settings/SessionSettings.h"
#include "tests/gui/GroupBoxFrame.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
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

class OptionsDialogTest : public testing::Test {
protected:
    void SetUp() override { Fresh(); }

    // A new dialog in its design state, with the settings at their values before loading.
    void Fresh()
    {
        sessionSettings.addCrLf = true;
        sessionSettings.saveReceived = false;
        sessionSettings.captureFileName.clear();
        calls.clear();
        form = std::make_unique<OptionsDialog>();
        // Stands in for the main window's file choice: a confirmed name goes to
        // sessionSettings.captureFileName and the edit; a cancel disables the edit and unchecks the
        // box.
        form->chooseCaptureFile = [this] {
            calls.push_back({sessionSettings.captureFileName, form->captureEnabled()});
            const std::optional<QString> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty())
                answers.pop_front();
            if (answer) {
                sessionSettings.captureFileName = *answer;
                form->setCaptureFileName(sessionSettings.captureFileName);
            } else {
                form->setCaptureFileNameUsable(false);
                form->setCaptureEnabled(false);
            }
        };
    }

    // Sets the session settings and runs the showing steps.
    void Show(bool saveReceived, const QString& captureFileName, bool addCrLf = true)
    {
        sessionSettings.addCrLf = addCrLf;
        sessionSettings.saveReceived = saveReceived;
        sessionSettings.captureFileName = captureFileName;
        form->fillFromSettings();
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
        return form->showModal();
    }

    // The edit's usable state must agree with its colour and with the box.
    void ExpectEditFollowsBox()
    {
        const bool checked = Box("captureBox")->isChecked();
        EXPECT_EQ(Edit("captureFileEdit")->isEnabled(), checked);
        const QPalette standard = QApplication::palette(Edit("captureFileEdit"));
        EXPECT_EQ(Edit("captureFileEdit")->palette().color(QPalette::Base),
                  standard.color(checked ? QPalette::Base : QPalette::Button));
    }

    // The dialog's controls by their object names.
    QCheckBox* Box(const char* name) const { return control<QCheckBox>(form.get(), name); }
    QLineEdit* Edit(const char* name) const { return control<QLineEdit>(form.get(), name); }
    QPushButton* Button(const char* name) const { return control<QPushButton>(form.get(), name); }
    QLabel* Label(const char* name) const { return control<QLabel>(form.get(), name); }

    RecordingUi ui;
    std::unique_ptr<OptionsDialog> form;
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

TEST_F(OptionsDialogTest, HasItsControlsWhereTheyBelongWithTheirTexts)
{
    EXPECT_EQ(form->windowTitle(), "Options");
    EXPECT_EQ(form->size(), QSize(251, 204));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->windowType(), Qt::Tool);
    const ControlCase cases[] = {
        {"optionsBox", "optionsDialog", {8, 8, 241, 145}, " Options ", ""},
        {"titlePicture", "optionsBox", {64, 16, 102, 30}, "", ""},
        {"addCrLfBox",
         "optionsBox",
         {8, 48, 225, 17},
         "Add carriage return and line feed to every",
         "Checked is default"},
        {"addCrLfLabel",
         "optionsBox",
         {28, 64, 71, 13},
         "send line (\\r\\n)",
         "Checked is default"},
        {"captureBox", "optionsBox", {8, 80, 193, 17}, "Save received data to file", ""},
        {"captureFileEdit", "optionsBox", {24, 104, 169, 21}, "[FileName]", "Enter filename here"},
        {"browseButton", "optionsBox", {200, 104, 25, 21}, "...", ""},
        {"okButton", "optionsDialog", {88, 168, 75, 25}, "OK", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = form->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), c.parent);
        EXPECT_EQ(widget->geometry(), c.geometry);
        if (auto* box = qobject_cast<QGroupBox*>(widget->parentWidget())) {
            EXPECT_TRUE(InsideFrame(box, widget)) << DrawnFrameText(box);
        }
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
    for (const char* name : {"addCrLfBox", "addCrLfLabel", "captureBox"}) {
        const auto* widget = control<QWidget>(form.get(), name);
        EXPECT_LE(widget->sizeHint().width(), widget->width())
            << widget->objectName().toStdString();
    }
    EXPECT_FALSE(Label("titlePicture")->pixmap().isNull());
    EXPECT_TRUE(Button("browseButton")->font().bold());
    EXPECT_TRUE(Button("okButton")->isDefault());
    EXPECT_FALSE(Button("okButton")->icon().isNull());
}

// The CR LF box's caption and its second line fit their design sizes (above) with every word
// drawn as the plain font of their family and size draws it: no letters squeezed together.
TEST_F(OptionsDialogTest, CrLfCaptionKeepsItsLettersAsTheFontDrawsThem)
{
    const auto drawn = [](const QFont& font, const QString& word) {
        QImage image(QFontMetrics(font).boundingRect(word).size() + QSize(8, 8),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, word);
        return image;
    };
    const struct {
        const char* control;
        const char* words;
    } cases[] = {{"addCrLfBox", "Add carriage return and line feed to every"},
                 {"addCrLfLabel", "send line"}};
    for (const auto& c : cases) {
        const QFont font = control<QWidget>(form.get(), c.control)->font();
        QFont plain(font.family());
        plain.setPixelSize(font.pixelSize());
        for (const QString& word : QString(c.words).split(' ')) {
            SCOPED_TRACE(word.toStdString());
            EXPECT_EQ(drawn(font, word), drawn(plain, word));
        }
    }
}

TEST_F(OptionsDialogTest, TabOrderRunsThroughTheBoxesTheFileControlsAndOk)
{
    const char* const expected[] = {"addCrLfBox",   "captureBox", "captureFileEdit",
                                    "browseButton", "okButton",   "addCrLfBox"};
    QWidget* widget = Box("addCrLfBox");
    for (const char* name : expected) {
        const QWidget* next = control<QWidget>(form.get(), name);
        EXPECT_EQ(widget, next) << widget->objectName().toStdString();
        do
            widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || !widget->isEnabled());
    }
}

TEST_F(OptionsDialogTest, BeforeTheFirstShowingCaptureIsOffAndTheEditUsable)
{
    EXPECT_TRUE(Box("addCrLfBox")->isChecked());
    EXPECT_FALSE(Box("captureBox")->isChecked());
    EXPECT_EQ(Edit("captureFileEdit")->text(), "[FileName]");
    EXPECT_TRUE(Edit("captureFileEdit")->isEnabled());
    EXPECT_EQ(Edit("captureFileEdit")->palette().color(QPalette::Base),
              QApplication::palette(Edit("captureFileEdit")).color(QPalette::Base));
}

struct ShowingCase {
    const char* name;
    bool saveReceived;
    const char* captureFileName;
    bool addCrLf;
    bool boxChecked;
};

class FirstShowing : public OptionsDialogTest, public testing::WithParamInterface<ShowingCase> {};

// The box follows sessionSettings.saveReceived only while a file name is stored; the edit shows the
// stored name. The edit's old "[FileName]" is not empty, so checking the box opens no file dialog.
TEST_P(FirstShowing, SetsTheControlsFromTheSettingsWithoutAFileDialog)
{
    const ShowingCase& c = GetParam();
    Show(c.saveReceived, c.captureFileName, c.addCrLf);
    EXPECT_EQ(Box("addCrLfBox")->isChecked(), c.addCrLf);
    EXPECT_EQ(Box("captureBox")->isChecked(), c.boxChecked);
    EXPECT_EQ(Edit("captureFileEdit")->text(), c.captureFileName);
    ExpectEditFollowsBox();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
}

INSTANTIATE_TEST_SUITE_P(
    OptionsDialogTest, FirstShowing,
    testing::Values(ShowingCase{"SavingWithAName", true, "/tmp/capture.txt", false, true},
                    ShowingCase{"SavingWithoutAName", true, "", true, false},
                    ShowingCase{"NotSavingWithAName", false, "/tmp/capture.txt", true, false},
                    ShowingCase{"NotSavingWithoutAName", false, "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The user emptied the edit, unchecked the box and left with Esc; sessionSettings.saveReceived is
// still true. The next showing checks the box, finds the edit empty and asks for a file while it
// shows.
TEST_F(OptionsDialogTest, ShowingAfterAnEmptiedEditAsksForAFileDuringTheShowing)
{
    struct {
        std::optional<QString> answer;
        bool boxChecked;
        const char* captureFileName;
    } const cases[] = {{QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"},
                       {std::nullopt, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.captureFileName);
        Fresh();
        Show(true, "/tmp/stored.txt");
        Edit("captureFileEdit")->clear();
        Box("captureBox")->setChecked(false);
        answers = {c.answer};
        Show(true, "/tmp/stored.txt");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].captureFileName, "");  // the empty edit was taken first
        EXPECT_EQ(Box("captureBox")->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        EXPECT_EQ(Edit("captureFileEdit")->text(), c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialogTest, CheckingTheBoxAsksForAFileOnlyWhenTheEditIsEmpty)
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
        Box("captureBox")->click();
        ASSERT_EQ(calls.size(), c.calls);
        if (c.calls) {
            EXPECT_TRUE(calls[0].boxChecked);  // the box is checked while the file dialog is open
        }
        EXPECT_EQ(Box("captureBox")->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        EXPECT_EQ(Edit("captureFileEdit")->text(), c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialogTest, UncheckingTheBoxDisablesTheEditAndAsksNothing)
{
    Show(true, "/tmp/stored.txt");
    Box("captureBox")->click();
    EXPECT_FALSE(Box("captureBox")->isChecked());
    ExpectEditFollowsBox();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sessionSettings.captureFileName, "/tmp/stored.txt");
}

// "..." first takes the edit's text as sessionSettings.captureFileName and asks for a file; a name
// in the edit afterwards switches capture on, none switches it off.
TEST_F(OptionsDialogTest, EllipsisTakesTheEditThenSwitchesCaptureByTheOutcome)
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
        {"name then choice", true, "/tmp/typed.txt", QString("/tmp/chosen.txt"), true,
         "/tmp/chosen.txt"},
        {"empty then cancel", true, "", std::nullopt, false, ""},
        {"empty then choice", true, "", QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"},
        {"box off, choice", false, "/tmp/stored.txt", QString("/tmp/chosen.txt"), true,
         "/tmp/chosen.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Show(c.saveReceived, "/tmp/stored.txt");
        if (Edit("captureFileEdit")->isEnabled())
            Edit("captureFileEdit")->setText(c.typed);
        answers = {c.answer};
        Button("browseButton")->click();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].captureFileName, c.typed);
        EXPECT_EQ(Box("captureBox")->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialogTest, DoubleClickInTheEditTakesItsTextAndAsksForAFile)
{
    struct {
        std::optional<QString> answer;
        bool boxChecked;
        const char* captureFileName;
    } const cases[] = {{std::nullopt, false, "/tmp/typed.txt"},
                       {QString("/tmp/chosen.txt"), true, "/tmp/chosen.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.captureFileName);
        Fresh();
        Show(true, "/tmp/stored.txt");
        Edit("captureFileEdit")->setText("/tmp/typed.txt");
        answers = {c.answer};
        QTest::mouseDClick(Edit("captureFileEdit"), Qt::LeftButton);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].captureFileName, "/tmp/typed.txt");
        EXPECT_EQ(Box("captureBox")->isChecked(), c.boxChecked);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        ExpectEditFollowsBox();
    }
}

TEST_F(OptionsDialogTest, DoubleClickInADisabledEditDoesNothing)
{
    Show(false, "/tmp/stored.txt");
    QTest::mouseDClick(Edit("captureFileEdit"), Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(Box("captureBox")->isChecked());
}

// OK takes the edit as sessionSettings.captureFileName and the boxes as sessionSettings.addCrLf and
// sessionSettings.saveReceived; an empty edit switches saving off whatever the box showed.
TEST_F(OptionsDialogTest, OkTakesTheControlsOver)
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
            Box("addCrLfBox")->setChecked(c.crLf);
            Box("captureBox")->setChecked(c.box);
            Edit("captureFileEdit")->setText(c.edit);
            Button("okButton")->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(sessionSettings.addCrLf, c.addCrLf);
        EXPECT_EQ(sessionSettings.saveReceived, c.saveReceived);
        EXPECT_EQ(sessionSettings.captureFileName, c.captureFileName);
        EXPECT_EQ(Box("captureBox")->isChecked(), c.saveReceived);
        ExpectEditFollowsBox();
        EXPECT_TRUE(calls.empty());
    }
}

struct KeyCase {
    const char* focus;
    int key;
    int result;
};

class OptionsKeys : public OptionsDialogTest, public testing::WithParamInterface<KeyCase> {};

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
        Box("addCrLfBox")->setChecked(false);
        Edit("captureFileEdit")->setText("/tmp/typed.txt");
        auto* target = c.focus == std::string("optionsDialog") ? static_cast<QWidget*>(form.get())
                                                               : form->findChild<QWidget*>(c.focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(c.key));
    });
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(Box("addCrLfBox")->isChecked());
    if (result == QDialog::Accepted) {
        EXPECT_FALSE(sessionSettings.addCrLf);
        EXPECT_EQ(sessionSettings.captureFileName, "/tmp/typed.txt");
    } else {
        EXPECT_TRUE(sessionSettings.addCrLf);
        EXPECT_TRUE(sessionSettings.saveReceived);
    }
    const bool ellipsisPressed = c.focus == std::string("browseButton") && c.key == Qt::Key_Return;
    EXPECT_EQ(calls.size(), ellipsisPressed ? 1u : 0u);
    // Only OK and "..." take the edit's text as sessionSettings.captureFileName.
    const bool taken = result == QDialog::Accepted || ellipsisPressed;
    EXPECT_EQ(sessionSettings.captureFileName, taken ? "/tmp/typed.txt" : "/tmp/stored.txt");
}

INSTANTIATE_TEST_SUITE_P(
    OptionsDialogTest, OptionsKeys,
    testing::Values(KeyCase{"addCrLfBox", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"captureBox", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"okButton", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"optionsDialog", Qt::Key_Escape, QDialog::Rejected},
                    KeyCase{"captureFileEdit", Qt::Key_Escape, StillOpen},
                    KeyCase{"browseButton", Qt::Key_Escape, StillOpen},
                    KeyCase{"addCrLfBox", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"captureBox", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"captureFileEdit", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"captureFileEdit", Qt::Key_Enter, QDialog::Accepted},
                    KeyCase{"okButton", Qt::Key_Return, QDialog::Accepted},
                    KeyCase{"browseButton", Qt::Key_Return, StillOpen}),
    [](const auto& info) {
        return std::string(info.param.focus)
               + (info.param.key == Qt::Key_Escape  ? "Esc"
                  : info.param.key == Qt::Key_Enter ? "Enter"
                                                    : "Return");
    });

TEST_F(OptionsDialogTest, CloseBoxCancels)
{
    sessionSettings.saveReceived = false;
    const int result = ShowModalWith([&] {
        Box("addCrLfBox")->setChecked(false);
        form->close();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(sessionSettings.addCrLf);
}

// Mouse input through the window, as the window system delivers it: a double-click arrives as
// press, release, double-click, release.
TEST_F(OptionsDialogTest, LabelClickTogglesTheCrLfBoxAndADoubleClickLeavesIt)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QWindow* window = form->windowHandle();
    const QLabel* label = Label("addCrLfLabel");
    const QPoint onLabel = label->mapTo(form.get(), label->rect().center());
    struct {
        const char* name;
        int clicks;
        bool doubleClick;
        bool checked;
    } const cases[] = {{"click", 1, false, false},
                       {"two clicks", 2, false, true},
                       {"double-click", 0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Box("addCrLfBox")->setChecked(true);
        for (int i = 0; i < c.clicks; ++i)
            QTest::mouseClick(window, Qt::LeftButton, {}, onLabel);
        if (c.doubleClick)
            QTest::mouseDClick(window, Qt::LeftButton, {}, onLabel);
        EXPECT_EQ(Box("addCrLfBox")->isChecked(), c.checked);
    }
    form->hide();
}

}  // namespace
