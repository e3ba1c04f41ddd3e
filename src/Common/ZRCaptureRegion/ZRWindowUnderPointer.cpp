/*
 * Reports no window for any point: windowAt ignores both arguments and returns nullopt.
 */
#include "Common/ZRCaptureRegion/ZRWindowUnderPointer.h"

namespace ZRWindowUnderPointer {
std::optional<ZRHighlightedWindow> windowAt(const QPointF& screenPoint, QWidget* below)
{
    Q_UNUSED(screenPoint);
    Q_UNUSED(below);
    return std::nullopt;
}
} // namespace ZRWindowUnderPointer
