// The setup dialog: the host and the port of the next session, saved with the other settings on OK.
#include "dialogs/SetupDialog.h"

#include "dialogs/DesignFonts.h"
#include "dialogs/ServicesDialog.h"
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

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

// A single-line edit at (8, 16) in its group box, taking text of any length.
QLineEdit* MakeEdit(QGroupBox* parent, const char* name, const QString& tooltip)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(8, 16, 137, 21);
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setToolTip(tooltip);
    return edit;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form2");
    setWindowTitle("Setup");
    // A tool window: small caption bar with only a close box, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DesignFont("Tahoma", 11));
    setFixedSize(188, 215);
    createControls();
    FormCreate();
}

TForm2::~TForm2() { FormDestroy(); }

void TForm2::createControls()
{
    const QPixmap title = artwork::SetupTitle();
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(title);
    Image1->setGeometry(QRect(QPoint(38, 16), title.size()));

    GroupBox2 = MakeGroupBox(this, "GroupBox2", " IP Addres", QRect(16, 56, 153, 49));
    Edit2 = MakeEdit(GroupBox2, "Edit2", "IP addres or host name of computer to connect to.");
    GroupBox1 = MakeGroupBox(this, "GroupBox1", " Port ", QRect(16, 112, 153, 49));
    Edit1 = MakeEdit(GroupBox1, "Edit1",
                     "Specifies TCP port. Every service has standar port number, eg. 80 is http, 25 smtp, 6667 irc");

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(56, 176, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);

    Edit1->installEventFilter(this);

    setTabOrder(Edit2, Edit1);
    setTabOrder(Edit1, BitBtn1);
    Edit2->setFocus();
}

void TForm2::FormCreate()
{
    Edit1->setText(sessionSettings.portText);
    Edit2->setText(sessionSettings.hostAddress);
}

void TForm2::FormDestroy()
{
    ui::RunGuarded([this] { saveSettings(Edit1->text(), Edit2->text()); });
}

int TForm2::ShowModal()
{
    move(screen()->availableGeometry().center() - rect().center());
    return exec();
}

void TForm2::BitBtn1Click()
{
    try {
        saveSettings(Edit1->text(), Edit2->text());
        sessionSettings.hostAddress = Edit2->text();
        sessionSettings.portText = Edit1->text();
    } catch (const Exception& error) {
        ui::ShowException(error.Message());
    }
    accept();
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Esc cancels from the edits and from the dialog itself; the OK button has no key handler,
    // so Esc does nothing while it has the focus.
    if (event->matches(QKeySequence::Cancel) && focusWidget() == BitBtn1)
        return;
    QDialog::keyPressEvent(event);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Edit1DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::Edit1DblClick()
{
    if (Form5)
        Form5->ShowModal();
    // Whatever the dialog's outcome: the pick just made, an earlier one, or empty text.
    Edit1->setText(PickedPort);
}
