// Measures the annotation window on the current X display, driven by real XTest pointer input:
//   latency  how long after a pointer motion the pen stroke's new end shows on the server;
//   gestures every step of the shape tools at three figure sizes and of a 3000-step pen and
//            marker stroke: from the canvas receiving the event to its repaint flushed and the
//            server done (XSync on both connections), plus press and release;
//   shape    without a compositor, the part of each step spent updating the window's bounding
//            region (measured apart), and the whole-window recomputation;
//   draw     the tools' share alone: the same drags on a canvas of the screen's size that is
//            never shown, driven by its tracking calls (no events, repaints or server).
// Usage: zarkon-bench-paint [--only latency|gestures|shape|draw] [--width W] [--tool INDEX]
//        zarkon-bench-paint --record SECONDS --out DIR [--no-paint]
//                             records the whole screen at 1080p30 (8 Mbit/s, microphone "sine") for
//                             SECONDS in this process with the annotation window over the screen
//                             (pen, width 10) and prints the file: the recorder and the canvas
//                             share their cores, as in the application;
//        zarkon-bench-paint --drive SECONDS [--delay S]
//                             a pen stroke by real pointer input (4 points per 8 ms) for SECONDS,
//                             kept clear of the scene's counter; see recording.sh.
#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Tools/CorePaintToolFactory.h"
#include "Common/ZRPaintPanel.h"
#include "Common/ZRPaintWindowController.h"
#include "Common/ZRRecordController.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XCompositorWatcher.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XQtWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/XTest.h>

namespace {
struct Stats {
    double median, p90, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0, 0};
    return {v[v.size() / 2], v[size_t(0.9 * double(v.size() - 1))], v.back()};
}

void print(const char* what, const Stats& s, size_t n)
{
    std::printf("%-46s median %7.2f ms   p90 %7.2f ms   max %7.2f ms   (n=%zu)\n", what, s.median, s.p90, s.max, n);
}

bool isRed(Display* d, int x, int y)
{
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
    return r > 200 && g < 60 && b < 60;
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Notes when the canvas receives a pointer event: the start of a step's timing.
class Arrival : public QObject {
public:
    QElapsedTimer clock;
    qint64 arrivedNs = -1;
    qint64 paintedPixels = 0; // the repainted region's area since the last reset
    int paintedRects = 0;
    Arrival() { clock.start(); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Paint) {
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) {
                paintedPixels += qint64(r.width()) * r.height();
                ++paintedRects;
            }
        }
        if (t == QEvent::MouseMove || t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease)
            arrivedNs = clock.nsecsElapsed();
        return false;
    }
};

class Driver {
public:
    Driver(Display* input, ZRPaintWindowController& paint)
        : m_input(input)
        , m_paint(paint)
    {
        paint.corePaintView()->installEventFilter(&m_arrival);
    }
    ~Driver() { m_paint.corePaintView()->removeEventFilter(&m_arrival); }

    enum class Kind { Press, Move, Release };
    // Sends one real pointer event and answers the milliseconds from its arrival at the canvas to
    // the repaint on the server; the shape update's share in *shapeMs. Negative when it never came.
    // The phases of the last step (ms): event handled, repainted, server done; what it repainted.
    double handledMs = 0, paintMs = 0, serverMs = 0;
    qint64 pixels = 0;
    int rects = 0, puts = 0;

    double step(Kind kind, QPoint at, double* shapeMs = nullptr)
    {
        m_arrival.arrivedNs = -1;
        m_arrival.paintedPixels = 0;
        m_arrival.paintedRects = 0;
        ZRPaintPanel* panel = m_paint.window();
        const qint64 shapeBefore = panel->shapeUpdateNs();
        const ZRPaintPanel::DirectRepaints directBefore = panel->directRepaints();
        if (kind == Kind::Move)
            XTestFakeMotionEvent(m_input, -1, at.x(), at.y(), CurrentTime);
        else
            XTestFakeButtonEvent(m_input, 1, kind == Kind::Press, CurrentTime);
        XFlush(m_input);
        QElapsedTimer wait;
        wait.start();
        while (m_arrival.arrivedNs < 0 && wait.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents);
        if (m_arrival.arrivedNs < 0)
            return -1;
        // What the event asked to repaint, painted and handed to the server, and the server done.
        const qint64 handled = m_arrival.clock.nsecsElapsed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const qint64 painted = m_arrival.clock.nsecsElapsed();
        XQtWindow::syncQtConnection();
        XSync(XConnection::display(), False);
        const qint64 end = m_arrival.clock.nsecsElapsed();
        handledMs = double(handled - m_arrival.arrivedNs) / 1e6;
        paintMs = double(painted - handled) / 1e6;
        serverMs = double(end - painted) / 1e6;
        // Qt puts each rectangle it repainted; the shaped window puts its own repaints in fewer.
        const ZRPaintPanel::DirectRepaints& direct = panel->directRepaints();
        pixels = m_arrival.paintedPixels + direct.pixels - directBefore.pixels;
        rects = m_arrival.paintedRects + int(direct.rects - directBefore.rects);
        puts = m_arrival.paintedRects + int(direct.puts - directBefore.puts);
        if (qEnvironmentVariableIsSet("ZR_BENCH_SPLIT"))
            std::fprintf(stderr, "split %.2f %.2f %.2f\n", double(handled - m_arrival.arrivedNs) / 1e6,
                         double(painted - handled) / 1e6, double(end - painted) / 1e6);
        if (shapeMs)
            *shapeMs = double(panel->shapeUpdateNs() - shapeBefore) / 1e6;
        return double(end - m_arrival.arrivedNs) / 1e6;
    }

    void moveTo(QPoint at)
    {
        XTestFakeMotionEvent(m_input, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_input);
        pump(30);
    }

private:
    Display* m_input;
    ZRPaintWindowController& m_paint;
    Arrival m_arrival;
};

struct GestureTimes {
    std::vector<double> steps, shape;
    std::vector<double> handled, paint, server, pixels, rects, puts; // per step
    double press = 0, release = 0, pressShape = 0, releaseShape = 0;
};

GestureTimes runGesture(Driver& driver, const std::vector<QPoint>& points)
{
    GestureTimes g;
    driver.moveTo(points.front());
    g.press = driver.step(Driver::Kind::Press, points.front(), &g.pressShape);
    for (size_t i = 1; i < points.size(); ++i) {
        double shape = 0;
        const double ms = driver.step(Driver::Kind::Move, points[i], &shape);
        if (ms >= 0) {
            g.steps.push_back(ms);
            g.shape.push_back(shape);
            g.handled.push_back(driver.handledMs);
            g.paint.push_back(driver.paintMs);
            g.server.push_back(driver.serverMs);
            g.pixels.push_back(double(driver.pixels));
            g.rects.push_back(double(driver.rects));
            g.puts.push_back(double(driver.puts));
        }
    }
    g.release = driver.step(Driver::Kind::Release, points.back(), &g.releaseShape);
    pump(50);
    return g;
}

// A figure from `from` to about `to`: the pointer circles the far corner (radius 40 points).
std::vector<QPoint> figureDrag(QPoint from, QPoint to, int steps)
{
    std::vector<QPoint> points{from};
    for (int i = 1; i <= steps; ++i) {
        const double a = 2.0 * M_PI * i / 50.0;
        const double reach = std::min(1.0, i / 20.0); // the first steps grow towards the corner
        points.push_back(QPoint(int(std::lround(from.x() + (to.x() - from.x()) * reach + 40 * std::cos(a))),
                                int(std::lround(from.y() + (to.y() - from.y()) * reach + 40 * std::sin(a)))));
    }
    return points;
}

// A hand-drawn-like stroke over the whole window, about 4 points per step.
std::vector<QPoint> longStroke(int width, int height, int steps)
{
    std::vector<QPoint> points;
    const double cx = width / 2.0, cy = height / 2.0;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double a = t * 2.0 * M_PI * 2.2;
        const double r = 0.15 + 0.8 * t;
        points.push_back(QPoint(int(std::lround(cx + r * cx * std::cos(a) * 0.95)),
                                int(std::lround(cy + r * cy * std::sin(a) * 0.95 + 12 * std::sin(i * 0.3)))));
    }
    return points;
}

void benchLatency(Display* input, int width, int height)
{
    ZRPaintWindowController paint;
    paint.setToolLineSize(10);
    paint.setCurrentTool(4); // pen
    paint.setFrame(Screen::xRectToScreenRect(QRect(0, 0, width, height)));
    paint.showWindow();
    pump(1200);

    // Pointer to pixels: every motion of a pen stroke, until the server shows red there.
    std::vector<double> latency;
    int missed = 0;
    const int y0 = height / 2;
    XTestFakeMotionEvent(input, -1, 100, y0, CurrentTime);
    XTestFakeButtonEvent(input, 1, True, CurrentTime);
    XFlush(input);
    pump(50);
    for (int i = 1; i <= 300; ++i) {
        const int x = 100 + i * 10;
        const int y = y0 + (i % 40) * 4;
        QElapsedTimer t;
        t.start();
        XTestFakeMotionEvent(input, -1, x, y, CurrentTime);
        XFlush(input);
        bool shown = false;
        while (t.elapsed() < 200) {
            QApplication::processEvents(QEventLoop::AllEvents);
            if (isRed(input, x, y)) {
                shown = true;
                break;
            }
        }
        if (shown)
            latency.push_back(double(t.nsecsElapsed()) / 1e6);
        else
            ++missed;
    }
    XTestFakeButtonEvent(input, 1, False, CurrentTime);
    XFlush(input);
    pump(100);
    print("pen step: motion to pixels on the server", stats(latency), latency.size());
    if (missed)
        std::printf("  %d steps not shown within 200 ms\n", missed);
    paint.close();
}

int g_onlyTool = -1; // --tool N: the gestures of that tool alone

void benchGestures(Display* input, int width, int height, double lineWidth, bool withShape)
{
    ZRPaintWindowController paint;
    paint.setToolLineSize(lineWidth);
    paint.setFrame(Screen::xRectToScreenRect(QRect(0, 0, width, height)));
    paint.showWindow();
    pump(1200);
    Driver driver(input, paint);
    const bool shaped = paint.window()->isShaped();

    std::printf("\ngestures at %d x %d, line width %.0f, real pointer events; event at the canvas to repaint done on "
                "the server (ms)%s\n",
                width, height, lineWidth, shaped ? "; [shape] = the bounding region's update within it" : "");
    std::printf("  %-30s %8s %8s %8s %8s %8s", "gesture", "step med", "step p90", "step max", "press", "release");
    if (shaped && withShape)
        std::printf("   %9s %9s %9s %9s", "shape med", "shape p90", "shape max", "rel shape");
    std::printf("   %6s %6s %6s %8s %6s %6s\n", "tool", "paint", "server", "kpx/step", "rects", "puts");
    auto row = [&](const std::string& name, const GestureTimes& g) {
        const Stats s = stats(g.steps);
        std::printf("  %-30s %8.2f %8.2f %8.2f %8.2f %8.2f", name.c_str(), s.median, s.p90, s.max, g.press, g.release);
        if (shaped && withShape) {
            const Stats sh = stats(g.shape);
            std::printf("   %9.2f %9.2f %9.2f %9.2f", sh.median, sh.p90, sh.max, g.releaseShape);
        }
        // Medians of each step's phases, and of what a step repainted (and so pushed to the server).
        std::printf("   %6.2f %6.2f %6.2f %8.0f %6.0f %6.0f\n", stats(g.handled).median, stats(g.paint).median,
                    stats(g.server).median, stats(g.pixels).median / 1000.0, stats(g.rects).median, stats(g.puts).median);
        std::fflush(stdout);
    };

    struct Tool {
        const char* name;
        int index;
    };
    const Tool shapes[] = {{"rounded rectangle", 0}, {"ellipse", 1}, {"line", 2}, {"arrow", 3}};
    struct Size {
        const char* name;
        double fraction;
    };
    const Size sizes[] = {{"small", 0.08}, {"half", 0.5}, {"screen", 0.94}};
    for (const Tool& tool : shapes) {
        if (g_onlyTool >= 0 && tool.index != g_onlyTool)
            continue;
        paint.setCurrentTool(tool.index);
        for (const Size& size : sizes) {
            paint.clear();
            pump(50);
            const QPoint from(int(width * 0.03), int(height * 0.03));
            const QPoint to(from.x() + int(width * size.fraction), from.y() + int(height * size.fraction));
            const GestureTimes g = runGesture(driver, figureDrag(from, to, 200));
            row(std::string(tool.name) + " " + size.name, g);
        }
    }
    const Tool paths[] = {{"pen", 4}, {"marker", 5}};
    for (const Tool& tool : paths) {
        if (g_onlyTool >= 0 && tool.index != g_onlyTool)
            continue;
        paint.setCurrentTool(tool.index);
        paint.clear();
        pump(50);
        const GestureTimes g = runGesture(driver, longStroke(width, height, 3000));
        const size_t n = g.steps.size();
        GestureTimes first = g, last = g;
        const long k = long(std::min<size_t>(300, n));
        for (auto member : {&GestureTimes::steps, &GestureTimes::shape, &GestureTimes::handled, &GestureTimes::paint,
                            &GestureTimes::server, &GestureTimes::pixels, &GestureTimes::rects, &GestureTimes::puts}) {
            (first.*member).assign((g.*member).begin(), (g.*member).begin() + k);
            (last.*member).assign((g.*member).end() - k, (g.*member).end());
        }
        row(std::string(tool.name) + " 3000 steps: all", g);
        row(std::string(tool.name) + "   steps 1-300", first);
        row(std::string(tool.name) + "   steps 2701-3000", last);
    }
    // Undo history after all that, and the canvas's own figure for the last stroke.
    std::printf("  undo history: %.1f MB\n", double(paint.corePaintView()->undoHistoryByteCount()) / (1 << 20));
    paint.close();
}

// The gestures' drags straight on a canvas's tracking calls: what the tool's drawing costs a step.
void benchDraw(int width, int height, double lineWidth)
{
    CorePaintView canvas(QSize(width, height));
    std::printf("\ndrawing alone at %d x %d, line width %.0f: the canvas's tracking calls (ms)\n", width, height,
                lineWidth);
    std::printf("  %-30s %8s %8s %8s %8s %8s\n", "gesture", "step med", "step p90", "step max", "press", "release");
    const char* names[] = {"rounded rectangle", "ellipse", "line", "arrow"};
    const std::pair<const char*, double> sizes[] = {{"small", 0.08}, {"half", 0.5}, {"screen", 0.94}};
    QElapsedTimer clock;
    clock.start();
    auto timed = [&](auto&& call) {
        const qint64 start = clock.nsecsElapsed();
        call();
        return double(clock.nsecsElapsed() - start) / 1e6;
    };
    for (int index = 0; index < 4; ++index) {
        if (g_onlyTool >= 0 && index != g_onlyTool)
            continue;
        std::unique_ptr<CorePaintTool> tool = CorePaintToolFactory::paintTool(index, &canvas, Qt::red, lineWidth);
        canvas.setCurrentTool(tool.get());
        for (const auto& [sizeName, fraction] : sizes) {
            canvas.clear();
            QApplication::processEvents();
            const QPoint from(int(width * 0.03), int(height * 0.03));
            const QPoint to(from.x() + int(width * fraction), from.y() + int(height * fraction));
            std::vector<QPointF> points;
            for (const QPoint& p : figureDrag(from, to, 200))
                points.push_back(canvas.viewPointFromWidgetPoint(QPointF(p)));
            std::vector<double> steps;
            const double press = timed([&] { canvas.trackingPress(points.front()); });
            for (size_t i = 1; i < points.size(); ++i)
                steps.push_back(timed([&] { canvas.trackingDrag(points[i]); }));
            const double release = timed([&] { canvas.trackingRelease(points.back()); });
            QApplication::processEvents();
            const Stats s = stats(steps);
            std::printf("  %-30s %8.2f %8.2f %8.2f %8.2f %8.2f\n", (std::string(names[index]) + " " + sizeName).c_str(),
                        s.median, s.p90, s.max, press, release);
            std::fflush(stdout);
        }
        canvas.setCurrentTool(nullptr);
    }
}

void benchFullShape(Display* input, int width, int height)
{
    ZRPaintWindowController paint;
    paint.setToolLineSize(10);
    paint.setCurrentTool(4);
    paint.setFrame(Screen::xRectToScreenRect(QRect(0, 0, width, height)));
    paint.showWindow();
    pump(1200);
    ZRPaintPanel* panel = paint.window();
    if (!panel->isShaped()) {
        paint.close();
        return;
    }
    {
        Driver driver(input, paint);
        runGesture(driver, longStroke(width, height, 1500));
    }
    std::vector<double> full;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        panel->refreshShape();
        XSync(input, False);
        full.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("\n");
    print("shape from the whole window (a 1500-step stroke)", stats(full), full.size());
    std::printf("  shape rectangles: %d\n", int(panel->shapeRegion().rectCount()));
    paint.close();
}

// A pen stroke below the scene's counter (its blocks end at y 144) for `seconds`, 4 points per
// 8 ms, by real pointer input to whatever window is there.
void driveStroke(Display* input, int width, int height, double seconds, double delay)
{
    pump(int(delay * 1000));
    const int steps = int(seconds * 125);
    std::vector<QPoint> points = longStroke(width, height, steps);
    for (QPoint& p : points)
        p.setY(std::clamp(250 + (p.y() * (height - 300)) / height, 250, height - 50));
    XTestFakeMotionEvent(input, -1, points[0].x(), points[0].y(), CurrentTime);
    XTestFakeButtonEvent(input, 1, True, CurrentTime);
    XFlush(input);
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= steps; ++i) {
        while (clock.nsecsElapsed() < qint64(i) * 8000000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        XTestFakeMotionEvent(input, -1, points[size_t(i)].x(), points[size_t(i)].y(), CurrentTime);
        XFlush(input);
    }
    XTestFakeButtonEvent(input, 1, False, CurrentTime);
    XFlush(input);
    pump(300);
    std::printf("stroke of %d steps over %.1f s\n", steps, double(clock.elapsed()) / 1000.0);
}

// Records the screen for `seconds` with the annotation window over it; prints the file.
int recordWhileAnnotating(int width, int height, double seconds, const QString& out, bool withPaint)
{
    std::unique_ptr<ZRPaintWindowController> paint;
    if (withPaint) {
        paint = std::make_unique<ZRPaintWindowController>();
        paint->setToolLineSize(10);
        paint->setCurrentTool(4);
        paint->setFrame(Screen::xRectToScreenRect(QRect(0, 0, width, height)));
        paint->showWindow();
        pump(1200);
        // The scene is a full-screen override-redirect window, above every managed one: it goes
        // to the bottom, where an application's content lies under an annotation.
        Display* d = XConnection::display();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.c_class == InputOutput
                    && a.map_state == IsViewable && a.width == width && a.height == height)
                    XLowerWindow(d, children[i]);
            }
            XFree(children);
        }
        XSync(d, False);
        pump(200);
    }
    QDir().mkpath(out);
    ZRRecordController c;
    c.setExportDirectory(out);
    c.setVideoFrameRate(30);
    c.setVideoBitrate(8000);
    c.setAudioSampleRate(48000);
    c.setAudioDeviceId(QStringLiteral("sine"));
    const auto main = Screen::mainScreen();
    if (!main)
        return 1;
    c.setDisplayId(main->displayId());
    c.setCaptureRegion(main->displayId(), QRectF());
    c.setRecordingSource(ZRRecordingSourceScreen | ZRRecordingSourceAudio);
    bool started = false;
    c.startRecord([&](bool success) { started = success; }, false);
    QElapsedTimer clock;
    clock.start();
    while (!started && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!started) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    std::fprintf(stderr, "recording\n");
    pump(int(seconds * 1000));
    bool done = false;
    std::optional<QString> location;
    c.stopRecording([&](bool, const std::optional<QString>& where) {
        location = where;
        done = true;
    });
    clock.restart();
    while (!done && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (paint)
        paint->close();
    if (!location)
        return 1;
    std::printf("%s\n", qPrintable(*location));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::string only;
    double lineWidth = 10, driveSeconds = 0, delay = 0, recordSeconds = 0;
    QString out = QStringLiteral("/tmp/zarkon-paint-recording");
    bool withPaint = true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--width"))
            lineWidth = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--tool"))
            g_onlyTool = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--drive"))
            driveSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--delay"))
            delay = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--record"))
            recordSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--out"))
            out = QString::fromLocal8Bit(argv[++i]);
    }
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--no-paint"))
            withPaint = false;
    Display* input = XOpenDisplay(nullptr);
    if (!input) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int width = DisplayWidth(input, DefaultScreen(input));
    const int height = DisplayHeight(input, DefaultScreen(input));
    if (driveSeconds > 0) {
        driveStroke(input, width, height, driveSeconds, delay);
        XCloseDisplay(input);
        return 0;
    }
    if (recordSeconds > 0) {
        const int code = recordWhileAnnotating(width, height, recordSeconds, out, withPaint);
        XCloseDisplay(input);
        return code;
    }
    std::printf("screen %d x %d, %s\n", width, height,
                XCompositorWatcher::queryCompositing() ? "compositor" : "no compositor (shaped)");
    if (only.empty() || only == "latency")
        benchLatency(input, width, height);
    if (only.empty() || only == "gestures" || only == "shape")
        benchGestures(input, width, height, lineWidth, true);
    if (only.empty() || only == "shape")
        benchFullShape(input, width, height);
    if (only == "draw")
        for (int round = 0; round < 3; ++round)
            benchDraw(width, height, lineWidth);
    XCloseDisplay(input);
    return 0;
}
