// Start-up time: exec to the first top-level window mapped on the X server, for the program and
// for a bare Qt main window, in interleaved rounds; run under Xvfb (DISPLAY set). Given a third
// program (a stock window that draws text), it is measured in the same rounds as well.
//   startup <vastel> <bare_window> [rounds] [text_window]
// Only the client's side is measured: the time from exec to the X server's MapNotify. What the
// X server then takes to draw the frame is left out.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the program with a fresh settings folder and returns the milliseconds until it maps a
// top-level window; -1 when none came within 20 s.
double TimeToMap(xcb_connection_t* x, const char* program, const std::string& configHome)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0
            && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("XDG_RUNTIME_DIR=" + configHome + "-runtime");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};

    while (xcb_generic_event_t* stale = xcb_poll_for_event(x))
        std::free(stale);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, argv, envp.data()) != 0) {
        std::perror(program);
        std::exit(1);
    }
    double ms = -1;
    const int fd = xcb_get_file_descriptor(x);
    while (Clock::now() - start < std::chrono::seconds(20)) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (!event) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{0, 100000};
            select(fd + 1, &readable, nullptr, nullptr, &wait);
            continue;
        }
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return ms;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One program's line: the median, the fastest and the slowest round.
void PrintTimes(const char* name, const std::vector<double>& times, const char* note)
{
    std::printf("  %-17s %7.1f ms (min %.1f, max %.1f)%s\n", name, Median(times),
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), note);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup <vastel> <bare_window> [rounds] [text_window]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;
    const char* textWindow = argc > 4 ? argv[4] : nullptr;
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "startup: no X display (run under xvfb-run)\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const std::string config =
        std::filesystem::temp_directory_path() / ("vastel-startup-" + std::to_string(getpid()));
    std::filesystem::create_directory(config + "-runtime");
    std::filesystem::permissions(config + "-runtime", std::filesystem::perms::owner_all);
    std::vector<double> program, bare, text;
    TimeToMap(x, argv[1], config);  // warm the caches the same way for each
    TimeToMap(x, argv[2], config);
    if (textWindow)
        TimeToMap(x, textWindow, config);
    for (int i = 0; i < rounds; ++i) {
        std::filesystem::remove_all(config);
        program.push_back(TimeToMap(x, argv[1], config));
        bare.push_back(TimeToMap(x, argv[2], config));
        if (textWindow)
            text.push_back(TimeToMap(x, textWindow, config));
    }
    std::filesystem::remove_all(config);
    std::filesystem::remove_all(config + "-runtime");
    xcb_disconnect(x);
    if (std::count(program.begin(), program.end(), -1.0)
        || std::count(bare.begin(), bare.end(), -1.0)
        || std::count(text.begin(), text.end(), -1.0)) {
        std::fprintf(stderr, "startup: a window did not appear within 20 s\n");
        return 1;
    }
    const double p = Median(program), b = Median(bare);
    std::printf("start-up, exec to the first window mapped, median of %d interleaved rounds\n",
                rounds);
    PrintTimes("vastel", program, "");
    PrintTimes("bare QMainWindow", bare, "");
    if (textWindow) {
        const double t = Median(text);
        PrintTimes("stock text window", text, ": menu bar, line edit, status label");
        std::printf(
            "  stock text window / bare QMainWindow: %.2f; vastel / stock text window: %.2f\n",
            t / b, p / t);
    }
    std::printf("ratio: %.2f (vastel / bare QMainWindow; lower is better)\n", p / b);
    return 0;
}
