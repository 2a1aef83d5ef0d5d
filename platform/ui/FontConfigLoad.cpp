// The system's font configuration, read on a thread of its own while the application starts.
#include "platform/ui/FontConfigLoad.h"

#include <fontconfig/fontconfig.h>

namespace ui {

// FcInit makes the configuration it loads the current one, the one Qt's font database asks for
// later; fontconfig installs it atomically, so a caller on another thread meanwhile is safe.
FontConfigLoad::FontConfigLoad() : loader_([] { FcInit(); }) {}

void FontConfigLoad::wait()
{
    if (loader_.joinable())
        loader_.join();
}

}  // namespace ui
