// The desktop's style, with the arrows of the toolbar's and menu bar's extension buttons made when
// first drawn.
#pragma once

#include <QProxyStyle>

namespace ui {

// Qt reads its standard icons through the image format plugins, and the first one read loads every
// plugin installed. Every menu bar and toolbar makes an extension button at once, but shows it only
// when its window is too narrow for its commands: their arrows are read when first drawn instead.
// Everything else is the style's own.
class LazyIconStyle : public QProxyStyle {
public:
    // The style the application would choose by itself.
    LazyIconStyle() = default;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace ui
