#include "Common/CorePaint/Tools/CorePaintPathTool.h"

#include "Common/CorePaint/Extension/CorePaintShadow.h"
#include "Common/CorePaint/Tools/CorePaintStroke.h"

#include <QPainter>
#include <QPen>

#include <cmath>
#include <cstring>

CorePaintPathTool::CorePaintPathTool(CorePaintView* paintView)
    : CorePaintTool(paintView)
{
}

const ZRBezierPath& CorePaintPathTool::drawPath()
{
    if (!m_hasPath) {
        m_drawPath = ZRBezierPath();
        m_drawPath.moveToPoint(initialPos());
        m_painterPath = m_drawPath.toPainterPath();
        m_hasPath = true;
    }
    return m_drawPath;
}

void CorePaintPathTool::setDrawPath(const ZRBezierPath& path)
{
    m_drawPath = path;
    m_painterPath = path.toPainterPath();
    m_hasPath = true;
}

void CorePaintPathTool::drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    drawPath();
    m_drawPath.lineToPoint(to);
    m_painterPath.lineTo(to);
    if (QPainter* target = painter())
        drawPreview(*target, from, to);
    setNeedsDisplayInRect(rectWithLineSize(lineSize(), from, to));
    from = to;
}

void CorePaintPathTool::drawFinalToolShapeFrom(QPointF& from, QPointF to)
{
    // The gesture's result: the whole path in one stroke, straight onto the committed image.
    drawPath();
    m_drawPath.lineToPoint(to);
    m_painterPath.lineTo(to);
    if (QPainter* target = painter())
        strokeInto(*target, m_painterPath);
    setNeedsDisplayInRect(rectWithLineSize(lineSize(), from, to));
    from = to;
}

void CorePaintPathTool::trackingDidEnd()
{
    m_hasPath = false;
    m_drawPath = ZRBezierPath();
    m_painterPath = QPainterPath();
    m_layer = QImage();
    m_layerBounds = QRect();
}

QPen CorePaintPathTool::strokePen() const
{
    return QPen(color(), lineSize().width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void CorePaintPathTool::strokeInto(QPainter& target, const QPainterPath& path) const
{
    target.setRenderHint(QPainter::Antialiasing, true);
    target.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (usesShadow()) {
        const Shadow s = shadow();
        const CorePaintShadow dropShadow(s.color, s.blurRadius, s.offset);
        CorePaintStroke::strokePath(target, path, strokePen(), &dropShadow);
    } else {
        CorePaintStroke::strokePath(target, path, strokePen());
    }
}

double CorePaintPathTool::reach() const
{
    // Half the width, the shadow's blur (three standard deviations) and offset, antialiasing.
    const Shadow s = shadow();
    const double shadowReach = usesShadow() ? 1.5 * s.blurRadius + std::abs(s.offset.x()) + std::abs(s.offset.y()) : 0.0;
    return lineSize().width() * 0.5 + shadowReach + 2.0;
}

QPainterPath CorePaintPathTool::segmentsNear(const QRectF& area) const
{
    // Round caps and joins make the stroke the union of its segments' capsules, so the segments
    // that come near the area give exactly the pixels of the whole stroke there.
    const double margin = lineSize().width() * 0.5 + 1.0;
    QPainterPath nearby;
    QPointF current;
    bool joined = false;
    for (const ZRBezierPath::Element& element : m_drawPath.elements()) {
        const QPointF point = element.points[0];
        if (element.type != ZRBezierPath::LineTo) {
            current = point;
            joined = false;
            continue;
        }
        const QRectF box = QRectF(current, point).normalized().adjusted(-margin, -margin, margin, margin);
        if (box.intersects(area)) {
            if (!joined)
                nearby.moveTo(current);
            nearby.lineTo(point);
            joined = true;
        } else {
            joined = false;
        }
        current = point;
    }
    return nearby;
}

void CorePaintPathTool::drawPreview(QPainter& target, QPointF from, QPointF to)
{
    // The preview is kept in a layer of the target's size: each step redraws only the part of it
    // that the new segment can change, from the segments near that part, and the whole layer is
    // then composited onto the (cleared) overlay.
    QPaintDevice* device = target.device();
    if (!device) {
        strokeInto(target, m_painterPath);
        return;
    }
    const QTransform toDevice = target.combinedTransform();
    const double r = reach();
    QRectF changedView = QRectF(from, to).normalized().adjusted(-r, -r, r, r);
    const QSize size(device->width(), device->height());
    if (m_layer.size() != size) {
        m_layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_layer.fill(Qt::transparent);
        m_layerBounds = QRect();
        changedView = m_drawPath.controlPointBounds().adjusted(-r, -r, r, r);
    }
    const QRect changed = toDevice.mapRect(changedView).toAlignedRect() & m_layer.rect();
    if (!changed.isEmpty()) {
        const QRectF near = toDevice.inverted().mapRect(QRectF(changed)).adjusted(-r, -r, r, r);
        const int grow = int(std::ceil(r * std::sqrt(std::abs(toDevice.determinant()))));
        const QRect patchRect = changed.adjusted(-grow, -grow, grow, grow);
        QImage patch(patchRect.size(), QImage::Format_ARGB32_Premultiplied);
        patch.fill(Qt::transparent);
        {
            QPainter patchPainter(&patch);
            patchPainter.setTransform(toDevice * QTransform::fromTranslate(-patchRect.x(), -patchRect.y()));
            strokeInto(patchPainter, segmentsNear(near));
        }
        const size_t rowBytes = size_t(changed.width()) * 4;
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            std::memcpy(m_layer.scanLine(y) + size_t(changed.x()) * 4,
                        patch.constScanLine(y - patchRect.y()) + size_t(changed.x() - patchRect.x()) * 4, rowBytes);
        m_layerBounds |= changed;
    }
    const double ratio = device->devicePixelRatio();
    target.save();
    target.setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    target.setCompositionMode(QPainter::CompositionMode_SourceOver);
    target.drawImage(m_layerBounds.topLeft(), m_layer, m_layerBounds);
    target.restore();
}

bool CorePaintPathTool::isSaveableTool() const
{
    return false;
}
