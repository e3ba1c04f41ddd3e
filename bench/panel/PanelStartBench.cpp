// Starts `zarkon` (fresh settings each run), and measures from the start until the panel's
// first paint is on the X server: its green body read back from the root window. Then
// keeps the last one running idle and reports its CPU use over the idle period.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Decides by substring, so a longer name such as "zarkon-panel" matches as well. A window with no
// class hint is not ours.
bool isZarkonClient(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    // strstr is case-sensitive; leaving the first letter off the class pattern lets both "zarkon"
    // and "Zarkon" match.
    const bool ours = (hint.res_name && std::strstr(hint.res_name, "zarkon"))
        || (hint.res_class && std::strstr(hint.res_class, "arkon"));
    // Xlib allocates both strings and the caller must free them, which has to wait until the
    // comparison is done.
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return ours;
}

// Our viewable windows' rectangles in root coordinates (clients under the manager's frames too).
void collect(Display* display, Window window, int depth, std::vector<XRectangle>& out)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        // IsViewable also requires every ancestor to be mapped, so windows inside a hidden frame
        // are skipped.
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (isZarkonClient(display, children[i])) {
            int x = 0, y = 0;
            Window child;
            // Attributes give a position relative to the parent, which may be a manager's frame,
            // so the origin is translated to root coordinates for the later pixel read.
            XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
            out.push_back(XRectangle{short(x), short(y), (unsigned short)a.width, (unsigned short)a.height});
        } else if (depth < 2) {
            // A matching window is not searched further. Starting from the root at depth 0, the
            // search reaches three levels of windows below it.
            collect(display, children[i], depth + 1, out);
        }
    }
    if (children)
        XFree(children);
}

// The panel is painted when the middle of its title strip shows the green body.
bool panelPainted(Display* display)
{
    std::vector<XRectangle> windows;
    collect(display, DefaultRootWindow(display), 0, windows);
    for (const XRectangle& r : windows) {
        // Only windows with panel-like proportions are sampled: 80 to 180 pixels high and at least
        // 200 wide.
        if (r.height < 80 || r.height > 180 || r.width < 200)
            continue;
        // Reads a single pixel, centred horizontally and three rows below the window's top edge.
        XImage* image = XGetImage(display, DefaultRootWindow(display), r.x + r.width / 2, r.y + 3, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            continue;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
        // The tolerance of 11 per channel accepts red 0 to 21, green 136 to 158 and blue 87 to
        // 109.
        if (std::abs(red - 10) < 12 && std::abs(green - 147) < 12 && std::abs(blue - 98) < 12)
            return true;
    }
    return false;
}

// Returns the user plus system time the process has used so far, or -1 when its stat entry can't
// be read or parsed. Time of its child processes is not included.
double cpuSeconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char buffer[2048];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // The process name sits in parentheses and may itself contain spaces or ')', so counting
    // fields is only reliable after the last ')'.
    const char* p = std::strrchr(buffer, ')');
    if (!p)
        return -1;
    // Fields after the name: state(3) ... utime(14) stime(15).
    unsigned long utime = 0, stime = 0;
    // The name is field 2, and each space opens the next field: the one right after ')' leads to
    // field 3.
    int field = 2;
    for (const char* q = p + 1; *q && field < 15; ++q) {
        if (*q == ' ') {
            ++field;
            if (field == 14)
                utime = std::strtoul(q + 1, nullptr, 10);
            else if (field == 15)
                stime = std::strtoul(q + 1, nullptr, 10);
        }
    }
    // The kernel counts in clock ticks: at 100 ticks per second, 250 ticks become 2.5 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Returns the child's pid, which the caller must hand to stop() to end and reap it. The three XDG
// directories point below home, so runs don't share settings, data or cache.
pid_t start(const char* program, const std::string& home)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and stdio buffers inherited
        // from the parent; the parent then sees no panel and times out.
        _exit(127);
    }
    return pid;
}

// Allows about 2 s (100 polls of 20 ms) for a clean exit before SIGKILL. Either way the child is
// reaped before returning.
void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s path/to/zarkon [runs=10] [idle-seconds=60]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char base[] = "/tmp/zarkon-start-bench.XXXXXX";
    if (!mkdtemp(base))
        return 1;
    std::vector<double> times;
    pid_t last = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string home = std::string(base) + "/run" + std::to_string(run);
        // Taken before the fork, so process creation and program loading count towards the result.
        const auto t0 = Clock::now();
        const pid_t pid = start(argv[1], home);
        bool painted = false;
        while (Clock::now() - t0 < std::chrono::seconds(10)) {
            if (panelPainted(display)) {
                painted = true;
                break;
            }
            // This pause plus the time of one window search limits how finely the paint moment is
            // resolved.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!painted) {
            std::fprintf(stderr, "run %d: no panel within 10 s\n", run);
            stop(pid);
            return 1;
        }
        times.push_back(ms);
        std::printf("run %2d: panel painted after %.1f ms\n", run, ms);
        // The old panel must be gone before the next run, or panelPainted would find it at once
        // and report a far too short time. The last one stays up for the idle measurement.
        if (run + 1 < runs) {
            stop(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } else {
            last = pid;
        }
    }
    // Sorting a copy keeps the run order in times, whose front is the first run. With 10 runs the
    // median printed is the sixth smallest value.
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("cold start to first paint: first %.1f ms, median %.1f ms, max %.1f ms (%d runs)\n", times.front(),
                sorted[sorted.size() / 2], sorted.back(), runs);

    if (idleSeconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2)); // settle after the start
        // Only the difference between two readings counts, which leaves the start-up work out. For
        // example, 0.03 CPU s over 60 s is 0.05 % of one core.
        const double c0 = cpuSeconds(last);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double c1 = cpuSeconds(last);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("idle for %.0f s: %.3f CPU s = %.3f %% of one core\n", wall, c1 - c0, 100.0 * (c1 - c0) / wall);
    }
    stop(last);
    XCloseDisplay(display);
    std::string cleanup = std::string("rm -rf '") + base + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
