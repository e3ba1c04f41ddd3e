#include "Common/CorePaint/CorePaintTool.h"

#include "Common/CorePaint/CorePaintView.h"

CorePaintTool::CorePaintTool()
    : CorePaintTool(nullptr)
{
}

CorePaintTool::CorePaintTool(CorePaintView* paintView)
    : m_ownerView(paintView)
    , m_lineSize(4.0, 1.0)
{
    setColor(QColor(Qt::red));
}

CorePaintTool::~CorePaintTool() = default;

std::unique_ptr<CorePaintTool> CorePaintTool::paintToolWithPaintView(CorePaintView* paintView)
{
    return std::make_unique<CorePaintTool>(paintView);
}

void CorePaintTool::drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    (void)from;
    (void)to;
}

void CorePaintTool::drawTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    (void)from;
    (void)to;
}

void CorePaintTool::drawFinalToolShapeFrom(QPointF& from, QPointF to)
{
    drawTemporaryTrackingToolShapeFrom(from, to);
}

void CorePaintTool::drawDisposableToolShapeFrom(QPointF& from, QPointF to)
{
    (void)from;
    (void)to;
}

QRectF CorePaintTool::rectFrom(QPointF p1, QPointF p2)
{
    return QRectF(std::min(p1.x(), p2.x()), std::min(p1.y(), p2.y()), std::abs(p2.x() - p1.x()) + 1.0,
                  std::abs(p2.y() - p1.y()) + 1.0);
}

QRectF CorePaintTool::rectWithLineSize(QSizeF s, QPointF p1, QPointF p2)
{
    const QRectF r = rectFrom(p1, p2);
    return QRectF(r.x() - 10.0 * s.width(), r.y() - 10.0 * s.height(), r.width() + 20.0 * s.width(),
                  r.height() + 20.0 * s.height());
}

void CorePaintTool::trackingWillStart() {}

void CorePaintTool::trackingDidEnd() {}

void CorePaintTool::paintToolWillUnload(CorePaintView* paintView)
{
    (void)paintView;
}

void CorePaintTool::paintToolDidLoad(CorePaintView* paintView)
{
    (void)paintView;
}

QCursor CorePaintTool::drawingCursor() const
{
    return QCursor(Qt::CrossCursor);
}

QCursor CorePaintTool::selectionCursor() const
{
    return drawingCursor();
}

void CorePaintTool::restoreSavedShapeFrom(QPointF p, QPointF& q)
{
    trackingWillStart();
    QPointF from = p;
    drawFinalToolShapeFrom(from, q);
    from = p;
    drawDisposableToolShapeFrom(from, q);
}

bool CorePaintTool::isSaveableTool() const
{
    return true;
}

bool CorePaintTool::adjustCoordinates() const
{
    return true;
}

bool CorePaintTool::commitPreviewAsFinal(QPointF from, QPointF to)
{
    (void)from;
    (void)to;
    return false;
}

CorePaintTool::Shadow CorePaintTool::shadow()
{
    return Shadow { QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f), 2.0, QPointF(1.0, 0.0) };
}

CorePaintView* CorePaintTool::ownerView() const
{
    return m_ownerView.data();
}

void CorePaintTool::setOwnerView(CorePaintView* paintView)
{
    m_ownerView = paintView;
}

QSizeF CorePaintTool::lineSize() const
{
    return m_lineSize;
}

void CorePaintTool::setLineSize(QSizeF lineSize)
{
    m_lineSize = lineSize;
}

QColor CorePaintTool::color() const
{
    return m_color;
}

void CorePaintTool::setColor(const QColor& color)
{
    m_color = color;
}

QPainter* CorePaintTool::painter() const
{
    return m_ownerView ? m_ownerView->drawingPainter() : nullptr;
}

QPointF CorePaintTool::initialPos() const
{
    return m_ownerView ? m_ownerView->initialPos() : QPointF();
}

void CorePaintTool::setNeedsDisplayInRect(const QRectF& rect) const
{
    if (m_ownerView)
        m_ownerView->setNeedsDisplayInRect(rect);
}

void CorePaintTool::setNeedsDisplayInRegion(const QRegion& region) const
{
    if (m_ownerView)
        m_ownerView->setNeedsDisplayInRegion(region);
}

void CorePaintTool::setNeedsDisplay() const
{
    if (m_ownerView)
        m_ownerView->setNeedsDisplay();
}
