// A style's standard icon, asked of the style only when the icon is first drawn or measured.
#pragma once

#include <QIcon>
#include <QStyle>

namespace ui {

// Looking a standard icon up can be slow: the style may search the icon theme, or read the
// picture through every image-format plugin. With `style` null, the application's style at the
// time of the first drawing is asked; a style gone by then is stood in for the same way. Copies
// of the icon share the look-up.
QIcon deferredStandardIcon(QStyle::StandardPixmap which, QStyle* style = nullptr);

}  // namespace ui
