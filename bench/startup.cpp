// Start-up time: exec to the first frame of the first top-level window on the X server, and the
// program's event loop answering after it, for the program and for a bare Qt main window, in
// interleaved rounds; run under Xvfb (DISPLAY set). Given a third program (a stock window that
// draws text), it is measured in the same rounds as well.
//   startup <vastel> <bare_window> [rounds] [text_window]
// Three times each: the X server's MapNotify; the first frame on the screen (the middle of the
// window no longer what it showed at the map, which comes before the program can paint); and the
// answer to a _NET_WM_PING sent then, which the program gives only when its loop runs again:
// after the dialogs it makes once the frame is up.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// What one start took, in milliseconds from exec; -1 where it did not come within 20 s.
struct Start {
    double mapped = -1;
    double painted = -1;
    double answered = -1;
};

xcb_atom_t Atom(xcb_connection_t* x, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// Two by two pixels in the middle of the window.
std::vector<uint8_t> MiddlePixels(xcb_connection_t* x, xcb_window_t window)
{
    std::vector<uint8_t> pixels;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!geometry)
        return pixels;
    const int16_t cx = int16_t(geometry->width / 2), cy = int16_t(geometry->height / 2);
    std::free(geometry);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, cx, cy, 2, 2, ~0u), nullptr);
    if (!image)
        return pixels;
    const uint8_t* data = xcb_get_image_data(image);
    pixels.assign(data, data + xcb_get_image_data_length(image));
    std::free(image);
    return pixels;
}

// Runs the program with a fresh settings folder and times its first window: mapped, painted, and
// its loop answering.
Start TimeStart(xcb_connection_t* x, const char* program, const std::string& configHome)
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
    Start result;
    const auto since = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const xcb_atom_t protocols = Atom(x, "WM_PROTOCOLS"), ping = Atom(x, "_NET_WM_PING");
    const int fd = xcb_get_file_descriptor(x);
    xcb_window_t window = XCB_WINDOW_NONE;
    std::vector<uint8_t> atMap;
    while (Clock::now() - start < std::chrono::seconds(20) && result.answered < 0) {
        if (window != XCB_WINDOW_NONE && result.painted < 0) {
            // Polled while nothing else is to be done: the frame leaves no event.
            const std::vector<uint8_t> now = MiddlePixels(x, window);
            if (!now.empty() && now != atMap) {
                result.painted = since();
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = window;
                message.type = protocols;
                message.data.data32[0] = ping;
                message.data.data32[1] = XCB_CURRENT_TIME;
                message.data.data32[2] = window;
                xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
                xcb_flush(x);
            }
        }
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (!event) {
            if (window != XCB_WINDOW_NONE && result.painted < 0)
                continue;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{0, 100000};
            select(fd + 1, &readable, nullptr, nullptr, &wait);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && window == XCB_WINDOW_NONE) {
            result.mapped = since();
            window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            atMap = MiddlePixels(x, window);
        } else if (type == XCB_CLIENT_MESSAGE && result.painted >= 0) {
            const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (answer->type == protocols && answer->data.data32[0] == ping)
                result.answered = since();
        }
        std::free(event);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return result;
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
    // Windows mapped, and the answers to pings, which go to the root's structure listeners.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const std::string config =
        std::filesystem::temp_directory_path() / ("vastel-startup-" + std::to_string(getpid()));
    std::filesystem::create_directory(config + "-runtime");
    std::filesystem::permissions(config + "-runtime", std::filesystem::perms::owner_all);
    std::vector<Start> program, bare, text;
    TimeStart(x, argv[1], config);  // warm the caches the same way for each
    TimeStart(x, argv[2], config);
    if (textWindow)
        TimeStart(x, textWindow, config);
    for (int i = 0; i < rounds; ++i) {
        std::filesystem::remove_all(config);
        program.push_back(TimeStart(x, argv[1], config));
        bare.push_back(TimeStart(x, argv[2], config));
        if (textWindow)
            text.push_back(TimeStart(x, textWindow, config));
    }
    std::filesystem::remove_all(config);
    std::filesystem::remove_all(config + "-runtime");
    xcb_disconnect(x);
    for (const std::vector<Start>* starts : {&program, &bare, &text})
        for (const Start& start : *starts)
            if (start.answered < 0) {
                std::fprintf(stderr,
                             "startup: a window did not appear, paint and answer "
                             "within 20 s\n");
                return 1;
            }
    const auto times = [](const std::vector<Start>& starts, double Start::*field) {
        std::vector<double> values;
        for (const Start& start : starts)
            values.push_back(start.*field);
        return values;
    };
    std::printf(
        "start-up, exec to the first frame painted and the loop answering after it, median "
        "of %d interleaved rounds\n",
        rounds);
    const auto print = [&](const char* name, const std::vector<Start>& starts, const char* note) {
        PrintTimes(name, times(starts, &Start::answered), note);
        std::printf("  %-17s (mapped %.1f ms, first frame %.1f ms)\n", "",
                    Median(times(starts, &Start::mapped)), Median(times(starts, &Start::painted)));
    };
    print("vastel", program, "");
    print("bare QMainWindow", bare, "");
    const double p = Median(times(program, &Start::answered));
    const double b = Median(times(bare, &Start::answered));
    if (textWindow) {
        const double t = Median(times(text, &Start::answered));
        print("stock text window", text, ": menu bar, line edit, status label");
        std::printf(
            "  stock text window / bare QMainWindow: %.2f; vastel / stock text window: %.2f\n",
            t / b, p / t);
    }
    std::printf(
        "ratio: %.2f (vastel / bare QMainWindow, first frame and loop answering; lower "
        "is better)\n",
        p / b);
    return 0;
}
