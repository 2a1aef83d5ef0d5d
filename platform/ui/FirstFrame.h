// Showing a window and letting it paint before the program goes on with what the frame does not
// need.
#pragma once

#include <chrono>

class QWidget;

namespace ui {

// Shows the top-level `window` and returns once it has painted its first frame, or after `limit`
// without one (a window manager may hold the window back). Meanwhile the window's events are
// handled, but input waits in the queue, and a request to close the window is put off until the
// caller's own loop runs.
void showFirstFrame(QWidget* window, std::chrono::milliseconds limit);

}  // namespace ui
