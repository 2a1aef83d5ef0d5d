// Accessible names from captions: " Options " and "&OK" are read as "Options" and "OK".
#include "controls/AccessibleNames.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>

namespace {

QString Plain(QString caption)
{
    // "&&" is a literal ampersand, a lone "&" marks the access letter.
    caption.replace(QRegularExpression("&(.)"), "\\1");
    return caption.simplified();
}

void Name(QWidget* widget, const QString& caption)
{
    if (widget->accessibleName().isEmpty() && !Plain(caption).isEmpty())
        widget->setAccessibleName(Plain(caption));
}

}  // namespace

void nameControlsFromCaptions(QWidget* root)
{
    for (auto* button : root->findChildren<QAbstractButton*>())
        Name(button, button->text());
    for (auto* box : root->findChildren<QGroupBox*>())
        Name(box, box->title());
    for (auto* label : root->findChildren<QLabel*>())
        if (label->buddy())
            Name(label->buddy(), label->text());
}
