#pragma once
// Whether a compositing manager runs on the default screen (the selection
// _NET_WM_CM_S<screen> has an owner), followed live through XFixes selection events, so
// windows can switch between real translucency (ARGB) and shaped see-through parts while
// the application runs. Main thread only; the process's one watcher is never destroyed.
//
// Without a compositor an ARGB window's alpha is ignored (transparent pixels show black):
// a window that keeps its 32-bit visual in both modes only needs its bounding region set
// when compositingChanged(false) arrives, and reset on true.
#include <QObject>

class XCompositorWatcher : public QObject {
    Q_OBJECT
public:
    static XCompositorWatcher* shared();
    // As last heard from the server (asked at creation, then followed).
    bool isCompositing() const { return m_compositing; }
    // Asks the server now (tests; the watcher keeps itself up to date otherwise).
    static bool queryCompositing();

Q_SIGNALS:
    // A compositor started (true) or stopped (false). Also posted as the notification
    // ZRCompositingDidChangeNotification (userInfo "compositing": bool).
    void compositingChanged(bool compositing);

private:
    XCompositorWatcher();
    void refresh();

    bool m_compositing = false;
    int m_handler = 0;
};
