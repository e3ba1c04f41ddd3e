#pragma once
// The window the selection overlay highlights: the front-most window at a point of screen
// space below a given window of ours. Main thread.
#include <QRectF>
#include <QWidget>
#include <optional>

struct ZRHighlightedWindow {
    quint32 windowId = 0;
    QRectF frame; // window-list space: origin at the main display's top-left corner, y down
};

namespace ZRWindowUnderPointer {
std::optional<ZRHighlightedWindow> windowAt(const QPointF& screenPoint, QWidget* below);
}
