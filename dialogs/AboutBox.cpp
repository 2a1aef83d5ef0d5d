// The about box: its controls, fonts and places, the mail link and the OK button's keys.
#include "dialogs/AboutBox.h"
#include "controls/AccessibleNames.h"

#include "controls/DesignFonts.h"
#include "controls/LinkLabel.h"
#include "controls/RaisedLabel.h"
#include "dialogs/OkButtonIcon.h"
#include "platform/ui/Ui.h"
#include "resources/Artwork.h"
#include "resources/ProgramInfo.h"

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
void fitCaption(QLabel* label, int room)
{
    QFont font = label->font();
    while (font.pixelSize() > SmallestPixelSize
           && QFontMetrics(font).horizontalAdvance(label->text()) > room)
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
}

}  // namespace

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      programPicture(new QLabel(this)),
      productLabel(new QLabel(this)),
      versionLabel(new QLabel(this)),
      creditLabel(new RaisedLabel(this)),
      homePageLabel(new QLabel(this)),
      homePageLink(new LinkLabel(this)),
      bevel(new QFrame(this)),
      okButton(new QPushButton(this))
{
    setWindowTitle("About...");
    setFixedSize(ClientSize);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setFont(designFont("Tahoma", 11));
    createLabels();
    createLinks();
    createButton();
}

void AboutBox::createLabels()
{
    programPicture->setObjectName("programPicture");
    programPicture->setGeometry(16, 25, 41, 41);
    programPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    programPicture->setPixmap(artwork::programIcon());

    productLabel->setObjectName("productLabel");
    productLabel->setGeometry(80, 16, 94, 39);
    productLabel->setFont(designFont("Impact", 32));
    productLabel->setTextFormat(Qt::PlainText);
    productLabel->setText("Vastel");
    fitCaption(productLabel, productLabel->width());

    versionLabel->setObjectName("versionLabel");
    versionLabel->setGeometry(120, 56, 54, 14);
    versionLabel->setFont(designFont("Arial", 11));
    versionLabel->setText(QString("version ") + program::Version);
    fitCaption(versionLabel, versionLabel->width());

    homePageLabel->setObjectName("homePageLabel");
    homePageLabel->setGeometry(15, 112, 102, 13);
    homePageLabel->setFont(designFont("Tahoma", 11));
    homePageLabel->setText("Visit my homepage at");
    fitCaption(homePageLabel, homePageLabel->width());

    bevel->setObjectName("bevel");
    bevel->setGeometry(8, 136, 209, 10);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // An etched line along the bottom edge of the rectangle.
    bevel->setFrameRect(QRect(0, bevel->height() - 2, bevel->width(), 2));
}

void AboutBox::createLinks()
{
    creditLabel->setObjectName("creditLabel");
    creditLabel->setGeometry(56, 80, 104, 16);
    creditLabel->setFont(designFont("Verdana", 13));
    creditLabel->setFontColor(palette().color(QPalette::WindowText));
    creditLabel->setText("Created by Ardo");
    creditLabel->setToolTip("Click to mail me...");
    // The box's own settings, whatever a new label starts with.
    creditLabel->setHighColor(Blue);
    creditLabel->setLowColor(Navy);
    creditLabel->setBorder(LabelBorder::None);
    creditLabel->setShadowEnabled(true);
    creditLabel->setBlinkInterval(300);
    creditLabel->setBlink(LabelBlink::None);
    creditLabel->setShadowDepth(1);
    // The label breaks its caption at word boundaries; the shadow needs its own pixel beside it.
    fitCaption(creditLabel, creditLabel->width() - creditLabel->shadowDepth());
    connect(creditLabel, &RaisedLabel::clicked, this, &AboutBox::mailMaker);

    homePageLink->setObjectName("homePageLink");
    homePageLink->setGeometry(120, 112, 91, 13);
    QFont linkFont = designFont("Tahoma", 11);
    linkFont.setUnderline(true);
    homePageLink->setFont(linkFont);
    homePageLink->setFontColor(Blue);
    homePageLink->setText("http://" + MakerHomePage);
    homePageLink->setUrl(MakerHomePage);
    fitCaption(homePageLink, homePageLink->width());
    homePageLink->setHoverColor(Red);
}

void AboutBox::createButton()
{
    okButton->setObjectName("okButton");
    okButton->setGeometry(72, 160, 81, 25);
    okButton->setText("OK");
    okButton->setIcon(okButtonIcon());
    nameControlsFromCaptions(this);
    okButton->setFont(designFont("MS Sans Serif", 11, true));
    okButton->setDefault(true);
    // The only control that takes the focus; Esc on it closes the box through the dialog's own
    // Esc handling, with the Cancel result.
    okButton->setFocus();
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

int AboutBox::showModal() { return exec(); }

void AboutBox::mailMaker()
{
    ui::shellOpen("mailto:" + MakerMail + "?Subject=" + "\"Mail from Vastel user\"",
                  ui::ShowCommand::Maximized);
}

void AboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* display = screen())
        move(display->availableGeometry().center() - frameGeometry().center() + pos());
}
