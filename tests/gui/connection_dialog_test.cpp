// The connection dialog: "Use TLS" and the listener's files, their "..." choosers, OK, Cancel, Esc.
#include "dialogs/ConnectionDialog.h"

#include "settings/SessionSettings.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A result no button of the dialog gives: the dialog was still open and the test closed it.
constexpr int StillOpen = 42;

class ConnectionDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        sessionSettings.useTls = false;
        sessionSettings.useUdp = false;
        sessionSettings.tlsCertificateFile.clear();
        sessionSettings.tlsKeyFile.clear();
        sessionSettings.lineEnding = LineEnding::CrLf;
        sessionSettings.keepListening = false;
        sessionSettings.peerLimit = SessionSettings::DefaultPeerLimit;
        form = std::make_unique<ConnectionDialog>();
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

    QCheckBox* Box(const char* name) const { return control<QCheckBox>(form.get(), name); }
    QLineEdit* Edit(const char* name) const { return control<QLineEdit>(form.get(), name); }
    QPushButton* Button(const char* name) const { return control<QPushButton>(form.get(), name); }
    QLabel* Label(const char* name) const { return control<QLabel>(form.get(), name); }

    RecordingUi ui;
    std::unique_ptr<ConnectionDialog> form;
};

TEST_F(ConnectionDialogTest, HasItsRowsInTheDialogFontsWithNamesAndAccessLetters)
{
    EXPECT_EQ(form->windowTitle(), "Connection");
    EXPECT_EQ(form->windowType(), Qt::Tool);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const struct {
        const char* name;
        const char* text;
        const char* accessibleName;
    } cases[] = {
        {"useTlsBox", "&Use TLS", "Use TLS"},
        {"tlsCertificateEditLabel", "&Certificate:", ""},
        {"tlsCertificateEdit", "", "Certificate:"},
        {"tlsCertificateChooser", "...", "Choose certificate file"},
        {"tlsKeyEditLabel", "&Key:", ""},
        {"tlsKeyEdit", "", "Key:"},
        {"tlsKeyChooser", "...", "Choose key file"},
        {"lineEndingBoxLabel", "Line &ending:", ""},
        {"lineEndingBox", "", "Line ending"},
        {"keepListeningBox", "Keep &listening", "Keep listening"},
        {"peerLimitBoxLabel", "Peers at &most:", ""},
        {"peerLimitBox", "", "Peers at most"},
        {"okButton", "OK", "OK"},
        {"cancelButton", "Cancel", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = control<QWidget>(form.get(), c.name);
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        EXPECT_EQ(text, c.text);
        if (*c.accessibleName) {
            EXPECT_EQ(widget->accessibleName(), c.accessibleName);
        }
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QCheckBox*>(widget)) {
            EXPECT_LE(widget->sizeHint().width(), widget->width()) << "not cut off";
        }
    }
    // The other dialogs' fonts: the window's, the boxes', the "..." buttons' bold one.
    const QFontInfo windowFont(form->font());
    EXPECT_EQ(windowFont.pixelSize(), 11);
    EXPECT_EQ(QFontInfo(Box("useTlsBox")->font()).pixelSize(), 11);
    EXPECT_TRUE(Button("tlsCertificateChooser")->font().bold());
    EXPECT_TRUE(Button("tlsKeyChooser")->font().bold());
    EXPECT_EQ(Button("tlsKeyChooser")->size(), QSize(25, 21));
    EXPECT_TRUE(Button("okButton")->isDefault());
    EXPECT_FALSE(Button("okButton")->icon().isNull());
    EXPECT_EQ(Button("okButton")->size(), QSize(75, 25));
    // The rows stand one below the other, each "..." right of its edit.
    EXPECT_LT(Box("useTlsBox")->geometry().bottom(),
              Edit("tlsCertificateEdit")->mapTo(form.get(), QPoint(0, 0)).y());
    EXPECT_LT(Edit("tlsCertificateEdit")->mapTo(form.get(), QPoint(0, 0)).y(),
              Edit("tlsKeyEdit")->mapTo(form.get(), QPoint(0, 0)).y());
    EXPECT_GT(Button("tlsKeyChooser")->mapTo(form.get(), QPoint(0, 0)).x(),
              Edit("tlsKeyEdit")->mapTo(form.get(), QPoint(Edit("tlsKeyEdit")->width(), 0)).x());
    form->hide();
}

// The box shows the setting at every showing; OK takes it over, Esc and Cancel do not.
TEST_F(ConnectionDialogTest, UseTlsBoxShowsTheSettingAndOnlyOkTakesItOver)
{
    EXPECT_FALSE(Box("useTlsBox")->isChecked()) << "off until the person turns it on";
    for (const bool stored : {false, true}) {
        for (const int close : {int(Qt::Key_Return), int(Qt::Key_Escape), 0}) {
            SCOPED_TRACE(std::string(stored ? "on" : "off") + ", close " + std::to_string(close));
            const bool ok = close == Qt::Key_Return;
            sessionSettings.useTls = stored;
            Box("useTlsBox")->setChecked(!stored);
            const int result = ShowModalWith([&] {
                EXPECT_EQ(Box("useTlsBox")->isChecked(), stored);
                Box("useTlsBox")->click();
                Box("useTlsBox")->setFocus();
                if (close)
                    QTest::keyClick(Box("useTlsBox"), Qt::Key(close));
                else
                    Button("cancelButton")->click();
            });
            EXPECT_EQ(result, ok ? QDialog::Accepted : QDialog::Rejected);
            EXPECT_EQ(sessionSettings.useTls, ok ? !stored : stored);
        }
    }
}

// The listener's files show the settings at every showing; OK takes the edits over, Esc does not.
TEST_F(ConnectionDialogTest, TlsFileEditsShowTheSettingsAndOnlyOkTakesThemOver)
{
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Esc");
        sessionSettings.useTls = true;
        sessionSettings.tlsCertificateFile = "/stored/cert.pem";
        sessionSettings.tlsKeyFile = "/stored/key.pem";
        const int result = ShowModalWith([&] {
            EXPECT_EQ(Edit("tlsCertificateEdit")->text(), "/stored/cert.pem");
            EXPECT_EQ(Edit("tlsKeyEdit")->text(), "/stored/key.pem");
            Edit("tlsCertificateEdit")->setFocus();
            Edit("tlsCertificateEdit")->selectAll();
            QTest::keyClicks(Edit("tlsCertificateEdit"), "/new/cert.pem");
            Edit("tlsKeyEdit")->clear();
            QTest::keyClick(Edit("tlsKeyEdit"), ok ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(result, ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(sessionSettings.tlsCertificateFile, ok ? "/new/cert.pem" : "/stored/cert.pem");
        EXPECT_EQ(sessionSettings.tlsKeyFile, ok ? "" : "/stored/key.pem");
        EXPECT_TRUE(sessionSettings.useTls);
    }
}

// The line ending shows the setting, CR LF until another is chosen; OK takes a choice over, Esc
// does not.
TEST_F(ConnectionDialogTest, LineEndingShowsTheSettingAndOnlyOkTakesItOver)
{
    const struct {
        LineEnding stored;
        int chosen;
        bool ok;
        LineEnding after;
    } cases[] = {
        {LineEnding::CrLf, 1, true, LineEnding::Lf},
        {LineEnding::Lf, 2, true, LineEnding::Cr},
        {LineEnding::Cr, 0, true, LineEnding::CrLf},
        {LineEnding::CrLf, 2, false, LineEnding::CrLf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        sessionSettings.lineEnding = c.stored;
        const int result = ShowModalWith([&] {
            auto* box = control<QComboBox>(form.get(), "lineEndingBox");
            EXPECT_EQ(box->currentIndex(), int(c.stored));
            EXPECT_EQ(box->currentText(), (QStringList{"CR LF", "LF", "CR"}[int(c.stored)]));
            box->setCurrentIndex(c.chosen);
            if (c.ok)
                Button("okButton")->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(result, c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(sessionSettings.lineEnding, c.after);
    }
}

// Keep listening and its bound show the settings; the bound is usable only while the box is
// ticked; OK takes both over, Esc neither.
TEST_F(ConnectionDialogTest, KeepListeningShowsTheSettingsAndOnlyOkTakesThemOver)
{
    const struct {
        bool stored;
        int storedLimit;
        bool ok;
    } cases[] = {{false, 64, true}, {true, 5, true}, {false, 64, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedLimit);
        sessionSettings.keepListening = c.stored;
        sessionSettings.peerLimit = c.storedLimit;
        const int result = ShowModalWith([&] {
            auto* limit = control<QSpinBox>(form.get(), "peerLimitBox");
            EXPECT_EQ(Box("keepListeningBox")->isChecked(), c.stored);
            EXPECT_EQ(limit->value(), c.storedLimit);
            EXPECT_EQ(limit->isEnabled(), c.stored);
            EXPECT_EQ(Label("peerLimitBoxLabel")->isEnabled(), c.stored);
            Box("keepListeningBox")->setChecked(!c.stored);
            EXPECT_EQ(limit->isEnabled(), !c.stored);
            limit->setValue(0);
            EXPECT_EQ(limit->value(), 1) << "at least one peer";
            limit->setValue(c.storedLimit + 1);
            if (c.ok)
                Button("okButton")->click();
            else
                QTest::keyClick(limit, Qt::Key_Escape);
        });
        EXPECT_EQ(result, c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(sessionSettings.keepListening, c.ok ? !c.stored : c.stored);
        EXPECT_EQ(sessionSettings.peerLimit, c.ok ? c.storedLimit + 1 : c.storedLimit);
    }
}

// The file rows, captions and choosers included, are usable exactly while "Use TLS" is ticked.
TEST_F(ConnectionDialogTest, FileRowsAreUsableOnlyWhileUseTlsIsTicked)
{
    const char* const rows[] = {
        "tlsCertificateEditLabel", "tlsCertificateEdit", "tlsCertificateChooser",
        "tlsKeyEditLabel",         "tlsKeyEdit",         "tlsKeyChooser"};
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored on" : "stored off");
        sessionSettings.useTls = stored;
        form->fillFromSettings();
        for (const bool on : {stored, !stored, stored}) {
            Box("useTlsBox")->setChecked(on);
            for (const char* name : rows)
                EXPECT_EQ(control<QWidget>(form.get(), name)->isEnabled(), on) << name;
        }
    }
}

// "..." runs an open-file dialog that starts at the file named and puts the chosen one in the
// edit; a cancelled dialog leaves the edit as it was. Nothing is taken over before OK.
TEST_F(ConnectionDialogTest, ChoosersPutTheChosenFileInTheirEdit)
{
    sessionSettings.useTls = true;
    sessionSettings.tlsKeyFile = "/keys/old.pem";
    ui.fileAnswers = {QString("/certs/chain.pem"), std::nullopt};
    const int result = ShowModalWith([&] {
        Button("tlsCertificateChooser")->click();
        Button("tlsKeyChooser")->click();
    });
    EXPECT_EQ(result, StillOpen);
    ASSERT_EQ(ui.fileDialogs.size(), 2);
    for (const auto& request : ui.fileDialogs) {
        EXPECT_TRUE(request.existingFile);
        EXPECT_EQ(request.filters.back(), "All Files (*.*)");
    }
    EXPECT_EQ(ui.fileDialogs[0].initialFileName, "");
    EXPECT_EQ(ui.fileDialogs[1].initialFileName, "/keys/old.pem");
    EXPECT_EQ(ui.fileDialogs[1].initialFolder, "/keys");
    EXPECT_EQ(Edit("tlsCertificateEdit")->text(), "/certs/chain.pem");
    EXPECT_EQ(Edit("tlsKeyEdit")->text(), "/keys/old.pem");
    EXPECT_EQ(sessionSettings.tlsCertificateFile, "");
}

// The protocol shows the setting at every showing and only OK takes it over. With UDP, "Use TLS"
// and the file rows are unavailable, a line says why, and the box keeps its tick for TCP again.
TEST_F(ConnectionDialogTest, ProtocolRowChoosesUdpWithoutTls)
{
    auto* protocol = control<QComboBox>(form.get(), "protocolBox");
    EXPECT_EQ(Label("protocolBoxLabel")->text(), "&Protocol:");
    EXPECT_EQ(protocol->accessibleName(), "Protocol:");
    EXPECT_EQ(protocol->currentText(), "TCP") << "TCP until the person chooses UDP";
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Esc");
        sessionSettings.useUdp = false;
        sessionSettings.useTls = true;
        const int result = ShowModalWith([&] {
            EXPECT_TRUE(form->focusWidget() == protocol);
            EXPECT_TRUE(Box("useTlsBox")->isEnabled());
            EXPECT_TRUE(Edit("tlsKeyEdit")->isEnabled());
            EXPECT_FALSE(Label("noTlsReason")->isVisible());
            protocol->setCurrentText("UDP");
            EXPECT_FALSE(Box("useTlsBox")->isEnabled());
            EXPECT_TRUE(Box("useTlsBox")->isChecked());
            for (const char* row : {"tlsCertificateEdit", "tlsKeyChooser", "tlsKeyEditLabel"})
                EXPECT_FALSE(control<QWidget>(form.get(), row)->isEnabled()) << row;
            EXPECT_TRUE(Label("noTlsReason")->isVisible());
            EXPECT_EQ(Label("noTlsReason")->text(),
                      "No TLS over UDP: datagram TLS (DTLS) is not supported");
            QTest::keyClick(protocol, ok ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(result, ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(sessionSettings.useUdp, ok);
        EXPECT_TRUE(sessionSettings.useTls);
    }
    ShowModalWith([&] {
        EXPECT_EQ(protocol->currentText(), "UDP");
        protocol->setCurrentText("TCP");
        EXPECT_TRUE(Box("useTlsBox")->isEnabled());
        EXPECT_TRUE(Edit("tlsKeyEdit")->isEnabled());
        EXPECT_FALSE(Label("noTlsReason")->isVisible());
        Button("okButton")->click();
    });
    EXPECT_FALSE(sessionSettings.useUdp);
}

}  // namespace
