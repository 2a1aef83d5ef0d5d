// The system's font configuration, read on a thread of its own while the application starts.
#pragma once

#include <latch>
#include <thread>

namespace ui {

// Reading fontconfig's configuration (parsing its XML files) is the largest single cost of the
// first text a window draws. Started before the application is made, it overlaps with Qt's
// connection to the window system and the loading of its plugins; wait() before any font is used.
class FontConfigLoad {
public:
    FontConfigLoad();
    // Waits for the thread to end.
    ~FontConfigLoad() = default;
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;

    // Returns once the configuration is fontconfig's current one.
    void wait();

private:
    std::latch loaded_{1};
    std::jthread loader_;  // after the latch, which it counts down
};

}  // namespace ui
