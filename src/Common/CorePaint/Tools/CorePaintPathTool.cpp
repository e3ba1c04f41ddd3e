#include "Common/CorePaint/Tools/CorePaintPathTool.h"

#include "Common/CorePaint/CorePaintView.h"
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
    const QRectF area = rectWithLineSize(lineSize(), from, to);
    if (QPainter* target = painter()) {
        updateLayer(*target, from, to);
        // The canvas wiped what the previous step asked to redraw; everywhere else the overlay
        // still shows the layer as it is.
        showLayer(*target, m_shownArea.isNull() ? area : m_shownArea.united(area));
    }
    setNeedsDisplayInRect(area);
    m_shownArea = area;
    from = to;
}

void CorePaintPathTool::drawFinalToolShapeFrom(QPointF& from, QPointF to)
{
    // The gesture's result is the stroke as it was shown: the layer, onto the committed image.
    drawPath();
    m_drawPath.lineToPoint(to);
    m_painterPath.lineTo(to);
    const QRectF area = rectWithLineSize(lineSize(), from, to);
    QPainter* target = painter();
    QPaintDevice* device = target ? target->device() : nullptr;
    if (target && !device) {
        strokeInto(*target, m_painterPath);
    } else if (target) {
        updateLayer(*target, from, to);
        const double ratio = device->devicePixelRatio();
        target->save();
        target->setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
        target->setCompositionMode(QPainter::CompositionMode_SourceOver);
        CorePaintView* canvas = ownerView();
        m_layerTiles.forEachRect([&](const QRect& r) {
            target->drawImage(r.topLeft(), m_layer, r);
            // Already on the screen (the overlay showed it): no redraw, but part of the undo step.
            if (canvas)
                canvas->noteImageChangeInPixels(r);
        });
        target->restore();
    }
    setNeedsDisplayInRect(area);
    from = to;
}

void CorePaintPathTool::trackingDidEnd()
{
    m_hasPath = false;
    m_drawPath = ZRBezierPath();
    m_painterPath = QPainterPath();
    // The layer stays for the next gesture, wiped where this one drew.
    m_layerTiles.forEachRect([this](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(m_layer.scanLine(y) + size_t(r.x()) * 4, 0, size_t(r.width()) * 4);
    });
    m_layerTiles.clear();
    m_shownArea = QRectF();
}

void CorePaintPathTool::paintToolDidLoad(CorePaintView* paintView)
{
    CorePaintTool::paintToolDidLoad(paintView);
    if (!paintView)
        return;
    const QImage& overlay = paintView->tempTrackImage();
    if (usesShadow())
        CorePaintShadow::reserve(overlay.size());
    if (overlay.isNull() || m_layer.size() == overlay.size())
        return;
    m_layer = QImage(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    m_layer.fill(Qt::transparent);
    m_layerTiles.reset(m_layer.size());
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

void CorePaintPathTool::updateLayer(QPainter& target, QPointF from, QPointF to)
{
    // Only the part of the layer that the new segment can change is redrawn, from the segments
    // near that part: round caps and joins make that exactly the whole stroke's pixels there.
    QPaintDevice* device = target.device();
    const QTransform toDevice = target.combinedTransform();
    const double r = reach();
    QRectF changedView = QRectF(from, to).normalized().adjusted(-r, -r, r, r);
    const QSize size(device->width(), device->height());
    if (m_layer.size() != size) {
        m_layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_layer.fill(Qt::transparent);
        m_layerTiles.reset(size);
        changedView = m_drawPath.controlPointBounds().adjusted(-r, -r, r, r);
    }
    const QRect changed = toDevice.mapRect(changedView).toAlignedRect() & m_layer.rect();
    if (changed.isEmpty())
        return;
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
    m_layerTiles.add(changed);
}

void CorePaintPathTool::showLayer(QPainter& target, const QRectF& area) const
{
    QPaintDevice* device = target.device();
    if (!device || m_layer.isNull())
        return;
    // A pixel more on each side than the canvas's own rounding of the same rectangle.
    const QRect pixels = target.combinedTransform().mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1) & m_layer.rect();
    if (pixels.isEmpty())
        return;
    const double ratio = device->devicePixelRatio();
    target.save();
    target.setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(pixels.topLeft(), m_layer, pixels);
    target.restore();
}

bool CorePaintPathTool::isSaveableTool() const
{
    return false;
}
