// The options dialog: CR LF on sent lines, the save-to-file box (the capture switch) and the capture file.
#include "dialogs/OptionsDialog.h"

#include "dialogs/DesignFonts.h"
#include "resources/Artwork.h"
#include "settings/SessionSettings.h"

#include <QApplication>
#include <QCheckBox>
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

const QString CrLfTip = "Checked is default";

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form4");
    setWindowTitle("Options");
    // A tool window: small caption bar with a close box, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DesignFont("MS Sans Serif", 11));
    setFixedSize(251, 204);
    createControls();
}

void TForm4::createControls()
{
    GroupBox1 = new QGroupBox(" Options ", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 8, 241, 145);
    // Narrowed a little, so that the CR LF box's long caption and its second line fit their
    // fixed sizes as they did in the design font.
    QFont groupFont = DesignFont("Tahoma", 11);
    groupFont.setStretch(82);
    GroupBox1->setFont(groupFont);

    const QPixmap title = artwork::OptionsTitle();
    Image1 = new QLabel(GroupBox1);
    Image1->setObjectName("Image1");
    Image1->setPixmap(title);
    Image1->setGeometry(QRect(QPoint(64, 16), title.size()));

    CheckBox1 = MakeCheckBox(GroupBox1, "CheckBox1", "Add carriage return and line feed to every", QRect(8, 48, 225, 17));
    CheckBox1->setChecked(true);
    CheckBox1->setToolTip(CrLfTip);

    Label1 = new QLabel("send line (\\r\\n)", GroupBox1);
    Label1->setObjectName("Label1");
    Label1->setGeometry(28, 64, 71, 13);
    Label1->setToolTip(CrLfTip);
    Label1->installEventFilter(this);

    CheckBox2 = MakeCheckBox(GroupBox1, "CheckBox2", "Save received data to file", QRect(8, 80, 193, 17));
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm4::CheckBox2Click);

    createFileControls();

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(88, 168, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);

    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, Edit1);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, BitBtn1);
    CheckBox1->setFocus();
}

void TForm4::createFileControls()
{
    Edit1 = new QLineEdit("[FileName]", GroupBox1);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(24, 104, 169, 21);
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setToolTip("Enter filename here");
    Edit1->installEventFilter(this);
    SetEditUsable(true);

    Button1 = new QPushButton("...", GroupBox1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(200, 104, 25, 21);
    Button1->setFont(DesignFont("MS Sans Serif", 11, true));
    // Enter on "..." presses "..." rather than OK.
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
}

int TForm4::ShowModal()
{
    FormShow();
    move(screen()->availableGeometry().center() - rect().center());
    return exec();
}

void TForm4::FormShow()
{
    CheckBox1->setChecked(sessionSettings.addCrLf);
    // A change of the box runs CheckBox2Click now, while the edit still shows its old text.
    CheckBox2->setChecked(sessionSettings.saveReceived);
    Edit1->setText(sessionSettings.captureFileName);
    if (!sessionSettings.captureFileName.isEmpty() && sessionSettings.saveReceived) {
        SetEditUsable(true);
    } else {
        SetEditUsable(false);
        CheckBox2->setChecked(false);
    }
}

void TForm4::CheckBox2Click()
{
    if (!CheckBox2->isChecked()) {
        SetEditUsable(false);
        return;
    }
    SetEditUsable(true);
    if (Edit1->text().isEmpty())
        Button1Click();
}

void TForm4::Button1Click()
{
    Edit1DblClick();
    const bool named = !Edit1->text().isEmpty();
    CheckBox2->setChecked(named);
    SetEditUsable(named);
}

void TForm4::Edit1DblClick()
{
    sessionSettings.captureFileName = Edit1->text();
    if (Setfilename)
        Setfilename();
}

void TForm4::BitBtn1Click()
{
    sessionSettings.captureFileName = Edit1->text();
    if (sessionSettings.captureFileName.isEmpty())
        CheckBox2->setChecked(false);
    sessionSettings.addCrLf = CheckBox1->isChecked();
    sessionSettings.saveReceived = CheckBox2->isChecked();
    accept();
}

void TForm4::Label1Click() { CheckBox1->toggle(); }

void TForm4::Label1DblClick() { CheckBox1->toggle(); }

void TForm4::SetEditUsable(bool usable)
{
    Edit1->setEnabled(usable);
    const QPalette standard = QApplication::palette(Edit1);
    QPalette palette = Edit1->palette();
    palette.setColor(QPalette::Base, standard.color(usable ? QPalette::Base : QPalette::Button));
    Edit1->setPalette(palette);
}

void TForm4::keyPressEvent(QKeyEvent* event)
{
    // Esc closes with Cancel from either box, from OK and from the dialog itself; the file-name
    // edit and "..." have no key handler, so Esc does nothing there.
    if (event->matches(QKeySequence::Cancel) && (focusWidget() == Edit1 || focusWidget() == Button1))
        return;
    QDialog::keyPressEvent(event);
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label1)
        return label1MouseEvent(event);
    // Filters see events even of a disabled edit; a disabled one takes no double-click.
    if (watched == Edit1 && Edit1->isEnabled() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Edit1DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TForm4::label1MouseEvent(QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (type == QEvent::MouseButtonPress) {
        label1Pressed = true;
    } else if (type == QEvent::MouseButtonDblClick) {
        Label1DblClick();
    } else {
        const bool click = label1Pressed && Label1->rect().contains(mouse->position().toPoint());
        label1Pressed = false;
        if (click)
            Label1Click();
    }
    return true;
}
