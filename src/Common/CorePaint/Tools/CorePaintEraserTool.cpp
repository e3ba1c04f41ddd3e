#include "Common/CorePaint/Tools/CorePaintEraserTool.h"

#include "Common/CorePaint/Extension/DrawBresenhamLine.h"

#include <QPainter>
#include <QPaintDevice>

#include <cmath>

CorePaintEraserTool::CorePaintEraserTool(CorePaintView* paintView)
    : CorePaintTool(paintView)
{
}

void CorePaintEraserBresenhamPixelProc(void* tool, float x, float y)
{
    static_cast<CorePaintEraserTool*>(tool)->erasePixelsAt(x, y);
}

QRectF CorePaintEraserTool::eraseRectAt(float x, float y) const
{
    const float width = float(lineSize().width()), height = float(lineSize().height());
    const float ox = std::trunc(width * 0.5f), oy = std::trunc(height * 0.5f);
    return QRectF(double(x - ox), double(y - oy), double(width), double(height));
}

void CorePaintEraserTool::erasePixelsAt(float x, float y)
{
    if (!m_erasing)
        return;
    // Whole pixels whose centres lie in the rectangle (left and bottom edges inclusive):
    // with the canvas's half-point positions a W x 1 rectangle clears exactly W x 1 points.
    const QRectF r = eraseRectAt(x, y);
    const double left = std::ceil(r.left() - 0.5), right = std::ceil(r.right() - 0.5);
    const double bottom = std::ceil(r.top() - 0.5), top = std::ceil(r.bottom() - 0.5);
    if (right <= left || top <= bottom)
        return;
    m_erasing->fillRect(QRectF(left, bottom, right - left, top - bottom), Qt::transparent);
}

void CorePaintEraserTool::drawTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    if (QPainter* target = painter()) {
        // Replace pixels, like a rectangle fill with the transparent colour; no antialiasing,
        // so whole pixels are cleared.
        target->save();
        target->setRenderHint(QPainter::Antialiasing, false);
        target->setCompositionMode(QPainter::CompositionMode_Source);
        m_erasing = target;
        DrawBresenhamLine(CorePaintEraserBresenhamPixelProc, this, float(from.x()), float(from.y()), float(to.x()),
                          float(to.y()));
        m_erasing = nullptr;
        target->restore();
    }
    setNeedsDisplayInRect(rectWithLineSize(lineSize(), from, to));
    from = to;
}

bool CorePaintEraserTool::isSaveableTool() const
{
    return false;
}
