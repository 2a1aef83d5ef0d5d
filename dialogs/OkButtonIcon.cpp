// The image on the dialogs' OK buttons: the style's standard OK icon, looked up once, when first
// drawn.
#include "dialogs/OkButtonIcon.h"

#include "platform/ui/DeferredStandardIcon.h"

// The style's look-up searches the icon theme; no dialog is shown at start, so the search waits
// until an OK button is first drawn, and every button shares the one look-up.
QIcon okButtonIcon()
{
    static const QIcon icon = ui::deferredStandardIcon(QStyle::SP_DialogOkButton);
    return icon;
}
