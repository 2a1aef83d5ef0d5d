// The options dialog's file choice through the main window's capture-file dialog.
#include "tests/gui/Program.h"
#include "tests/support/Controls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FileChoice : public testing::Test {
protected:
    void SetUp() override { StoreSettings("127.0.0.1", "7", true, false, ""); }

    // Shows the options dialog and runs `steps` inside it, then leaves it with Esc.
    void InOptions(const std::function<void()>& steps)
    {
        QTimer::singleShot(0, program.optionsDialog, [&] {
            steps();
            program.optionsDialog->reject();
        });
        control<QAction>(program.mainWindow, "optionsAction")->trigger();
    }

    Program program;
    QCheckBox* box() const { return control<QCheckBox>(program.optionsDialog, "captureBox"); }
    QLineEdit* edit() const { return control<QLineEdit>(program.optionsDialog, "captureFileEdit"); }
    QPushButton* button(const char* name) const
    {
        return control<QPushButton>(program.optionsDialog, name);
    }
};

TEST_F(FileChoice, CheckingTheBoxWithAnEmptyEditRunsTheDialogAsDesigned)
{
    program.ui.fileAnswers.push_back(QString("/tmp/capture/cap.txt"));
    InOptions([&] { box()->setChecked(true); });
    ASSERT_EQ(program.ui.fileDialogs.size(), 1);
    const auto& request = program.ui.fileDialogs.front();
    EXPECT_EQ(request.title, "Save received data to file");
    EXPECT_EQ(request.filters, (QStringList{"Text Files (*.txt)", "All Files (*.*)"}));
    EXPECT_EQ(request.defaultSuffix, "txt");
    EXPECT_EQ(request.initialFolder, "");
    EXPECT_TRUE(box()->isChecked());
    EXPECT_EQ(edit()->text(), "/tmp/capture/cap.txt");
    EXPECT_EQ(sessionSettings.captureFileName, "/tmp/capture/cap.txt");

    // The next run starts in the folder of the name and with the name last confirmed.
    InOptions([&] { button("browseButton")->click(); });
    ASSERT_EQ(program.ui.fileDialogs.size(), 2);
    EXPECT_EQ(program.ui.fileDialogs[1].initialFolder, "/tmp/capture/");
    EXPECT_EQ(program.ui.fileDialogs[1].initialFileName, "/tmp/capture/cap.txt");
}

TEST_F(FileChoice, CancelledDialogAfterCheckingLeavesCaptureOff)
{
    InOptions([&] { box()->setChecked(true); });
    EXPECT_EQ(program.ui.fileDialogs.size(), 1);
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(edit()->isEnabled());
}

TEST_F(FileChoice, EllipsisWithANameThenCancelKeepsCaptureOnWithThatName)
{
    InOptions([&] {
        program.ui.fileAnswers.push_back(QString("/tmp/a.txt"));
        box()->setChecked(true);
        edit()->setText("/tmp/typed.txt");
        button("browseButton")->click();  // cancelled: no answer queued
    });
    EXPECT_TRUE(box()->isChecked());
    EXPECT_TRUE(edit()->isEnabled());
    EXPECT_EQ(sessionSettings.captureFileName, "/tmp/typed.txt");
}

TEST_F(FileChoice, DoubleClickThenCancelSwitchesCaptureOff)
{
    InOptions([&] {
        program.ui.fileAnswers.push_back(QString("/tmp/a.txt"));
        box()->setChecked(true);
        edit()->setText("/tmp/typed.txt");
        QTest::mouseDClick(edit(), Qt::LeftButton);
    });
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(edit()->isEnabled());
    EXPECT_EQ(sessionSettings.captureFileName, "/tmp/typed.txt");
}

TEST_F(FileChoice, EllipsisWithANameAndAConfirmedChoiceSwitchesToTheChosenFile)
{
    program.ui.fileAnswers.push_back(QString("/tmp/first.txt"));
    program.ui.fileAnswers.push_back(QString("/tmp/second.txt"));
    InOptions([&] {
        box()->setChecked(true);
        button("browseButton")->click();
    });
    EXPECT_EQ(program.ui.fileDialogs.size(), 2);
    EXPECT_TRUE(box()->isChecked());
    EXPECT_EQ(edit()->text(), "/tmp/second.txt");
    EXPECT_EQ(sessionSettings.captureFileName, "/tmp/second.txt");
}

TEST_F(FileChoice, CheckedThenEscapedCaptureStopsAtTheNextShowing)
{
    program.ui.fileAnswers.push_back(QString("/tmp/cap.txt"));
    InOptions([&] { box()->setChecked(true); });
    ASSERT_TRUE(box()->isChecked()) << "the box stays the capture switch after Esc";
    InOptions([] {});
    EXPECT_FALSE(box()->isChecked()) << "SaveReceived is still false";
    EXPECT_FALSE(edit()->isEnabled());
}

TEST_F(FileChoice, ShowingWithAnEmptiedEditAndSaveReceivedRunsTheDialogDuringTheShowing)
{
    program.ui.fileAnswers.push_back(QString("/tmp/cap.txt"));
    InOptions([&] {
        box()->setChecked(true);
        button("okButton")->click();  // OK: sessionSettings.saveReceived true with that file
    });
    ASSERT_TRUE(sessionSettings.saveReceived);
    InOptions([&] {
        edit()->clear();
        box()->setChecked(false);
    });
    InOptions([] {});  // the file dialog opened by the showing is cancelled
    EXPECT_EQ(program.ui.fileDialogs.size(), 2) << "the showing itself opened the file dialog";
    EXPECT_EQ(sessionSettings.captureFileName, "");
    EXPECT_FALSE(box()->isChecked());
}

TEST_F(FileChoice, BareNameGivesNoInitialFolder)
{
    sessionSettings.captureFileName = "cap.txt";
    program.mainWindow->chooseCaptureFile();
    ASSERT_EQ(program.ui.fileDialogs.size(), 1);
    EXPECT_EQ(program.ui.fileDialogs.front().initialFolder, "");
}

}  // namespace
