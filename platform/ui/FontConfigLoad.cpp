// The system's font configuration, read on a thread of its own while the application starts.
#include "platform/ui/FontConfigLoad.h"

#include "platform/ui/FontCoverage.h"

#include <fontconfig/fontconfig.h>

namespace ui {

// FcInit makes the configuration it loads the current one, the one Qt's font database asks for
// later; fontconfig installs it atomically, so a caller on another thread meanwhile is safe. Then
// the thread gathers which characters the fonts have, which nothing waits for until a character
// that the view's font lacks is drawn.
FontConfigLoad::FontConfigLoad()
    : loader_([this] {
          FcInit();
          loaded_.count_down();
          someFontHas(0);
      })
{
}

void FontConfigLoad::wait() { loaded_.wait(); }

}  // namespace ui
