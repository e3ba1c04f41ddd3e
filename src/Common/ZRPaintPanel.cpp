#include "Common/ZRPaintPanel.h"

#include "Common/CorePaint/CorePaintView.h"
#include "Platform/X11/XCompositorWatcher.h"
#include "Platform/X11/XInputOnlyWindow.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>

namespace {
// Half coverage or more counts as painted: without a compositor an edge pixel is shown as it
// is stored (premultiplied, so darkened); the fainter half of the edge is left out.
constexpr int kAlphaThreshold = 128;

// Rows of `image` (ARGB32 premultiplied) inside `imageRect`, as runs of painted pixels moved
// by `offset` into widget space. Consecutive rows with the same runs become one band.
void addPaintedRuns(const QImage& image, const QRect& imageRect, const QPoint& offset, QList<QRect>& runs)
{
    const QRect r = imageRect.intersected(image.rect());
    if (r.isEmpty())
        return;
    QList<QRect> previous, current;
    int bandTop = r.top();
    auto flush = [&](int nextTop) {
        for (const QRect& run : previous)
            runs.append(QRect(run.left() + offset.x(), bandTop + offset.y(), run.width(), nextTop - bandTop));
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        current.clear();
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        int x = r.left();
        while (x <= r.right()) {
            while (x <= r.right() && qAlpha(line[x]) < kAlphaThreshold)
                ++x;
            if (x > r.right())
                break;
            const int start = x;
            while (x <= r.right() && qAlpha(line[x]) >= kAlphaThreshold)
                ++x;
            current.append(QRect(start, 0, x - start, 1));
        }
        if (current != previous) {
            flush(y);
            previous = current;
            bandTop = y;
        }
    }
    flush(r.bottom() + 1);
}

QRegion regionOfRuns(const QList<QRect>& runs)
{
    QRegion region;
    if (!runs.isEmpty())
        region.setRects(runs.constData(), int(runs.size()));
    return region;
}
} // namespace

ZRPaintPanel::ZRPaintPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZRPaintPanel"));
    XWindowTraits::makeNonActivating(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    XWindowTraits::setSticky(this, true);
    XWindowTraits::setNoShadow(this, true);
    // Over a whole display it would otherwise be taken for a full-screen window and cover the panel.
    XWindowTraits::setPanelLayer(this, true);
    XWindowTraits::setNotShareable(this, true);
    XWindowLevels::setLevel(this, kLevel);

    m_canvas = new CorePaintView(this);
    m_canvas->setObjectName(QStringLiteral("corePaintView"));
    m_canvas->installEventFilter(this);

    m_inputWindow = std::make_unique<XInputOnlyWindow>([this](const XInputOnlyWindow::PointerEvent& e) {
        // The input window lies exactly over the panel; Qt's idea of where the panel is may
        // lag behind the manager's placement.
        const QPointF local = QPointF(e.position - m_canvas->geometry().topLeft());
        const QEvent::Type type = e.kind == XInputOnlyWindow::Kind::Press     ? QEvent::MouseButtonPress
                                  : e.kind == XInputOnlyWindow::Kind::Release ? QEvent::MouseButtonRelease
                                                                              : QEvent::MouseMove;
        QMouseEvent event(type, local, QPointF(e.rootPosition), e.button, e.buttons, e.modifiers);
        QApplication::sendEvent(m_canvas, &event);
    });

    m_childTimer = new QTimer(this);
    m_childTimer->setInterval(50);
    connect(m_childTimer, &QTimer::timeout, this, [this] {
        const QRegion boxes = childBoxes();
        if (boxes != m_childShape) {
            m_childShape = boxes;
            applyShape();
        }
    });

    connect(XCompositorWatcher::shared(), &XCompositorWatcher::compositingChanged, this,
            [this](bool compositing) { setShaped(!compositing); });
    setShaped(!XCompositorWatcher::shared()->isCompositing());
}

ZRPaintPanel::~ZRPaintPanel() = default;

void ZRPaintPanel::setShaped(bool shaped)
{
    m_shaped = shaped;
    if (!shaped) {
        m_childTimer->stop();
        m_shape = QRegion();
        XWindowShape::resetBoundingRegion(this);
        if (m_inputWindow)
            m_inputWindow->hide();
        return;
    }
    refreshShape();
    if (isVisible()) {
        m_childTimer->start();
        placeInputWindow();
    }
}

void ZRPaintPanel::refreshShape()
{
    if (!m_shaped)
        return;
    m_paintedShape = QRegion();
    m_childShape = childBoxes();
    updateShapeInRect(rect());
}

QRegion ZRPaintPanel::childBoxes() const
{
    QRegion boxes;
    for (QWidget* child : m_canvas->findChildren<QWidget*>()) {
        if (child->isVisible())
            boxes += QRect(child->mapTo(this, QPoint(0, 0)), child->size());
    }
    return boxes;
}

void ZRPaintPanel::updateShapeInRect(const QRect& widgetRect)
{
    // The images are anchored at the canvas's bottom-left corner, one pixel per point.
    const QImage& image = m_canvas->image();
    const QImage& overlay = m_canvas->tempTrackImage();
    const QPoint canvasOrigin = m_canvas->geometry().topLeft();
    const QRect canvasRect = widgetRect.translated(-canvasOrigin).intersected(m_canvas->rect());
    QRegion inRect;
    if (!canvasRect.isEmpty()) {
        QList<QRect> runs;
        for (const QImage* layer : {&image, &overlay}) {
            if (layer->isNull())
                continue;
            const int dy = layer->height() - m_canvas->height();
            runs.clear();
            addPaintedRuns(*layer, canvasRect.translated(0, dy), canvasOrigin - QPoint(0, dy), runs);
            inRect += regionOfRuns(runs);
        }
        if (!m_canvas->floatingSelectionImage().isNull() && !m_canvas->selectionFrame().isEmpty())
            inRect += m_canvas->widgetRectFromViewRect(m_canvas->selectionFrame()).toAlignedRect().translated(canvasOrigin);
    }
    m_paintedShape = m_paintedShape.subtracted(QRegion(widgetRect)).united(inRect.intersected(widgetRect));
    applyShape();
}

void ZRPaintPanel::applyShape()
{
    if (!m_shaped)
        return;
    m_shape = m_paintedShape.united(m_childShape);
    XWindowShape::setBoundingRegion(this, m_shape);
}

bool ZRPaintPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Every repaint of the canvas follows a change of its pixels in that region.
    if (watched == m_canvas && event->type() == QEvent::Paint && m_shaped)
        updateShapeInRect(static_cast<QPaintEvent*>(event)->rect().translated(m_canvas->geometry().topLeft()));
    return QWidget::eventFilter(watched, event);
}

void ZRPaintPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shaped) {
        refreshShape();
        m_childTimer->start();
        placeInputWindow();
        // The manager stacks the window after mapping it; follow once it has.
        QTimer::singleShot(100, this, [this] { placeInputWindow(); });
        QTimer::singleShot(500, this, [this] { placeInputWindow(); });
    }
}

void ZRPaintPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_childTimer->stop();
    if (m_inputWindow)
        m_inputWindow->hide();
}

void ZRPaintPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeInputWindow();
}

void ZRPaintPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_canvas->setGeometry(rect());
    refreshShape();
    placeInputWindow();
}

void ZRPaintPanel::placeInputWindow()
{
    if (!m_inputWindow || !m_shaped || !isVisible())
        return;
    m_inputWindow->setGeometry(geometry());
    if (!m_inputWindow->isVisible())
        m_inputWindow->show();
    m_inputWindow->restackAbove(this);
}
