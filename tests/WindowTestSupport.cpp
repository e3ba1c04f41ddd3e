#include "WindowTestSupport.h"

#include "Platform/X11/XImageGrabber.h"
#include "Platform/X11/XStackingOrder.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <map>
#include <memory>
#include <signal.h>
#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace {
Display* g_display = nullptr;
std::map<Window, int> g_presses; // OtherWindow id -> presses seen
std::unique_ptr<QProcess> g_compositor;

Atom atom(const char* name)
{
    return XInternAtom(WindowTest::display(), name, False);
}

// Reads the test connection's events: presses on our other-application windows.
void drainEvents()
{
    Display* d = WindowTest::display();
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ButtonPress) {
            auto it = g_presses.find(e.xbutton.window);
            if (it != g_presses.end())
                ++it->second;
        }
    }
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

Window readWindowProperty(Window w, const char* name)
{
    const QList<long> values = WindowTest::cardinalProperty(w, name);
    return values.isEmpty() ? 0 : Window(values.first());
}

void syncQt()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QByteArray readProperty(Window w, Atom property, Atom* type, int* format)
{
    Display* d = WindowTest::display();
    QByteArray result;
    Atom actual = None;
    int fmt = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &actual, &fmt, &count, &after, &data)
            == Success
        && data) {
        const int unit = fmt == 32 ? int(sizeof(long)) : fmt / 8;
        result = QByteArray(reinterpret_cast<const char*>(data), int(count) * unit);
    }
    if (data)
        XFree(data);
    if (type)
        *type = actual;
    if (format)
        *format = fmt;
    return result;
}
} // namespace

Display* WindowTest::display()
{
    if (!g_display) {
        g_display = XOpenDisplay(nullptr);
        // Windows come and go under the tests' feet; a failed query answers "nothing".
        XSetErrorHandler(ignoreErrors);
    }
    return g_display;
}

void WindowTest::sync()
{
    XSync(display(), False);
}

void WindowTest::movePointer(const QPoint& position)
{
    XTestFakeMotionEvent(display(), DefaultScreen(display()), position.x(), position.y(), CurrentTime);
    sync();
}

QPoint WindowTest::pointerPosition()
{
    Display* d = display();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &x, &y, &mask);
    return {rx, ry};
}

void WindowTest::pressButton(int button)
{
    XTestFakeButtonEvent(display(), unsigned(button), True, CurrentTime);
    sync();
}

void WindowTest::releaseButton(int button)
{
    XTestFakeButtonEvent(display(), unsigned(button), False, CurrentTime);
    sync();
}

void WindowTest::click(const QPoint& position, int button)
{
    movePointer(position);
    processEventsFor(20);
    pressButton(button);
    processEventsFor(20);
    releaseButton(button);
    processEventsFor(20);
}

void WindowTest::drag(const QPoint& from, const QPoint& to, int steps, int button, int stepDelayMs)
{
    movePointer(from);
    processEventsFor(stepDelayMs);
    pressButton(button);
    processEventsFor(stepDelayMs);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        movePointer(p);
        processEventsFor(stepDelayMs);
    }
    releaseButton(button);
    processEventsFor(stepDelayMs);
}

void WindowTest::keyDown(unsigned long keysym)
{
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), keysym), True, CurrentTime);
    sync();
}

void WindowTest::keyUp(unsigned long keysym)
{
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), keysym), False, CurrentTime);
    sync();
}

void WindowTest::tapKey(unsigned long keysym, const QList<unsigned long>& modifiers)
{
    for (unsigned long m : modifiers)
        keyDown(m);
    keyDown(keysym);
    keyUp(keysym);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        keyUp(*it);
}

bool WindowTest::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    drainEvents();
    if (done())
        return true;
    // A real event loop that blocks between polls: the framework's X connection reads the
    // events Xlib has queued when the loop is about to block.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        drainEvents();
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    drainEvents();
    return done();
}

void WindowTest::processEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [] { drainEvents(); });
    poll.start(5);
    QTimer::singleShot(std::max(0, milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
    drainEvents();
}

QImage WindowTest::grabScreen(const QRect& rect)
{
    Display* d = display();
    const QRect all(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    const QRect area = rect.isEmpty() ? all : rect.intersected(all);
    XImageGrabber grabber(d, false);
    return grabber.grab(DefaultRootWindow(d), area).convertToFormat(QImage::Format_RGB32);
}

bool WindowTest::saveScreenshot(const QString& path, const QRect& rect)
{
    return grabScreen(rect).save(path, "PNG");
}

bool WindowTest::colorNear(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

int WindowTest::differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += colorNear(a.pixelColor(x, y), b.pixelColor(x, y), tolerance) ? 0 : 1;
    return differing;
}

int WindowTest::countPixels(const QImage& image, const QColor& colour, int tolerance, const QRect& area)
{
    const QRect r = area.isEmpty() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (colorNear(QColor::fromRgb(line[x]), colour, tolerance))
                ++count;
    }
    return count;
}

QColor WindowTest::pixelAt(const QImage& image, const QPoint& point)
{
    return image.rect().contains(point) ? QColor::fromRgb(image.pixel(point)) : QColor();
}

QColor WindowTest::blend(const QColor& under, const QColor& colour, double alpha)
{
    auto mix = [alpha](int u, int c) { return int(std::lround(c * alpha + u * (1.0 - alpha))); };
    return QColor(mix(under.red(), colour.red()), mix(under.green(), colour.green()), mix(under.blue(), colour.blue()));
}

unsigned long WindowTest::windowOf(QWidget* widget)
{
    if (!widget)
        return 0;
    const unsigned long id = widget->window()->winId();
    syncQt();
    return id;
}

QRect WindowTest::windowGeometry(unsigned long window)
{
    Display* d = display();
    XWindowAttributes a{};
    if (!window || !XGetWindowAttributes(d, window, &a))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

unsigned long WindowTest::topLevelOf(unsigned long window)
{
    return XStackingOrder::topLevelOf(display(), window);
}

QRect WindowTest::frameGeometry(unsigned long window)
{
    return windowGeometry(topLevelOf(window));
}

bool WindowTest::isViewable(unsigned long window)
{
    XWindowAttributes a{};
    return window && XGetWindowAttributes(display(), window, &a) && a.map_state == IsViewable;
}

bool WindowTest::isOverrideRedirect(unsigned long window)
{
    XWindowAttributes a{};
    return window && XGetWindowAttributes(display(), window, &a) && a.override_redirect;
}

unsigned long WindowTest::activeWindow()
{
    return readWindowProperty(DefaultRootWindow(display()), "_NET_ACTIVE_WINDOW");
}

bool WindowTest::keyboardGrabbable(unsigned long window)
{
    Display* d = display();
    const int status = XGrabKeyboard(d, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(d, CurrentTime);
    sync();
    return status == GrabSuccess;
}

unsigned long WindowTest::focusWindow()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus;
}

QStringList WindowTest::netWmState(unsigned long window)
{
    QStringList names;
    for (unsigned long a : atomProperty(window, "_NET_WM_STATE"))
        names << atomName(a);
    return names;
}

QList<unsigned long> WindowTest::clientStacking()
{
    const std::vector<unsigned long> order = XStackingOrder::clientStacking(display());
    return QList<unsigned long>(order.begin(), order.end());
}

QList<unsigned long> WindowTest::rootChildren()
{
    const std::vector<unsigned long> order = XStackingOrder::rootChildren(display());
    return QList<unsigned long>(order.begin(), order.end());
}

bool WindowTest::isStackedAbove(unsigned long upper, unsigned long lower)
{
    return XStackingOrder::isStackedAbove(display(), upper, lower);
}

void WindowTest::markMinimised(unsigned long window, bool minimised)
{
    std::vector<long> states;
    for (unsigned long state : atomProperty(window, "_NET_WM_STATE")) {
        if (state != atom("_NET_WM_STATE_HIDDEN"))
            states.push_back(long(state));
    }
    if (minimised)
        states.push_back(long(atom("_NET_WM_STATE_HIDDEN")));
    XChangeProperty(display(), window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
    const long wmState[2] = {minimised ? 3 : 1, 0}; // IconicState, NormalState
    XChangeProperty(display(), window, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wmState), 2);
    XFlush(display());
}

QList<long> WindowTest::cardinalProperty(unsigned long window, const char* name)
{
    int format = 0;
    const QByteArray bytes = readProperty(window, atom(name), nullptr, &format);
    QList<long> values;
    if (format != 32)
        return values;
    const auto* data = reinterpret_cast<const long*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size() / qsizetype(sizeof(long)); ++i)
        values << data[i];
    return values;
}

QByteArray WindowTest::rawProperty(unsigned long window, const char* name)
{
    return readProperty(window, atom(name), nullptr, nullptr);
}

QList<unsigned long> WindowTest::atomProperty(unsigned long window, const char* name)
{
    QList<unsigned long> result;
    for (long v : cardinalProperty(window, name))
        result << (unsigned long)v;
    return result;
}

QString WindowTest::atomName(unsigned long a)
{
    char* name = XGetAtomName(display(), a);
    const QString result = name ? QString::fromLatin1(name) : QString();
    if (name)
        XFree(name);
    return result;
}

QList<QRect> WindowTest::shapeRectangles(unsigned long window, ShapeKind kind)
{
    QList<QRect> result;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display(), window, kind == ShapeKind::Bounding ? ShapeBounding : ShapeInput,
                                            &count, &ordering);
    for (int i = 0; i < count; ++i)
        result << QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects)
        XFree(rects);
    return result;
}

QRegion WindowTest::effectiveInputRegion(unsigned long window)
{
    QRegion own;
    const QPoint origin = windowGeometry(window).topLeft();
    for (const QRect& r : shapeRectangles(window, ShapeKind::Input))
        own += r.translated(origin);
    const unsigned long top = topLevelOf(window);
    if (!top || top == window)
        return own;
    QRegion frame;
    const QPoint frameOrigin = windowGeometry(top).topLeft();
    for (const QRect& r : shapeRectangles(top, ShapeKind::Input))
        frame += r.translated(frameOrigin);
    return own & frame;
}

bool WindowTest::waitForInputShape(unsigned long window, int timeoutMs)
{
    const unsigned long top = topLevelOf(window);
    if (!top || top == window)
        return true;
    return waitUntil(
        [window, top] {
            const QPoint origin = windowGeometry(window).topLeft();
            QRegion own;
            for (const QRect& r : shapeRectangles(window, ShapeKind::Input))
                own += r.translated(origin);
            const QPoint frameOrigin = windowGeometry(top).topLeft();
            QRegion frame;
            for (const QRect& r : shapeRectangles(top, ShapeKind::Input))
                frame += r.translated(frameOrigin);
            return (frame & windowGeometry(window)) == own;
        },
        timeoutMs);
}

bool WindowTest::windowManagerRunning()
{
    const Window check = readWindowProperty(DefaultRootWindow(display()), "_NET_SUPPORTING_WM_CHECK");
    return check && readWindowProperty(check, "_NET_SUPPORTING_WM_CHECK") == check;
}

bool WindowTest::managerSupports(const char* name)
{
    return atomProperty(DefaultRootWindow(display()), "_NET_SUPPORTED").contains(atom(name));
}

bool WindowTest::compositorRunning()
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display()));
    return XGetSelectionOwner(display(), atom(name.constData())) != None;
}

bool WindowTest::stopCompositor()
{
    if (g_compositor) {
        g_compositor->terminate();
        g_compositor->waitForFinished(5000);
        g_compositor.reset();
    } else if (const QByteArray file = qgetenv("ZARKON_TEST_PICOM_PID_FILE"); !file.isEmpty()) {
        QFile pidFile(QString::fromLocal8Bit(file));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(pidFile.readAll().trimmed().toLong());
            if (pid > 0)
                kill(pid, SIGTERM);
        }
    }
    return waitUntil([] { return !compositorRunning(); }, 5000);
}

bool WindowTest::startCompositor()
{
    if (compositorRunning())
        return true;
    g_compositor = std::make_unique<QProcess>();
    g_compositor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    g_compositor->start(QStringLiteral("picom"),
                        {QStringLiteral("--backend"), QStringLiteral("xrender"), QStringLiteral("--config"),
                         QStringLiteral("/dev/null")});
    if (!g_compositor->waitForStarted(5000))
        return false;
    return waitUntil([] { return compositorRunning(); }, 5000);
}

WindowTest::OtherWindow::OtherWindow(const QRect& geometry, const QColor& colour, const OtherWindowOptions& options)
{
    Display* d = display();
    const int screen = DefaultScreen(d);
    const unsigned long pixel = (unsigned long)(colour.red() << 16 | colour.green() << 8 | colour.blue());
    m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), geometry.x(), geometry.y(), unsigned(geometry.width()),
                                   unsigned(geometry.height()), 0, BlackPixel(d, screen), pixel);
    XSelectInput(d, m_window, ButtonPressMask | StructureNotifyMask | FocusChangeMask);
    g_presses[m_window] = 0;

    if (options.netWmName)
        XChangeProperty(d, m_window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.netWmName->constData()),
                        int(options.netWmName->size()));
    if (options.wmName)
        XChangeProperty(d, m_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.wmName->constData()), int(options.wmName->size()));
    const QByteArray wmClass = options.wmClassInstance + '\0' + options.wmClassName + '\0';
    XChangeProperty(d, m_window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wmClass.constData()), int(wmClass.size()));
    if (options.pid) {
        long pid = *options.pid;
        XChangeProperty(d, m_window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XSizeHints size{};
    size.flags = USPosition | USSize | PPosition | PSize;
    size.x = geometry.x();
    size.y = geometry.y();
    size.width = geometry.width();
    size.height = geometry.height();
    XSetWMNormalHints(d, m_window, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = options.acceptsFocus ? True : False;
    hints.initial_state = NormalState;
    XSetWMHints(d, m_window, &hints);
    if (!options.decorated) {
        // Motif hints: flags = decorations, decorations = none.
        long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(d, m_window, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
    XMapRaised(d, m_window);
    sync();
    const Window w = m_window;
    waitUntil([w] { return isViewable(w); }, 3000);
    if (windowManagerRunning())
        waitUntil([w] { return clientStacking().contains(w); }, 3000);
    // A manager may place a window where it likes; put it where the test wants it (a
    // decorated window's frame goes there, the window inside its decoration).
    const bool framed = options.decorated && windowManagerRunning();
    auto placed = [w, geometry, framed] {
        return (framed ? frameGeometry(w) : windowGeometry(w)).topLeft() == geometry.topLeft();
    };
    if (!placed()) {
        XMoveWindow(d, w, geometry.x(), geometry.y());
        sync();
        waitUntil(placed, 2000);
    }
}

WindowTest::OtherWindow::~OtherWindow()
{
    destroy();
}

bool WindowTest::OtherWindow::activate()
{
    Display* d = display();
    const Window w = m_window;
    if (!w)
        return false;
    if (windowManagerRunning()) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2; // from a pager: managers obey without focus-stealing checks
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        sync();
        return waitUntil([w] { return activeWindow() == w && focusWindow() == w; }, 3000);
    }
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    sync();
    return waitUntil([w] { return focusWindow() == w; }, 3000);
}

int WindowTest::OtherWindow::buttonPresses()
{
    drainEvents();
    return g_presses[m_window];
}

void WindowTest::OtherWindow::destroy()
{
    if (!m_window)
        return;
    XDestroyWindow(display(), m_window);
    sync();
    g_presses.erase(m_window);
    m_window = 0;
}
