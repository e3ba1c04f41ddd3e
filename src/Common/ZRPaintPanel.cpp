#include "Common/ZRPaintPanel.h"

#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Extension/ZRParallelTiles.h"
#include "Common/ZRPaintFlushPlan.h"
#include "Platform/X11/XCompositorWatcher.h"
#include "Platform/X11/XInputOnlyWindow.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <bit>
#include <vector>

namespace {
// Half coverage or more counts as painted: without a compositor an edge pixel is shown as it
// is stored (premultiplied, so darkened); the fainter half of the edge is left out.
constexpr int kAlphaThreshold = 128;

// The painted pixels (alpha of at least kAlphaThreshold in either layer, ARGB32 premultiplied,
// anchored at the canvas's bottom edge) in rows rowBegin .. rowEnd - 1 of `inside` (canvas space,
// within the layers' width), moved by `offset` into widget space and appended to `out`: runs of
// each row, consecutive rows with the same runs as one band, in the y-x banded order QRegion
// takes directly.
void paintedRows(const QImage& image, const QImage& overlay, int canvasHeight, const QRegion& inside,
                 const QPoint& offset, int rowBegin, int rowEnd, std::vector<QRect>& out)
{
    static_assert(kAlphaThreshold == 128, "the scan tests the alpha byte's top bit");
    std::vector<QRect> previous, current;
    int bandTop = 0;
    auto flush = [&](int nextTop) {
        for (const QRect& run : previous)
            out.push_back(QRect(run.left() + offset.x(), bandTop + offset.y(), run.width(), nextTop - bandTop));
    };
    const QImage* layers[2] = {&image, &overlay};
    auto rowOf = [&](const QImage* layer, int y) -> const quint32* {
        const int ly = y + layer->height() - canvasHeight;
        if (layer->isNull() || ly < 0 || ly >= layer->height())
            return nullptr;
        return reinterpret_cast<const quint32*>(layer->constScanLine(ly));
    };
    int lastRow = -2;
    auto bandBegin = inside.begin();
    while (bandBegin != inside.end()) {
        auto bandEnd = bandBegin;
        while (bandEnd != inside.end() && bandEnd->y() == bandBegin->y())
            ++bandEnd;
        const int last = std::min(bandBegin->bottom(), rowEnd - 1);
        for (int y = std::max(bandBegin->top(), rowBegin); y <= last; ++y) {
            current.clear();
            const quint32* a = rowOf(layers[0], y);
            const quint32* b = rowOf(layers[1], y);
            auto painted = [&](int x) {
                const quint32 p = (a && x < layers[0]->width() ? a[x] : 0) | (b && x < layers[1]->width() ? b[x] : 0);
                return (p & 0x80000000u) != 0;
            };
            const bool fast = a && b && layers[0]->width() == layers[1]->width();
            auto addRun = [&](int start, int end) {
                // Runs of neighbouring rectangles of the band that touch become one.
                if (!current.empty() && current.back().right() + 1 == start)
                    current.back().setRight(end - 1);
                else
                    current.push_back(QRect(start, 0, end - start, 1));
            };
            for (auto r = bandBegin; r != bandEnd; ++r) {
                int x = r->left();
                const int end = r->right() + 1;
                if (fast) {
                    // Sixty-four pixels at a time into a mask of their alpha's top bits; runs
                    // start and end where the mask changes, found by counting zero bits.
                    int runStart = -1;
                    for (int chunk = x; chunk < end; chunk += 64) {
                        const int n = std::min(64, end - chunk);
                        quint64 mask = 0;
                        const quint32* pa = a + chunk;
                        const quint32* pb = b + chunk;
                        for (int i = 0; i < n; ++i)
                            mask |= quint64((pa[i] | pb[i]) >> 31) << i;
                        int at = 0;
                        while (at < n) {
                            if (runStart < 0) {
                                const quint64 rest = mask >> at;
                                if (!rest)
                                    break;
                                at += std::countr_zero(rest);
                                runStart = chunk + at;
                            } else {
                                const quint64 rest = ~mask >> at;
                                if (!rest || at + std::countr_zero(rest) >= n)
                                    break;
                                at += std::countr_zero(rest);
                                addRun(runStart, chunk + at);
                                runStart = -1;
                            }
                        }
                    }
                    if (runStart >= 0)
                        addRun(runStart, end);
                    continue;
                }
                while (x < end) {
                    while (x < end && !painted(x))
                        ++x;
                    if (x >= end)
                        break;
                    const int start = x;
                    while (x < end && painted(x))
                        ++x;
                    addRun(start, x);
                }
            }
            if (y != lastRow + 1 || current != previous) {
                flush(lastRow + 1);
                previous = current;
                bandTop = y;
            }
            lastRow = y;
        }
        bandBegin = bandEnd;
    }
    flush(lastRow + 1);
}

// paintedRows over all of `region`, stretches of rows on a few threads: the scan waits on memory
// (two layers' rows scattered over megabytes), which several cores fetch faster than one.
QRegion paintedRegion(const QImage& image, const QImage& overlay, int canvasHeight, const QRegion& region,
                      const QPoint& offset)
{
    const QRegion inside = region & QRect(0, 0, std::max(image.width(), overlay.width()), canvasHeight);
    if (inside.isEmpty())
        return QRegion();
    const QRect bounds = inside.boundingRect();
    constexpr int kRowsPerPiece = 96;
    const int pieces = std::clamp(bounds.height() / kRowsPerPiece, 1, 2 * ZRParallelTiles::workers());
    std::vector<std::vector<QRect>> parts(static_cast<size_t>(pieces));
    auto rowOfPiece = [&](int piece) { return bounds.top() + int(qint64(bounds.height()) * piece / pieces); };
    auto scan = [&](int piece, int) {
        paintedRows(image, overlay, canvasHeight, inside, offset, rowOfPiece(piece), rowOfPiece(piece + 1),
                    parts[size_t(piece)]);
    };
    if (pieces == 1)
        scan(0, 0);
    else
        ZRParallelTiles::run(pieces, scan);
    // The pieces' bands joined in order; a band cut by a piece's edge becomes one again.
    std::vector<QRect> out = std::move(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) {
        std::vector<QRect>& next = parts[i];
        size_t skip = 0;
        if (!out.empty() && !next.empty() && out.back().bottom() + 1 == next.front().top()) {
            const int lastTop = out.back().top();
            size_t lastBand = out.size();
            while (lastBand > 0 && out[lastBand - 1].top() == lastTop)
                --lastBand;
            size_t firstBand = 0;
            while (firstBand < next.size() && next[firstBand].top() == next.front().top())
                ++firstBand;
            bool same = out.size() - lastBand == firstBand;
            for (size_t k = 0; same && k < firstBand; ++k)
                same = out[lastBand + k].left() == next[k].left() && out[lastBand + k].right() == next[k].right();
            if (same) {
                for (size_t k = 0; k < firstBand; ++k)
                    out[lastBand + k].setBottom(next[k].bottom());
                skip = firstBand;
            }
        }
        out.insert(out.end(), next.begin() + qsizetype(skip), next.end());
    }
    QRegion result;
    if (!out.empty())
        result.setRects(out.data(), int(out.size()));
    return result;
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
    m_canvas->setRepaintSink([this](const QRegion& region) { return takeRepaint(region); });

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

    m_shapeTimer = new QTimer(this);
    m_shapeTimer->setSingleShot(true);
    m_shapeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_shapeTimer, &QTimer::timeout, this, &ZRPaintPanel::sendShapeAdditions);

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
    m_canvas->setRepaintRectCost(shaped ? kShapedRectCost : 0);
    if (!shaped) {
        m_childTimer->stop();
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
    m_childShape = childBoxes();
    m_paintedShape = paintedRegion(m_canvas->image(), m_canvas->tempTrackImage(), m_canvas->height(),
                                   QRegion(m_canvas->rect()), m_canvas->geometry().topLeft());
    if (!m_canvas->floatingSelectionImage().isNull() && !m_canvas->selectionFrame().isEmpty())
        m_paintedShape += m_canvas->widgetRectFromViewRect(m_canvas->selectionFrame()).toAlignedRect().translated(
            m_canvas->geometry().topLeft());
    applyShape();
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

void ZRPaintPanel::updateShapeInRegion(const QRegion& widgetRegion)
{
    // The images are anchored at the canvas's bottom-left corner, one pixel per point.
    const QPoint canvasOrigin = m_canvas->geometry().topLeft();
    const QRegion area = widgetRegion & m_canvas->geometry();
    if (area.isEmpty())
        return;
    QRegion inArea = paintedRegion(m_canvas->image(), m_canvas->tempTrackImage(), m_canvas->height(),
                                   area.translated(-canvasOrigin), canvasOrigin);
    if (!m_canvas->floatingSelectionImage().isNull() && !m_canvas->selectionFrame().isEmpty())
        inArea += QRegion(m_canvas->widgetRectFromViewRect(m_canvas->selectionFrame()).toAlignedRect().translated(canvasOrigin)) & area;
    const QRegion before = m_paintedShape & area;
    const QRegion removed = before.subtracted(inArea);
    const QRegion added = inArea.subtracted(before);
    if (removed.isEmpty() && added.isEmpty())
        return;
    m_paintedShape = m_paintedShape.subtracted(removed).united(added);
    if (removed.isEmpty()) {
        // Only added pixels: they go with the others of the next few milliseconds.
        const qint64 since = m_shapeSent.isValid() ? m_shapeSent.elapsed() : kShapeAdditionMs;
        if (since >= kShapeAdditionMs) {
            sendShapeChange(QRegion(), added);
        } else {
            m_shapeAdditions += added;
            if (!m_shapeTimer->isActive())
                m_shapeTimer->start(int(kShapeAdditionMs - since));
        }
        return;
    }
    // Removed pixels go at once, with what was added meanwhile. The open text box stays.
    // The server repaints what lies beneath them rectangle by rectangle, each clipped against
    // every rectangle of the beneath window's visible part (the screen less the whole shape):
    // with a detailed shape and a figure's whole outline moving, that grows with the square of
    // the rows. Taking out all that was painted in the area (and putting back what still is)
    // leaves the beneath window simple at that moment; it is chosen when that costs less.
    const qint64 diffCost = qint64(removed.rectCount()) * std::max(1, m_paintedShape.rectCount());
    const qint64 areaCost = qint64(before.rectCount()) * std::max(1, m_paintedShape.rectCount() - inArea.rectCount());
    if (areaCost < diffCost)
        sendShapeChange(before.subtracted(m_childShape), inArea);
    else
        sendShapeChange(removed.subtracted(m_childShape), added);
}

void ZRPaintPanel::sendShapeChange(const QRegion& removed, const QRegion& added)
{
    // What this repaint added reaches the server before the repaint does, on the same
    // connection, so it shows with its content. Pixels put while still outside the region were
    // not kept by the server: they are put again once this repaint is through.
    m_shapeTimer->stop();
    const QRegion waiting = m_shapeAdditions.subtracted(removed);
    m_shapeAdditions = QRegion();
    XWindowShape::changeBoundingRegion(this, removed, waiting.united(added), shapeRegion(), true);
    m_shapeSent.start();
    if (!waiting.isEmpty())
        QMetaObject::invokeMethod(this, [this, waiting] { putAgain(waiting); }, Qt::QueuedConnection);
}

void ZRPaintPanel::sendShapeAdditions()
{
    m_shapeTimer->stop();
    if (m_shapeAdditions.isEmpty() || !m_shaped)
        return;
    const QRegion waiting = m_shapeAdditions;
    m_shapeAdditions = QRegion();
    XWindowShape::changeBoundingRegion(this, QRegion(), waiting, shapeRegion(), true);
    m_shapeSent.start();
    putAgain(waiting);
}

void ZRPaintPanel::putAgain(const QRegion& region)
{
    if (m_shaped && isVisible() && backingStore())
        backingStore()->flush(ZRPaintFlushPlan::flushRegion(region & m_paintedShape, shapeRegion()));
}

void ZRPaintPanel::applyShape()
{
    m_shapeAdditions = QRegion(); // part of the whole region now
    m_shapeTimer->stop();
    if (!m_shaped)
        return;
    XWindowShape::setBoundingRegion(this, m_paintedShape.united(m_childShape), true);
}

bool ZRPaintPanel::takeRepaint(const QRegion& canvasRegion)
{
    if (!m_shaped || !isVisible() || !backingStore() || !windowHandle() || !windowHandle()->isExposed())
        return false;
    const QPoint origin = m_canvas->geometry().topLeft();
    QRegion region = canvasRegion.translated(origin) & m_canvas->geometry();
    // Children (the text box) are drawn over the canvas by Qt: beneath them Qt repaints.
    const QRegion children = childBoxes();
    if (region.intersects(children)) {
        m_canvas->update((region & children).translated(-origin));
        region -= children;
    }
    m_pendingRepaint += region;
    if (!m_repaintPosted) {
        m_repaintPosted = true;
        // Where Qt's own repaints come from, so they are painted at the same moment.
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
    return true;
}

void ZRPaintPanel::paintPending()
{
    m_repaintPosted = false;
    const QRegion region = std::exchange(m_pendingRepaint, QRegion());
    if (region.isEmpty())
        return;
    const QPoint origin = m_canvas->geometry().topLeft();
    QBackingStore* store = backingStore();
    QPaintDevice* device = m_shaped && isVisible() && store ? store->paintDevice() : nullptr;
    auto* pixels = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    if (!pixels || !m_canvas->composesInto(*pixels)) {
        // No longer shaped or shown, a floating selection shows, or the window's pixels are no
        // plain image: Qt paints it.
        m_canvas->update(region.translated(-origin));
        return;
    }
    // Begun first: it waits for the server to be done with the pixels put last, which it
    // is by now unless the new shape had gone ahead.
    store->beginPaint(region);
    QElapsedTimer clock;
    clock.start();
    updateShapeInRegion(region);
    m_shapeUpdateNs += clock.nsecsElapsed();
    m_canvas->composeInto(*pixels, region.translated(-origin), origin);
    store->endPaint();
    const QRegion puts = ZRPaintFlushPlan::flushRegion(region, shapeRegion());
    store->flush(puts);
    for (const QRect& r : region)
        m_directRepaints.pixels += qint64(r.width()) * r.height();
    m_directRepaints.rects += region.rectCount();
    m_directRepaints.puts += puts.rectCount();
}

bool ZRPaintPanel::event(QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest)
        paintPending();
    return QWidget::event(event);
}

bool ZRPaintPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Every repaint of the canvas follows a change of its pixels in that region.
    if (watched == m_canvas && event->type() == QEvent::Paint && m_shaped) {
        QElapsedTimer clock;
        clock.start();
        updateShapeInRegion(static_cast<QPaintEvent*>(event)->region().translated(m_canvas->geometry().topLeft()));
        m_shapeUpdateNs += clock.nsecsElapsed();
    }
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
