// The image on the dialogs' OK buttons: the style's standard OK icon, looked up once, when first
// drawn.
#pragma once

#include <QIcon>

// The style searches the icon theme at every look-up: the four dialogs share one, made when first
// drawn.
QIcon okButtonIcon();
