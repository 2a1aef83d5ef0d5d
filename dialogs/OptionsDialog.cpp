// The options dialog: CR LF on sent lines, the save-to-file box (the capture switch) and the
// capture file.
#include "dialogs/OptionsDialog.h"
#include "controls/AccessibleNames.h"

#include "controls/CaptionedGroupBox.h"
#include "controls/DesignFonts.h"
#include "dialogs/OkButtonIcon.h"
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

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& caption,
                        const QRect& geometry)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

}  // namespace

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("optionsDialog");
    setWindowTitle("Options");
    // A tool window: small caption bar with a close box, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setFont(designFont("MS Sans Serif", 11));
    setFixedSize(251, 204);
    createControls();
}

void OptionsDialog::createControls()
{
    optionsBox = new CaptionedGroupBox(" Options ", this);
    optionsBox->setObjectName("optionsBox");
    optionsBox->setGeometry(8, 8, 241, 145);
    optionsBox->setFont(designFont("Tahoma", 11));

    const QPixmap title = artwork::optionsTitle();
    titlePicture = new QLabel(optionsBox);
    titlePicture->setObjectName("titlePicture");
    titlePicture->setPixmap(title);
    titlePicture->setGeometry(QRect(QPoint(64, 16), title.size()));
    titlePicture->setAccessibleName("Options");  // not the group box's padded caption

    addCrLfBox = makeCheckBox(optionsBox, "addCrLfBox",
                              "Add carriage return and line feed to every", QRect(8, 48, 225, 17));
    addCrLfBox->setChecked(true);
    addCrLfBox->setToolTip(CrLfTip);
    // The long caption fits its fixed width as it did in the design font with the gaps between
    // its words a pixel narrower; the letters stay as the font draws them.
    QFont captionFont = addCrLfBox->font();
    captionFont.setWordSpacing(-1);
    addCrLfBox->setFont(captionFont);

    addCrLfLabel = new QLabel("send line (\\r\\n)", optionsBox);
    addCrLfLabel->setObjectName("addCrLfLabel");
    addCrLfLabel->setGeometry(28, 64, 71, 13);
    addCrLfLabel->setToolTip(CrLfTip);
    addCrLfLabel->installEventFilter(this);

    captureBox =
        makeCheckBox(optionsBox, "captureBox", "Save received data to file", QRect(8, 80, 193, 17));
    connect(captureBox, &QCheckBox::toggled, this, &OptionsDialog::captureBoxChanged);

    createFileControls();

    okButton = new QPushButton(okButtonIcon(), "OK", this);
    okButton->setObjectName("okButton");
    okButton->setGeometry(88, 168, 75, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &OptionsDialog::acceptOptions);

    setTabOrder(addCrLfBox, captureBox);
    setTabOrder(captureBox, captureFileEdit);
    setTabOrder(captureFileEdit, browseButton);
    setTabOrder(browseButton, okButton);
    addCrLfBox->setFocus();
    browseButton->setAccessibleName("Choose capture file");
    captureFileEdit->setAccessibleName("Capture file name");
    addCrLfBox->setAccessibleName("Add carriage return and line feed to every send line");
    nameControlsFromCaptions(this);
}

void OptionsDialog::createFileControls()
{
    captureFileEdit = new QLineEdit("[FileName]", optionsBox);
    captureFileEdit->setObjectName("captureFileEdit");
    captureFileEdit->setGeometry(24, 104, 169, 21);
    captureFileEdit->setMaxLength(std::numeric_limits<int>::max());
    captureFileEdit->setToolTip("Enter filename here");
    captureFileEdit->installEventFilter(this);
    setCaptureFileNameUsable(true);

    browseButton = new QPushButton("...", optionsBox);
    browseButton->setObjectName("browseButton");
    browseButton->setGeometry(200, 104, 25, 21);
    browseButton->setFont(designFont("MS Sans Serif", 11, true));
    // Enter on "..." presses "..." rather than OK.
    browseButton->setAutoDefault(true);
    connect(browseButton, &QPushButton::clicked, this, &OptionsDialog::browseForCaptureFile);
}

int OptionsDialog::showModal()
{
    fillFromSettings();
    move(screen()->availableGeometry().center() - rect().center());
    return exec();
}

void OptionsDialog::fillFromSettings()
{
    addCrLfBox->setChecked(sessionSettings.addCrLf);
    // A change of the box runs captureBoxChanged now, while the edit still shows its old text.
    captureBox->setChecked(sessionSettings.saveReceived);
    captureFileEdit->setText(sessionSettings.captureFileName);
    if (!sessionSettings.captureFileName.isEmpty() && sessionSettings.saveReceived) {
        setCaptureFileNameUsable(true);
    } else {
        setCaptureFileNameUsable(false);
        captureBox->setChecked(false);
    }
}

void OptionsDialog::captureBoxChanged()
{
    if (!captureBox->isChecked()) {
        setCaptureFileNameUsable(false);
        return;
    }
    setCaptureFileNameUsable(true);
    if (captureFileEdit->text().isEmpty())
        browseForCaptureFile();
}

void OptionsDialog::browseForCaptureFile()
{
    chooseFromFileEdit();
    const bool named = !captureFileEdit->text().isEmpty();
    captureBox->setChecked(named);
    setCaptureFileNameUsable(named);
}

void OptionsDialog::chooseFromFileEdit()
{
    sessionSettings.captureFileName = captureFileEdit->text();
    if (chooseCaptureFile)
        chooseCaptureFile();
}

void OptionsDialog::acceptOptions()
{
    sessionSettings.captureFileName = captureFileEdit->text();
    if (sessionSettings.captureFileName.isEmpty())
        captureBox->setChecked(false);
    sessionSettings.addCrLf = addCrLfBox->isChecked();
    sessionSettings.saveReceived = captureBox->isChecked();
    accept();
}

void OptionsDialog::addCrLfLabelClicked() { addCrLfBox->toggle(); }

void OptionsDialog::addCrLfLabelDoubleClicked() { addCrLfBox->toggle(); }

bool OptionsDialog::captureEnabled() const { return captureBox->isChecked(); }

void OptionsDialog::setCaptureEnabled(bool on) { captureBox->setChecked(on); }

void OptionsDialog::setCaptureFileName(const QString& path) { captureFileEdit->setText(path); }

void OptionsDialog::setCaptureFileNameUsable(bool usable)
{
    captureFileEdit->setEnabled(usable);
    const QPalette standard = QApplication::palette(captureFileEdit);
    QPalette palette = captureFileEdit->palette();
    palette.setColor(QPalette::Base, standard.color(usable ? QPalette::Base : QPalette::Button));
    captureFileEdit->setPalette(palette);
}

void OptionsDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc closes with Cancel from each box, from OK and from the dialog itself; the file-name
    // edit and "..." have no key handler, so Esc does nothing there.
    if (event->matches(QKeySequence::Cancel)
        && (focusWidget() == captureFileEdit || focusWidget() == browseButton))
        return;
    QDialog::keyPressEvent(event);
}

bool OptionsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == addCrLfLabel)
        return addCrLfLabelMouseEvent(event);
    // Filters see events even of a disabled edit; a disabled one takes no double-click.
    if (watched == captureFileEdit && captureFileEdit->isEnabled()
        && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        chooseFromFileEdit();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool OptionsDialog::addCrLfLabelMouseEvent(QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (type == QEvent::MouseButtonPress) {
        addCrLfLabelPressed_ = true;
    } else if (type == QEvent::MouseButtonDblClick) {
        addCrLfLabelDoubleClicked();
    } else {
        const bool click =
            addCrLfLabelPressed_ && addCrLfLabel->rect().contains(mouse->position().toPoint());
        addCrLfLabelPressed_ = false;
        if (click)
            addCrLfLabelClicked();
    }
    return true;
}
