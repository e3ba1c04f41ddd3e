#pragma once
// What the window services have asked of one top-level widget's X window (level, sticky,
// non-activating, not shareable, no shadow, shapes), kept on the widget and written again
// before every map: a window manager clears _NET_WM_STATE when a window is withdrawn and
// Qt makes a new X window when flags change. Internal to src/Platform/X11; main thread.
// Owned by its widget (a child QObject), found with of().
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <memory>
#include <optional>

class QWidget;
class XShapeExposeFilter;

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
    // The bounding region changes often and is detailed: the server is given one more rectangle,
    // outside the window, ahead of the others (see writeShapes).
    bool boundingRegionDetailed = false;

    // Writes everything above on the current X window (mapped or not) and flushes.
    void applyNow();
    // Sets the two shape regions on the current X window (a round trip: done on return).
    // Shape requests go on Qt's connection, in order with Qt's drawing into the window.
    void applyShapes();
    // `removed` leaves the bounding region, then `added` joins it, which makes it `result` (all
    // logical pixels): requests the size of the change (or of `result` when that is smaller)
    // however large the region, for the window and the manager's frame alike, queued before
    // Qt's next drawing, flushed, no round trip. With callerPutsAdded the server's
    // exposure of `added` is kept from Qt (XShapeExposeFilter).
    void changeBoundingRegion(const QRegion& removed, const QRegion& added, const QRegion& result,
                              bool callerPutsAdded = false);
    // Writes the state atoms for a window that is mapped (client messages to the manager).
    void sendStateChange();

Q_SIGNALS:
    // The widget was just shown (its X window mapped or about to be).
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit XWidgetState(QWidget* widget);
    ~XWidgetState() override;
    void writeProperties(unsigned long window, bool withState);
    void writeShapes(unsigned long window);
    void watchMapping(unsigned long window);
    // Notes the manager's frame when it is exactly the window: a manager copies the whole
    // region onto its frame after each change, and the server repaints beneath the frame at
    // that moment; changed alike beforehand, the copy changes nothing.
    void findFrame(unsigned long window);

    QWidget* m_widget;
    bool m_stickySent = false; // the manager was last told "all desktops"
    unsigned long m_frame = 0; // the manager's frame, when it is exactly the window; else 0
    std::unique_ptr<XShapeExposeFilter> m_exposeFilter; // for the current X window, once asked
};
