// The setup dialog: its controls, OK saving and taking the edits over, Esc and Enter, a refused
// save.
#include "dialogs/SetupDialog.h"

#include "dialogs/ServicesDialog.h"

#include "settings/SessionSettings.h"
#include "tests/gui/GroupBoxFrame.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingUi.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A result no button of the dialog gives: the dialog was still open and the test closed it.
constexpr int StillOpen = 42;

QString StoreFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vastel";
}

struct Settings {
    QString host, port, captureFileName;
    bool addCrLf = true, saveReceived = false;
};

// What the store holds, read back through the load.
Settings Stored()
{
    sessionSettings.hostAddress.clear();
    sessionSettings.portText.clear();
    loadSettings();
    return {sessionSettings.hostAddress, sessionSettings.portText, sessionSettings.captureFileName,
            sessionSettings.addCrLf, sessionSettings.saveReceived};
}

class SetupDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        QDir(StoreFolder()).removeRecursively();
        QFile::remove(StoreFolder());
        sessionSettings.hostAddress = "old.example";
        sessionSettings.portText = "7";
        sessionSettings.addCrLf = false;
        sessionSettings.saveReceived = true;
        sessionSettings.captureFileName = "/tmp/capture.txt";
        form = std::make_unique<SetupDialog>();
    }

    void TearDown() override
    {
        form.reset();
        QFile::remove(StoreFolder());
    }

    // The store's folder is a regular file: nothing can be written.
    static void MakeStoreUnwritable()
    {
        QDir().mkpath(QFileInfo(StoreFolder()).path());
        QFile blocker(StoreFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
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

    void Type(const QString& host, const QString& port)
    {
        Edit("hostEdit")->selectAll();
        QTest::keyClicks(Edit("hostEdit"), host);
        Edit("portEdit")->selectAll();
        QTest::keyClicks(Edit("portEdit"), port);
    }

    // The dialog's controls by their object names.
    QLineEdit* Edit(const char* name) const { return control<QLineEdit>(form.get(), name); }
    QPushButton* OkButton() const { return control<QPushButton>(form.get(), "okButton"); }

    RecordingUi ui;
    std::unique_ptr<SetupDialog> form;
};

struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;
    const char* toolTip;
};

TEST_F(SetupDialogTest, HasItsControlsWhereTheyBelongWithTheirTexts)
{
    EXPECT_EQ(form->windowTitle(), "Setup");
    EXPECT_EQ(form->size(), QSize(188, 215));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->windowType(), Qt::Tool);
    const ControlCase cases[] = {
        {"titlePicture", "setupDialog", {38, 16, 113, 29}, "", ""},
        {"hostBox", "setupDialog", {16, 56, 153, 49}, " IP Addres", ""},
        {"hostEdit",
         "hostBox",
         {8, 16, 137, 21},
         "old.example",
         "IP addres or host name of computer to connect to."},
        {"portBox", "setupDialog", {16, 112, 153, 49}, " Port ", ""},
        {"portEdit",
         "portBox",
         {8, 16, 137, 21},
         "7",
         "Specifies TCP port. Every service has standar port number, eg. 80 is http, 25 smtp, 6667 "
         "irc"},
        {"okButton", "setupDialog", {56, 176, 75, 25}, "OK", ""},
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
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            text = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        EXPECT_EQ(text, c.text);
    }
    const auto* titlePicture = control<QLabel>(form.get(), "titlePicture");
    EXPECT_FALSE(titlePicture->pixmap().isNull());
    EXPECT_EQ(titlePicture->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(OkButton()->isDefault());
    EXPECT_FALSE(OkButton()->icon().isNull());
}

TEST_F(SetupDialogTest, TabOrderRunsFromTheHostToThePortToOk)
{
    const QWidget* expected[] = {Edit("hostEdit"), Edit("portEdit"), OkButton(), Edit("hostEdit")};
    QWidget* widget = Edit("hostEdit");
    for (const QWidget* next : expected) {
        EXPECT_EQ(widget, next) << widget->objectName().toStdString();
        do
            widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus);
    }
}

TEST_F(SetupDialogTest, EditsTakeTextOfAnyLengthAsItIs)
{
    const QString host = "  " + QString(100000, 'h') + " \t";
    Edit("hostEdit")->setText(host);
    EXPECT_EQ(Edit("hostEdit")->text(), host);
}

// OK (the button, or Enter in either edit) saves the edits and the other three settings, then
// takes the edits over as the session's host and port.
TEST_F(SetupDialogTest, OkSavesAndTakesTheEditsOver)
{
    const char* const ways[] = {"okButton", "portEdit", "hostEdit"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        const QString host = QString("host-via-%1.example").arg(way);
        const int result = ShowModalWith([&] {
            Type(host, "http");
            auto* target = form->findChild<QWidget*>(way);
            target->setFocus();
            if (target == OkButton())
                OkButton()->click();
            else
                QTest::keyClick(target, Qt::Key_Return);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(sessionSettings.hostAddress, host);
        EXPECT_EQ(sessionSettings.portText, "http");
        const Settings stored = Stored();
        EXPECT_EQ(stored.host, host);
        EXPECT_EQ(stored.port, "http");
        EXPECT_FALSE(stored.addCrLf);
        EXPECT_TRUE(stored.saveReceived);
        EXPECT_EQ(stored.captureFileName, "/tmp/capture.txt");
        EXPECT_TRUE(ui.boxes.isEmpty());
    }
}

TEST_F(SetupDialogTest, OkWithEmptyEditsStoresThemEmpty)
{
    const int result = ShowModalWith([&] {
        Edit("portEdit")->clear();
        Edit("hostEdit")->clear();
        OkButton()->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(sessionSettings.hostAddress, "");
    EXPECT_EQ(sessionSettings.portText, "");
    const Settings stored = Stored();
    EXPECT_EQ(stored.host, "");
    EXPECT_EQ(stored.port, "");
}

struct EscCase {
    const char* focus;
    int result;
};

class SetupEsc : public SetupDialogTest, public testing::WithParamInterface<EscCase> {};

// Esc cancels from either edit and from the dialog itself, and does nothing on OK. Cancelling keeps
// the session's host and port and stores nothing, but the edits keep what was typed.
TEST_P(SetupEsc, CancelsFromTheEditsOnly)
{
    const EscCase& c = GetParam();
    const int result = ShowModalWith([&] {
        Type("typed.example", "typed-port");
        auto* target = c.focus == std::string("setupDialog") ? static_cast<QWidget*>(form.get())
                                                             : form->findChild<QWidget*>(c.focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sessionSettings.hostAddress, "old.example");
    EXPECT_EQ(sessionSettings.portText, "7");
    EXPECT_EQ(form->host(), "typed.example");
    EXPECT_EQ(form->port(), "typed-port");
    EXPECT_FALSE(QFile::exists(StoreFolder() + "/registry.reg"));
}

INSTANTIATE_TEST_SUITE_P(SetupDialogTest, SetupEsc,
                         testing::Values(EscCase{"portEdit", QDialog::Rejected},
                                         EscCase{"hostEdit", QDialog::Rejected},
                                         EscCase{"setupDialog", QDialog::Rejected},
                                         EscCase{"okButton", StillOpen}),
                         [](const auto& info) { return std::string(info.param.focus); });

TEST_F(SetupDialogTest, CloseBoxCancels)
{
    const int result = ShowModalWith([&] {
        Type("typed.example", "typed-port");
        form->close();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(sessionSettings.hostAddress, "old.example");
}

// Typed text left with Esc is what the end of the program stores.
TEST_F(SetupDialogTest, DestructionSavesWhatTheEditsHold)
{
    ShowModalWith([&] {
        Type("typed.example", "typed-port");
        form->reject();
    });
    form.reset();
    EXPECT_TRUE(ui.boxes.isEmpty());
    const Settings stored = Stored();
    EXPECT_EQ(stored.host, "typed.example");
    EXPECT_EQ(stored.port, "typed-port");
    EXPECT_FALSE(stored.addCrLf);
    EXPECT_TRUE(stored.saveReceived);
}

// A refused save is shown in the standard error box; OK still closes the dialog with OK but the
// edits are not taken over. The end of the program shows the same box.
TEST_F(SetupDialogTest, RefusedSaveIsShownAndTheEditsAreNotTakenOver)
{
    MakeStoreUnwritable();
    const int result = ShowModalWith([&] {
        Type("new.example", "80");
        OkButton()->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(sessionSettings.hostAddress, "old.example");
    EXPECT_EQ(sessionSettings.portText, "7");
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, "Failed to set data for 'IP_port'");
    EXPECT_EQ(ui.boxes[0].caption, "Vastel");
    EXPECT_EQ(ui.boxes[0].icon, ui::Icon::Error);
    EXPECT_EQ(ui.boxes[0].buttons, ui::Buttons::Ok);

    form.reset();
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[1].text, "Failed to set data for 'IP_port'");
}

// A settings file that became unparseable while the program ran is set aside at OK, and the
// person is told as at start; the edits were saved in a new file, so they are taken over.
TEST_F(SetupDialogTest, FileSetAsideAtOkIsToldAndTheEditsAreTakenOver)
{
    QDir().mkpath(StoreFolder());
    QFile broken(StoreFolder() + "/registry.reg");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[General]\nport=6379\n");
    broken.close();
    const int result = ShowModalWith([&] {
        Type("new.example", "80");
        OkButton()->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(sessionSettings.hostAddress, "new.example");
    EXPECT_EQ(sessionSettings.portText, "80");
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith("The settings file \"" + StoreFolder()
                                            + "/registry.reg\" could not be read (line 1: "))
        << ui.boxes[0].text.toStdString();
    EXPECT_TRUE(
        ui.boxes[0].text.contains("It was kept as \"" + StoreFolder() + "/registry.reg.bad-"))
        << ui.boxes[0].text.toStdString();
    EXPECT_EQ(ui.boxes[0].icon, ui::Icon::Error);
    form.reset();
    EXPECT_EQ(ui.boxes.size(), 1);
    const Settings stored = Stored();
    EXPECT_EQ(stored.host, "new.example");
    EXPECT_EQ(stored.port, "80");
}

struct PickCase {
    const char* name;
    QString earlierPick;  // pickedPort before the double-click
    int row;              // the row picked in the services dialog; -1: closed without a pick
    QString port;         // the port edit afterwards
};

class SetupPortPick : public SetupDialogTest, public testing::WithParamInterface<PickCase> {};

TEST_P(SetupPortPick, DoubleClickPutsPickedPortIntoThePortEditWhateverItHolds)
{
    ServicesDialog services;
    form->attachServices(&services);
    pickedPort = GetParam().earlierPick;
    Edit("portEdit")->setText("typed");
    bool servicesShown = false;
    QTimer::singleShot(0, &services, [&] {
        servicesShown = services.isVisible();
        if (GetParam().row < 0) {
            services.reject();
            return;
        }
        control<QListWidget>(&services, "serviceList")->setCurrentRow(GetParam().row);
        control<QPushButton>(&services, "okButton")->click();
    });
    QTest::mouseDClick(Edit("portEdit"), Qt::LeftButton);
    EXPECT_TRUE(servicesShown);
    EXPECT_EQ(Edit("portEdit")->text(), GetParam().port);
    EXPECT_EQ(sessionSettings.portText, "7") << "nothing is taken over before OK";
}

INSTANTIATE_TEST_SUITE_P(Picks, SetupPortPick,
                         testing::Values(PickCase{"no_pick_yet", "", -1, ""},
                                         PickCase{"earlier_pick_kept", "80", -1, "80"},
                                         PickCase{"smtp_picked", "80", 32, "25"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
