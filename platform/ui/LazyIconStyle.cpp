// The desktop's style, with the arrows of the toolbar's and menu bar's extension buttons made when
// first drawn.
#include "platform/ui/LazyIconStyle.h"

#include "platform/ui/DeferredStandardIcon.h"

namespace ui {

QIcon LazyIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                  const QWidget* widget) const
{
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
        return deferredStandardIcon(icon, baseStyle());
    return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace ui
