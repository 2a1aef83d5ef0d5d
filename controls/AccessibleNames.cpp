// Accessible names from captions: " Options " and "&OK" are read as "Options" and "OK".
#include "controls/AccessibleNames.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace {

QString plain(const QString& caption)
{
    // "&&" is a literal ampersand, a lone "&" marks the access letter.
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size() && caption[i + 1] != u'\n')
            ++i;
        plain.append(caption[i]);
    }
    return plain.simplified();
}

void name(QWidget* widget, const QString& caption)
{
    if (!widget->accessibleName().isEmpty())
        return;
    if (const QString name = plain(caption); !name.isEmpty())
        widget->setAccessibleName(name);
}

}  // namespace

void nameControlsFromCaptions(QWidget* root)
{
    for (auto* button : root->findChildren<QAbstractButton*>())
        name(button, button->text());
    for (auto* box : root->findChildren<QGroupBox*>())
        name(box, box->title());
    for (auto* label : root->findChildren<QLabel*>())
        if (label->buddy())
            name(label->buddy(), label->text());
}
