// The setup dialog: the host and the port of the next session, saved with the other settings on OK.
#include "dialogs/SetupDialog.h"
#include "controls/AccessibleNames.h"

#include "controls/CaptionedGroupBox.h"
#include "controls/DesignFonts.h"
#include "dialogs/OkButtonIcon.h"
#include "dialogs/ServicesDialog.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Ui.h"
#include "resources/Artwork.h"
#include "settings/SessionSettings.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <limits>

namespace {

QGroupBox* makeGroupBox(QWidget* parent, const char* name, const QString& caption,
                        const QRect& geometry)
{
    auto* box = new CaptionedGroupBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

// A single-line edit at (8, 16) in its group box, taking text of any length.
QLineEdit* makeEdit(QGroupBox* parent, const char* name, const QString& tooltip)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(8, 16, 137, 21);
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setToolTip(tooltip);
    return edit;
}

}  // namespace

SetupDialog::SetupDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("setupDialog");
    setWindowTitle("Setup");
    // A tool window: small caption bar with only a close box, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setFont(designFont("Tahoma", 11));
    setFixedSize(188, 215);
    createControls();
    fillFromSettings();
}

SetupDialog::~SetupDialog() { saveOnClose(); }

void SetupDialog::createControls()
{
    const QPixmap title = artwork::setupTitle();
    titlePicture = new QLabel(this);
    titlePicture->setObjectName("titlePicture");
    titlePicture->setPixmap(title);
    titlePicture->setGeometry(QRect(QPoint(38, 16), title.size()));

    hostBox = makeGroupBox(this, "hostBox", " IP Addres", QRect(16, 56, 153, 49));
    hostEdit = makeEdit(hostBox, "hostEdit", "IP addres or host name of computer to connect to.");
    portBox = makeGroupBox(this, "portBox", " Port ", QRect(16, 112, 153, 49));
    portEdit = makeEdit(portBox, "portEdit",
                        "Specifies TCP port. Every service has standar port number, eg. 80 is "
                        "http, 25 smtp, 6667 irc");

    okButton = new QPushButton(okButtonIcon(), "OK", this);
    okButton->setObjectName("okButton");
    okButton->setGeometry(56, 176, 75, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &SetupDialog::acceptSetup);
    hostEdit->setAccessibleName("Host address");
    portEdit->setAccessibleName("Port number");
    nameControlsFromCaptions(this);

    portEdit->installEventFilter(this);

    setTabOrder(hostEdit, portEdit);
    setTabOrder(portEdit, okButton);
    hostEdit->setFocus();
}

void SetupDialog::fillFromSettings()
{
    portEdit->setText(sessionSettings.portText);
    hostEdit->setText(sessionSettings.hostAddress);
}

void SetupDialog::saveOnClose()
{
    ui::runGuarded([this] { saveSettings(portEdit->text(), hostEdit->text()); });
}

QString SetupDialog::host() const { return hostEdit->text(); }

QString SetupDialog::port() const { return portEdit->text(); }

int SetupDialog::showModal()
{
    move(screen()->availableGeometry().center() - rect().center());
    return exec();
}

void SetupDialog::acceptSetup()
{
    const auto takeEdits = [this] {
        sessionSettings.hostAddress = hostEdit->text();
        sessionSettings.portText = portEdit->text();
    };
    try {
        saveSettings(portEdit->text(), hostEdit->text());
        takeEdits();
    } catch (const ERegistryException& error) {
        // A settings file set aside is told, but the edits were saved in a new one.
        if (error.kind() == ERegistryException::Kind::FileKeptAside)
            takeEdits();
        ui::showException(error.Message());
    } catch (const Exception& error) {
        ui::showException(error.Message());
    }
    accept();
}

void SetupDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc cancels from the edits and from the dialog itself; the OK button has no key handler,
    // so Esc does nothing while it has the focus.
    if (event->matches(QKeySequence::Cancel) && focusWidget() == okButton)
        return;
    QDialog::keyPressEvent(event);
}

bool SetupDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == portEdit && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        pickServicePort();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SetupDialog::pickServicePort()
{
    if (servicesDialog)
        servicesDialog->showModal();
    // Whatever the dialog's outcome: the pick just made, an earlier one, or empty text.
    portEdit->setText(pickedPort);
}
