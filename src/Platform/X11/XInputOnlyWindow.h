#pragma once
// An input-only X window (class InputOnly): it shows nothing and takes the pointer over its
// rectangle, so a shaped window that shows only its painted pixels can still be drawn on
// anywhere. It is override-redirect and kept stacked right above one of our top-level widgets
// (restackAbove), so windows stacked higher (the panel) stay clickable. Pointer events arrive
// on the main thread through the handler, in global X coordinates (top-left, pixels).
// Main thread only; the holder owns the X window (destroyed with it).
#include <QPoint>
#include <QRect>
#include <functional>

class QWidget;

class XInputOnlyWindow {
public:
    enum class Kind { Press, Move, Release };
    struct PointerEvent {
        Kind kind = Kind::Move;
        QPoint position;             // relative to the window's top-left corner
        QPoint rootPosition;         // global, X space
        Qt::MouseButton button = Qt::NoButton; // the button pressed or released
        Qt::MouseButtons buttons;    // held after the event
        Qt::KeyboardModifiers modifiers;
    };
    using Handler = std::function<void(const PointerEvent& event)>;

    explicit XInputOnlyWindow(Handler handler);
    ~XInputOnlyWindow();
    XInputOnlyWindow(const XInputOnlyWindow&) = delete;
    XInputOnlyWindow& operator=(const XInputOnlyWindow&) = delete;

    // Global X rectangle.
    void setGeometry(const QRect& xRect);
    QRect geometry() const { return m_geometry; }
    void show();
    void hide();
    bool isVisible() const { return m_visible; }
    // Lays the window exactly over `widget`'s X window, just above its frame in the server's
    // stacking order, and keeps it there whenever the manager moves or restacks that frame
    // (positions come from the server, not from Qt, which may lag behind the manager).
    void restackAbove(QWidget* widget);
    unsigned long xWindow() const { return m_window; }

private:
    void restackFrame();

    Handler m_handler;
    unsigned long m_window = 0;
    QRect m_geometry;
    bool m_visible = false;
    int m_eventHandler = 0;
    unsigned long m_frame = 0;  // the frame kept below, 0 when none
    unsigned long m_client = 0; // the widget's own X window
};
