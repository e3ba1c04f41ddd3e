#pragma once
// Keeps from Qt the exposures that a window's own bounding-region growth brings, when the caller
// puts the grown pixels itself. Without a compositor the server exposes what a shaped window
// gains, in one rectangle once the part has more than a few, so a figure's drag step would make
// Qt put the figure's whole bounding box again, a second time, after the caller's own put.
// Exposures lying within the box of the growth announced since the last batch of them are
// dropped once Qt has the window exposed; all others (mapping, resizing, anything else) go to
// Qt as before. Meant for ARGB windows: without a compositor the server redirects them itself,
// so other windows never expose them.
// Main thread (Qt's event dispatch); one per window, owned by the window's XWidgetState.
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <QWindow>

class XShapeExposeFilter : public QAbstractNativeEventFilter {
public:
    // `qtWindow` is the QWindow behind the X window `window`.
    XShapeExposeFilter(QWindow* qtWindow, unsigned long window);
    ~XShapeExposeFilter() override;

    // The bounding region grew by pixels within `deviceRect` (window space) that the caller puts.
    void grewBy(const QRect& deviceRect);
    unsigned long window() const { return m_window; }
    // Exposures dropped so far (for tests and benchmarks).
    long droppedCount() const { return m_dropped; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWindow> m_qtWindow;
    unsigned long m_window;
    QRect m_grown;                // growth since the last batch of exposures ended
    bool m_passedInBatch = false; // an exposure of the open batch went to Qt
    long m_dropped = 0;
};
