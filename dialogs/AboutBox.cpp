// The about box: its controls, fonts and places, the mail link and the OK button's keys.
#include "dialogs/AboutBox.h"

#include "controls/RaisedLabel.h"
#include "controls/LinkLabel.h"
#include "dialogs/DesignFonts.h"
#include "platform/ui/Ui.h"
#include "resources/Artwork.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// The maker's addresses: where the credit line mails to, and the home page (without a scheme).
const QString MakerMail = "vastel@example.org";
const QString MakerHomePage = "example.org";

constexpr QSize ClientSize(225, 202);
// The smallest text size a caption is shrunk to.
constexpr int SmallestPixelSize = 6;
const QColor Blue(0, 0, 255);
const QColor Navy(0, 0, 128);
const QColor Red(255, 0, 0);

// The box's captions were fitted to the design fonts; a wider substitute is shrunk, one pixel at a
// time, until the caption fits its place again.
void FitCaption(QLabel* label, int room)
{
    QFont font = label->font();
    while (font.pixelSize() > SmallestPixelSize && QFontMetrics(font).horizontalAdvance(label->text()) > room)
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
}

}  // namespace

TAbout_Form::TAbout_Form(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Image1(new QLabel(this)), Label1(new QLabel(this)), Label2(new QLabel(this)), DRLabel1(new TDRLabel(this)),
      Label3(new QLabel(this)), URLLabel1(new TURLLabel(this)), Bevel1(new QFrame(this)),
      BitBtn1(new QPushButton(this))
{
    setWindowTitle("About...");
    setFixedSize(ClientSize);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setFont(DesignFont("Tahoma", 11));
    CreateLabels();
    CreateLinks();
    CreateButton();
}

void TAbout_Form::CreateLabels()
{
    Image1->setObjectName("Image1");
    Image1->setGeometry(16, 25, 41, 41);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(artwork::ProgramIcon());

    Label1->setObjectName("Label1");
    Label1->setGeometry(80, 16, 94, 39);
    Label1->setFont(DesignFont("Impact", 32));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText("Vastel");
    FitCaption(Label1, Label1->width());

    Label2->setObjectName("Label2");
    Label2->setGeometry(120, 56, 54, 14);
    Label2->setFont(DesignFont("Arial", 11));
    Label2->setText("version 4.4");
    FitCaption(Label2, Label2->width());

    Label3->setObjectName("Label3");
    Label3->setGeometry(15, 112, 102, 13);
    Label3->setFont(DesignFont("Tahoma", 11));
    Label3->setText("Visit my homepage at");
    FitCaption(Label3, Label3->width());

    Bevel1->setObjectName("Bevel1");
    Bevel1->setGeometry(8, 136, 209, 10);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    // An etched line along the bottom edge of the rectangle.
    Bevel1->setFrameRect(QRect(0, Bevel1->height() - 2, Bevel1->width(), 2));
}

void TAbout_Form::CreateLinks()
{
    DRLabel1->setObjectName("DRLabel1");
    DRLabel1->setGeometry(56, 80, 104, 16);
    DRLabel1->setFont(DesignFont("Verdana", 13));
    DRLabel1->SetFontColor(palette().color(QPalette::WindowText));
    DRLabel1->setText("Created by Ardo");
    DRLabel1->setToolTip("Click to mail me...");
    // The box's own settings, whatever a new label starts with.
    DRLabel1->SetHiColor(Blue);
    DRLabel1->SetLoColor(Navy);
    DRLabel1->SetBorder(boNone);
    DRLabel1->SetCtl3D(true);
    DRLabel1->SetBlinkInterval(300);
    DRLabel1->SetBlink(blNone);
    DRLabel1->SetDeep(1);
    // The label breaks its caption at word boundaries; the shadow needs its own pixel beside it.
    FitCaption(DRLabel1, DRLabel1->width() - DRLabel1->Deep());
    connect(DRLabel1, &TDRLabel::Click, this, &TAbout_Form::DRLabel1Click);

    URLLabel1->setObjectName("URLLabel1");
    URLLabel1->setGeometry(120, 112, 91, 13);
    QFont linkFont = DesignFont("Tahoma", 11);
    linkFont.setUnderline(true);
    URLLabel1->setFont(linkFont);
    URLLabel1->SetFontColor(Blue);
    URLLabel1->setText("http://" + MakerHomePage);
    URLLabel1->SetURL(MakerHomePage);
    FitCaption(URLLabel1, URLLabel1->width());
    URLLabel1->SetColorMoveOver(Red);
}

void TAbout_Form::CreateButton()
{
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(72, 160, 81, 25);
    BitBtn1->setText("OK");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setFont(DesignFont("MS Sans Serif", 11, true));
    BitBtn1->setDefault(true);
    // The only control that takes the focus; Esc on it closes the box through the dialog's own
    // Esc handling, with the Cancel result.
    BitBtn1->setFocus();
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

int TAbout_Form::ShowModal() { return exec(); }

void TAbout_Form::DRLabel1Click()
{
    ui::ShellOpen("mailto:" + MakerMail + "?Subject=" + "\"Mail from Vastel user\"", ui::ShowCommand::Maximized);
}

void TAbout_Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* display = screen())
        move(display->availableGeometry().center() - frameGeometry().center() + pos());
}
