#pragma once
// What window tests need of the X server, on the test's own X connection (a client of its
// own, as a person's other applications are): real input through XTest, root-window
// screenshots and pixel checks, window geometry, properties, stacking and shapes, the
// window and compositing managers of the test environment, and plain windows of
// "another application" that take the focus. Main thread only. Positions are root-window
// pixels (X's top-left space) unless a name says otherwise.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;
typedef struct _XDisplay Display;

namespace WindowTest {
// The test's connection (opened on first use).
Display* display();
// Waits until the server has handled every request of the test's connection.
void sync();

// --- input (XTest) -------------------------------------------------------------------
void movePointer(const QPoint& position);
QPoint pointerPosition();
void pressButton(int button = 1);
void releaseButton(int button = 1);
// Moves there, presses and releases.
void click(const QPoint& position, int button = 1);
// Press at `from`, `steps` intermediate moves (each followed by `stepDelayMs` of Qt event
// processing), release at `to`.
void drag(const QPoint& from, const QPoint& to, int steps = 10, int button = 1, int stepDelayMs = 8);
// Presses `modifiers` (keysyms such as XK_Control_L), taps `keysym`, releases the modifiers.
void tapKey(unsigned long keysym, const QList<unsigned long>& modifiers = {});
void keyDown(unsigned long keysym);
void keyUp(unsigned long keysym);

// --- waiting -------------------------------------------------------------------------
// Processes Qt events until `done` or the timeout; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
void processEventsFor(int milliseconds);

// --- screenshots and pixels ----------------------------------------------------------
// The root window (or `rect` of it) as the server shows it now, Format_RGB32.
QImage grabScreen(const QRect& rect = {});
// Writes a screenshot to `path` (PNG) for looking at; returns success.
bool saveScreenshot(const QString& path, const QRect& rect = {});
// Each of red, green and blue within `tolerance`.
bool colorNear(const QColor& a, const QColor& b, int tolerance = 8);
// Pixels of two grabs of one rectangle whose colours differ by more than `tolerance`
// (every pixel when the sizes differ).
int differingPixels(const QImage& a, const QImage& b, int tolerance);
// Pixels of `image` (within `area`, default all) near `colour`.
int countPixels(const QImage& image, const QColor& colour, int tolerance = 8, const QRect& area = {});
QColor pixelAt(const QImage& image, const QPoint& point);
// `colour` at alpha `alpha` (0..1) composited over `under`.
QColor blend(const QColor& under, const QColor& colour, double alpha);

// --- windows and properties ----------------------------------------------------------
// The X window of a top-level widget (created when missing, and known to the server).
unsigned long windowOf(QWidget* widget);
// The window's own rectangle in root coordinates (0 size when it is gone).
QRect windowGeometry(unsigned long window);
// The child of the root that holds `window` (the manager's frame, or the window itself).
unsigned long topLevelOf(unsigned long window);
// Geometry of topLevelOf(window).
QRect frameGeometry(unsigned long window);
bool isViewable(unsigned long window);
bool isOverrideRedirect(unsigned long window);
// _NET_ACTIVE_WINDOW of the root (0 when unset or none).
unsigned long activeWindow();
// True when the test's connection could grab the keyboard for `window` (released at once):
// nobody else holds it.
bool keyboardGrabbable(unsigned long window);
// The X input focus window (may be PointerRoot 1 or None 0).
unsigned long focusWindow();
// Atom names in _NET_WM_STATE ("_NET_WM_STATE_ABOVE", ...).
QStringList netWmState(unsigned long window);
// _NET_CLIENT_LIST_STACKING, bottom to top.
QList<unsigned long> clientStacking();
// The root's children, bottom to top.
QList<unsigned long> rootChildren();
// True when topLevelOf(upper) is stacked above topLevelOf(lower).
bool isStackedAbove(unsigned long upper, unsigned long lower);
QList<long> cardinalProperty(unsigned long window, const char* name);
// Marks a window minimised, or not, as a window manager that keeps minimised windows mapped
// does: WM_STATE iconic or normal, and _NET_WM_STATE_HIDDEN in _NET_WM_STATE.
void markMinimised(unsigned long window, bool minimised);
QByteArray rawProperty(unsigned long window, const char* name);
QList<unsigned long> atomProperty(unsigned long window, const char* name);
QString atomName(unsigned long atom);
enum class ShapeKind { Bounding, Input };
// The shape's rectangles, window-relative device pixels.
QList<QRect> shapeRectangles(unsigned long window, ShapeKind kind);

// The window's shape in root coordinates as the pointer meets it: its own input region
// clipped by that of its manager's frame (a manager copies a client's input shape to its
// frame a moment after the client sets it).
QRegion effectiveInputRegion(unsigned long window);
// Waits until the frame around `window` takes the pointer exactly where the window does.
bool waitForInputShape(unsigned long window, int timeoutMs = 3000);

// --- managers of the test environment ------------------------------------------------
bool windowManagerRunning();
// The manager lists `atom` in _NET_SUPPORTED.
bool managerSupports(const char* atom);
// _NET_WM_CM_S0 has an owner.
bool compositorRunning();
// Ends the running compositor (the environment's or one started here); true when gone.
bool stopCompositor();
// Starts picom (xrender backend, no shadows) unless one runs; true when it owns the selection.
bool startCompositor();

// --- another application's window ----------------------------------------------------
struct OtherWindowOptions {
    std::optional<QByteArray> netWmName = QByteArray("Other application"); // _NET_WM_NAME bytes (UTF-8 type)
    std::optional<QByteArray> wmName;      // WM_NAME bytes (type STRING, Latin-1)
    QByteArray wmClassInstance = "other";
    QByteArray wmClassName = "OtherApp";
    std::optional<long> pid;               // _NET_WM_PID
    bool decorated = false; // false: no title bar, the window sits exactly at its rectangle; true: its frame does
    bool acceptsFocus = true;
};

// A plain X window made by the test's connection: it paints itself in `colour` (the server
// fills its background), takes the focus when activated and counts the presses it gets.
class OtherWindow {
public:
    OtherWindow(const QRect& geometry, const QColor& colour, const OtherWindowOptions& options = {});
    ~OtherWindow();
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    unsigned long id() const { return m_window; }
    // Raises it and makes it the active window (through the manager when there is one).
    bool activate();
    // Button presses delivered to it so far.
    int buttonPresses();
    // Destroys the X window now (the object stays, id() becomes 0).
    void destroy();

private:
    unsigned long m_window = 0;
};
} // namespace WindowTest
