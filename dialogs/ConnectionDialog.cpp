// The connection dialog: the protocol, "Use TLS" and the listener's certificate and key files, the
// line ending, keeping listening and its bound on peers, OK and Cancel.
#include "dialogs/ConnectionDialog.h"

#include "controls/AccessibleNames.h"
#include "controls/DesignFonts.h"
#include "dialogs/OkButtonIcon.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {

// The width of a path edit: room for a path of some length in the dialog font.
constexpr int PathWidth = 200;
// A bound well under the descriptors a process may hold.
constexpr int MaximumPeerLimit = 1000;

}  // namespace

ConnectionDialog::ConnectionDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("connectionDialog");
    setWindowTitle("Connection");
    // A tool window like the other dialogs: small caption bar with a close box, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setFont(designFont("MS Sans Serif", 11));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    rows = new QFormLayout;
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(4);
    column->addLayout(rows);

    protocolBox = new QComboBox(this);
    protocolBox->setObjectName("protocolBox");
    protocolBox->addItems({"TCP", "UDP"});
    protocolBox->setToolTip(
        "UDP: Connect sets the peer, Listen takes datagrams from anyone, and "
        "each line sent is one datagram");
    addRow("protocolBox", "&Protocol:", protocolBox, protocolBox);
    connect(protocolBox, &QComboBox::currentIndexChanged, this, &ConnectionDialog::tlsToggled);
    useTlsBox = new QCheckBox("&Use TLS", this);
    useTlsBox->setObjectName("useTlsBox");
    useTlsBox->setFont(designFont("Tahoma", 11));
    rows->addRow(useTlsBox);
    connect(useTlsBox, &QCheckBox::toggled, this, &ConnectionDialog::tlsToggled);
    noTlsReason = new QLabel("No TLS over UDP: datagram TLS (DTLS) is not supported", this);
    noTlsReason->setObjectName("noTlsReason");
    rows->addRow(noTlsReason);
    tlsCertificateEdit =
        addFileRow("tlsCertificateEdit", "&Certificate:", "Choose certificate file",
                   "Certificate chain (PEM)");
    tlsKeyEdit = addFileRow("tlsKeyEdit", "&Key:", "Choose key file", "Private key (PEM)");
    // What the options' "Add CR LF" box adds when it is on; its rows are in LineEnding's order.
    lineEndingBox = new QComboBox(this);
    lineEndingBox->setObjectName("lineEndingBox");
    lineEndingBox->addItems({"CR LF", "LF", "CR"});
    lineEndingBox->setAccessibleName("Line ending");
    lineEndingBox->setToolTip(
        "What the options' \"Add CR LF\" box adds to each line when it is on");
    addRow("lineEndingBox", "Line &ending:", lineEndingBox, lineEndingBox);
    keepListeningBox = new QCheckBox("Keep &listening", this);
    keepListeningBox->setObjectName("keepListeningBox");
    keepListeningBox->setFont(designFont("Tahoma", 11));
    keepListeningBox->setToolTip(
        "Listen accepts every connection until Cancel, each peer apart, instead of the first one");
    rows->addRow(keepListeningBox);
    peerLimitBox = new QSpinBox(this);
    peerLimitBox->setObjectName("peerLimitBox");
    peerLimitBox->setRange(1, MaximumPeerLimit);
    peerLimitBox->setAccessibleName("Peers at most");
    peerLimitBox->setToolTip("A connection beyond this many peers is accepted and closed at once");
    addRow("peerLimitBox", "Peers at &most:", peerLimitBox, peerLimitBox);
    connect(keepListeningBox, &QCheckBox::toggled, this, &ConnectionDialog::keepListeningToggled);

    okButton = new QPushButton(okButtonIcon(), "OK", this);
    okButton->setObjectName("okButton");
    okButton->setDefault(true);
    cancelButton = new QPushButton("Cancel", this);
    cancelButton->setObjectName("cancelButton");
    for (QPushButton* button : {okButton, cancelButton})
        button->setFixedSize(75, 25);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &ConnectionDialog::acceptConnection);
    connect(cancelButton, &QPushButton::clicked, this, &ConnectionDialog::reject);

    nameControlsFromCaptions(this);
    tlsToggled();
    keepListeningToggled();
    column->setSizeConstraint(QLayout::SetFixedSize);
}

void ConnectionDialog::addRow(const QString& name, const QString& caption, QWidget* field,
                              QWidget* buddy)
{
    auto* label = new QLabel(caption, this);
    label->setObjectName(name + "Label");
    label->setBuddy(buddy);
    rows->addRow(label, field);
}

QLineEdit* ConnectionDialog::addFileRow(const char* name, const QString& caption,
                                        const QString& chooserName, const QString& dialogTitle)
{
    auto* row = new QWidget(this);
    row->setObjectName(QString(name) + "Row");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(name);
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setFixedSize(PathWidth, 21);
    auto* chooser = new QPushButton("...", row);
    chooser->setObjectName(QString(name).replace("Edit", "Chooser"));
    chooser->setFont(designFont("MS Sans Serif", 11, true));
    chooser->setFixedSize(25, 21);
    chooser->setAccessibleName(chooserName);
    row->setAccessibleName(QString(caption).remove('&').remove(':') + " file");
    // Enter on "..." presses "..." rather than OK.
    chooser->setAutoDefault(true);
    line->addWidget(edit);
    line->addWidget(chooser);
    connect(chooser, &QPushButton::clicked, this,
            [this, edit, dialogTitle] { chooseFile(edit, dialogTitle); });
    addRow(name, caption, row, edit);
    return edit;
}

void ConnectionDialog::chooseFile(QLineEdit* edit, const QString& dialogTitle)
{
    ui::SaveFileRequest request;
    request.title = dialogTitle;
    request.filters = {"PEM files (*.pem *.crt *.key)", "All Files (*.*)"};
    request.existingFile = true;
    if (!edit->text().isEmpty()) {
        request.initialFolder = QFileInfo(edit->text()).absolutePath();
        request.initialFileName = edit->text();
    }
    if (const auto chosen = ui::getSaveFileName(request))
        edit->setText(chosen->name);
}

int ConnectionDialog::showModal()
{
    fillFromSettings();
    adjustSize();
    move(screen()->availableGeometry().center() - rect().center());
    return exec();
}

void ConnectionDialog::fillFromSettings()
{
    protocolBox->setCurrentIndex(sessionSettings.useUdp ? 1 : 0);
    useTlsBox->setChecked(sessionSettings.useTls);
    tlsCertificateEdit->setText(sessionSettings.tlsCertificateFile);
    tlsKeyEdit->setText(sessionSettings.tlsKeyFile);
    lineEndingBox->setCurrentIndex(int(sessionSettings.lineEnding));
    keepListeningBox->setChecked(sessionSettings.keepListening);
    peerLimitBox->setValue(sessionSettings.peerLimit);
    tlsToggled();
    keepListeningToggled();
    protocolBox->setFocus();
}

void ConnectionDialog::tlsToggled()
{
    // The box keeps its tick under UDP: TCP again brings TLS back as it was.
    const bool tcp = protocolBox->currentIndex() == 0;
    useTlsBox->setEnabled(tcp);
    noTlsReason->setVisible(!tcp);
    const bool files = tcp && useTlsBox->isChecked();
    for (QLineEdit* edit : {tlsCertificateEdit, tlsKeyEdit}) {
        edit->parentWidget()->setEnabled(files);
        if (auto* label = qobject_cast<QLabel*>(rows->labelForField(edit->parentWidget())))
            label->setEnabled(files);
    }
}

void ConnectionDialog::keepListeningToggled()
{
    const bool on = keepListeningBox->isChecked();
    peerLimitBox->setEnabled(on);
    rows->labelForField(peerLimitBox)->setEnabled(on);
}

void ConnectionDialog::acceptConnection()
{
    sessionSettings.useUdp = protocolBox->currentIndex() == 1;
    sessionSettings.useTls = useTlsBox->isChecked();
    sessionSettings.tlsCertificateFile = tlsCertificateEdit->text();
    sessionSettings.tlsKeyFile = tlsKeyEdit->text();
    sessionSettings.lineEnding = LineEnding(lineEndingBox->currentIndex());
    sessionSettings.keepListening = keepListeningBox->isChecked();
    sessionSettings.peerLimit = peerLimitBox->value();
    accept();
}
