#pragma once
// What the window services have asked of one top-level widget's X window (level, sticky,
// non-activating, not shareable, no shadow, shapes), kept on the widget and written again
// before every map: a window manager clears _NET_WM_STATE when a window is withdrawn and
// Qt makes a new X window when flags change. Internal to src/Platform/X11; main thread.
// Owned by its widget (a child QObject), found with of().
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <optional>

class QWidget;

class XWidgetState : public QObject {
    Q_OBJECT
public:
    // The state of `widget`'s window, created on first use.
    static XWidgetState* of(QWidget* widget);
    // The state when one exists, else null.
    static XWidgetState* find(const QWidget* widget);

    QWidget* widget() const { return m_widget; }

    std::optional<int> level;
    bool sticky = false;
    bool nonActivating = false;
    bool notShareable = false;
    bool noShadow = false;
    bool panelLayer = false;
    std::optional<QRegion> inputRegion;    // logical pixels; nullopt = the whole window
    std::optional<QRegion> boundingRegion; // logical pixels; nullopt = the whole window

    // Writes everything above on the current X window (mapped or not) and flushes.
    void applyNow();
    // Sets the two shape regions on the current X window (a round trip: done on return).
    void applyShapes();
    // Within `area` only, the bounding region becomes `inArea` (both logical pixels): two small
    // requests however large the region, flushed, no round trip.
    void changeBoundingRegion(const QRegion& area, const QRegion& inArea);
    // Adds `region` (logical pixels) to the bounding region, in one request.
    void addToBoundingRegion(const QRegion& region);
    // Writes the state atoms for a window that is mapped (client messages to the manager).
    void sendStateChange();

Q_SIGNALS:
    // The widget was just shown (its X window mapped or about to be).
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit XWidgetState(QWidget* widget);
    void writeProperties(unsigned long window, bool withState);
    void writeShapes(unsigned long window);
    void watchMapping(unsigned long window);
    // Combines `region` into the created window's bounding shape with an X Shape operation.
    void combineBounding(const QRegion& region, int operation);

    QWidget* m_widget;
    bool m_stickySent = false; // the manager was last told "all desktops"
};
