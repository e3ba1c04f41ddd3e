#include "Common/CorePaint/CorePaintView.h"

#include "Common/CorePaint/CorePaintImageChange.h"
#include "Common/CorePaint/CorePaintLayers.h"
#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/Extension/ZRLargePixelBuffer.h"
#include "Common/CorePaint/Extension/ZRParallelTiles.h"
#include "Common/CorePaint/Tools/CorePaintTextTool.h"
#include "Common/CorePaint/ZRUndoManager.h"
#include "Platform/Foundation/Log.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

const char* const CorePaintView::kTiffMimeType = "image/tiff";
const char* const CorePaintView::kPngMimeType = "image/png";

namespace {
// The one place where view space (bottom-left origin, y up) meets Qt's top-left, y-down spaces
// (the widget, and the images stored top row first) of the given height in points.
QTransform flipTransform(double height)
{
    return QTransform(1.0, 0.0, 0.0, -1.0, 0.0, height);
}

QRectF flipRect(const QRectF& rect, double height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

// Event positions name pixels: pixel row r (y down) is view row height - 1 - r (y up).
QPointF flipPixelPoint(const QPointF& point, double height)
{
    return QPointF(point.x(), height - 1 - point.y());
}

QTransform viewToImageTransform(const QImage& image)
{
    return flipTransform(image.deviceIndependentSize().height());
}

} // namespace

CorePaintView::CorePaintView(QWidget* parent)
    : CorePaintView(QSize(), parent)
{
}

CorePaintView::CorePaintView(const QSize& size, QWidget* parent)
    : QWidget(parent)
    , m_privateUndoManager(std::make_unique<ZRUndoManager>())
{
    m_undoManager = m_privateUndoManager.get();
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setInterval(100);
    connect(m_selectionTimer, &QTimer::timeout, this, &CorePaintView::animateSelection);
    setUp(size.isValid() ? size : QWidget::size());
}

CorePaintView::~CorePaintView()
{
    m_selectionTimer->stop();
}

void CorePaintView::setUp(const QSize& size)
{
    resize(size);
    m_image = blankImage(size);
    m_tempTrackImage = blankImage(size);
    m_overlayDrawn.reset(m_tempTrackImage.size());
    m_overlayDirty = QRegion();
    // Blank like the image: the first gesture needs no copy.
    m_imageBefore = blankImage(size);
    m_imageBeforeValid = !m_imageBefore.isNull();
    m_gestureChanged.reset(m_image.size());
    // Blank: no pixels are kept until something is pasted or selected.
    m_floatingSelectionImage = QImage();
    m_floatingSelectionSize = QSizeF(size);
}

QImage CorePaintView::blankImage(const QSize& size) const
{
    const qreal dpr = devicePixelRatioF();
    QImage image = ZRLargePixelBuffer::image(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)),
                                             QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.setDevicePixelRatio(dpr); // born transparent
    return image;
}

// --- properties ------------------------------------------------------------------------

const QImage& CorePaintView::image() const
{
    return m_image;
}

void CorePaintView::setImage(const QImage& image)
{
    auto change = std::make_shared<CorePaintImageChange>(m_image);
    QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    converted.setDevicePixelRatio(image.devicePixelRatio());
    m_image = converted;
    change->compact(m_image);
    registerImageChange(change);
    invalidateImageBefore();
    imageDidChange();
}

void CorePaintView::applyImageChange(const std::shared_ptr<CorePaintImageChange>& change)
{
    const std::shared_ptr<CorePaintImageChange> inverse = change->applyTo(m_image);
    if (inverse->isCompact() && change->isCompact())
        syncImageBefore(inverse->tileRects());
    else
        invalidateImageBefore();
    registerImageChange(inverse);
    imageDidChange();
}

void CorePaintView::ensureImageBefore()
{
    if (m_imageBeforeValid && m_imageBefore.size() == m_image.size())
        return;
    m_imageBefore = m_image.copy();
    m_imageBeforeValid = !m_imageBefore.isNull() || m_image.isNull();
}

void CorePaintView::syncImageBefore(const std::vector<QRect>& pixels)
{
    if (!m_imageBeforeValid || m_imageBefore.size() != m_image.size() || m_imageBefore.format() != m_image.format()) {
        invalidateImageBefore();
        return;
    }
    const int bytesPerPixel = m_image.depth() / 8;
    uchar* const to = m_imageBefore.bits();
    const uchar* const from = m_image.constBits();
    const qsizetype toStride = m_imageBefore.bytesPerLine(), fromStride = m_image.bytesPerLine();
    const QRect bounds = m_image.rect();
    // Rectangles apart on a few threads: they are tile runs, each a few kilobytes per row.
    ZRParallelTiles::run(int(pixels.size()), [&](int i, int) {
        const QRect r = pixels[size_t(i)] & bounds;
        if (r.isEmpty())
            return;
        const size_t rowBytes = size_t(r.width()) * size_t(bytesPerPixel);
        const size_t offset = size_t(r.x()) * size_t(bytesPerPixel);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(to + qsizetype(y) * toStride + offset, from + qsizetype(y) * fromStride + offset, rowBytes);
    });
}

void CorePaintView::invalidateImageBefore()
{
    m_imageBeforeValid = false;
    prepareImageBeforeSoon();
}

void CorePaintView::prepareImageBeforeSoon()
{
    // Made once the events at hand are handled, so that the next press does not copy the image.
    if (m_imageBeforeQueued || !m_currentTool)
        return;
    m_imageBeforeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_imageBeforeQueued = false;
        if (m_currentTool && !m_tracking && !currentToolIsTextTool())
            ensureImageBefore();
    });
}

void CorePaintView::registerImageChange(const std::shared_ptr<CorePaintImageChange>& change)
{
    QPointer<CorePaintView> self(this);
    undoManager()->registerUndo([self, change] {
        if (self)
            self->applyImageChange(change);
    });
    std::erase_if(m_historyChanges, [](const auto& weak) { return weak.expired(); });
    m_historyChanges.push_back(change);
}

void CorePaintView::limitUndoHistory()
{
    qint64 bytes = undoHistoryByteCount();
    if (bytes <= kUndoHistoryByteLimit)
        return;
    int dropped = 0;
    while (bytes > kUndoHistoryByteLimit && undoManager()->removeOldestUndoStep()) {
        ++dropped;
        bytes = undoHistoryByteCount();
    }
    std::erase_if(m_historyChanges, [](const auto& weak) { return weak.expired(); });
    zrLog("%s: undo history over %lld MB, dropped the %d oldest steps (%lld MB kept)", "CorePaintView",
          kUndoHistoryByteLimit >> 20, dropped, bytes >> 20);
}

qint64 CorePaintView::undoHistoryByteCount() const
{
    qint64 bytes = 0;
    for (const auto& weak : m_historyChanges)
        if (auto change = weak.lock())
            bytes += change->byteCount();
    return bytes;
}

void CorePaintView::imageDidChange()
{
    if (m_delegate)
        m_delegate->paintViewImageDidChange(this);
    update();
}

const QImage& CorePaintView::tempTrackImage() const
{
    return m_tempTrackImage;
}

const QImage& CorePaintView::floatingSelectionImage() const
{
    return m_floatingSelectionImage;
}

QSizeF CorePaintView::floatingSelectionSize() const
{
    return m_floatingSelectionSize;
}

ZRUndoManager* CorePaintView::undoManager() const
{
    return m_undoManager ? m_undoManager.data() : m_privateUndoManager.get();
}

void CorePaintView::setUndoManager(ZRUndoManager* undoManager)
{
    m_undoManager = undoManager ? undoManager : m_privateUndoManager.get();
}

CorePaintTool* CorePaintView::currentTool() const
{
    return m_currentTool.data();
}

CorePaintTool* CorePaintView::selectionTool() const
{
    return m_selectionTool.data();
}

void CorePaintView::setSelectionTool(CorePaintTool* tool)
{
    m_selectionTool = tool;
}

CorePaintViewDelegate* CorePaintView::delegate() const
{
    return m_delegate;
}

void CorePaintView::setDelegate(CorePaintViewDelegate* delegate)
{
    m_delegate = delegate;
}

QPointF CorePaintView::initialPos() const
{
    return m_initialPos;
}

QPointF& CorePaintView::lastPos()
{
    return m_lastPos;
}

QPainter* CorePaintView::drawingPainter() const
{
    if (!m_drawing || !m_drawing->image || m_drawing->image->isNull())
        return nullptr;
    if (!m_drawing->painter) {
        auto painter = std::make_unique<QPainter>(m_drawing->image);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setTransform(viewToImageTransform(*m_drawing->image));
        painter->save();
        m_drawing->painter = std::move(painter);
    }
    return m_drawing->painter.get();
}

// --- coordinates -----------------------------------------------------------------------

QRectF CorePaintView::widgetRectFromViewRect(const QRectF& rect) const
{
    return flipRect(rect, height());
}

QRectF CorePaintView::viewRectFromWidgetRect(const QRectF& rect) const
{
    return flipRect(rect, height());
}

QPointF CorePaintView::viewPointFromWidgetPoint(const QPointF& point) const
{
    return flipPixelPoint(point, height());
}

QPointF CorePaintView::widgetPointFromViewPoint(const QPointF& point) const
{
    return flipPixelPoint(point, height());
}

QRect CorePaintView::imagePixelRectFromViewRect(const QRectF& rect) const
{
    const qreal dpr = m_image.isNull() ? devicePixelRatioF() : m_image.devicePixelRatio();
    const QRectF points = flipRect(rect, m_image.deviceIndependentSize().height());
    return QRectF(points.topLeft() * dpr, points.size() * dpr).toAlignedRect();
}

QPointF CorePaintView::adjustedPosition(QPointF viewPosition) const
{
    if (m_currentTool && m_currentTool->adjustCoordinates())
        return viewPosition + QPointF(0.5, 0.5);
    return viewPosition;
}

// --- redraw requests -------------------------------------------------------------------

void CorePaintView::setNeedsDisplayInRect(const QRectF& rect)
{
    if (m_drawing) {
        const QRect pixels = imagePixelRectFromViewRect(rect) & m_drawing->image->rect();
        if (m_drawing->target == Target::Overlay) {
            m_overlayDirty += pixels;
            m_overlayDrawn.add(pixels);
        } else {
            noteImageChangeInPixels(pixels);
        }
    }
    requestRepaint(QRegion(widgetRectFromViewRect(rect).toAlignedRect()));
}

void CorePaintView::setNeedsDisplayInRegion(const QRegion& viewRegion)
{
    markRegion(viewRegion, true);
}

void CorePaintView::noteImageChangeInRegion(const QRegion& viewRegion)
{
    if (m_drawing && m_drawing->target == Target::Image)
        markRegion(viewRegion, false);
}

void CorePaintView::markRegion(const QRegion& viewRegion, bool redraw)
{
    // Flipped band by band: the bands come out in reverse order, each still sorted by x.
    std::vector<QRect> widgetRects;
    widgetRects.reserve(size_t(viewRegion.rectCount()));
    for (const QRect& r : viewRegion)
        widgetRects.push_back(widgetRectFromViewRect(QRectF(r)).toAlignedRect());
    std::stable_sort(widgetRects.begin(), widgetRects.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
    QRegion widgetRegion;
    if (!widgetRects.empty())
        widgetRegion.setRects(widgetRects.data(), int(widgetRects.size()));
    if (m_drawing) {
        const qreal dpr = m_drawing->image->devicePixelRatio();
        const qreal dy = m_drawing->image->deviceIndependentSize().height() - height();
        QRegion pixels;
        if (dpr == 1.0 && dy == 0.0) {
            pixels = widgetRegion;
        } else {
            for (const QRect& r : widgetRegion)
                pixels += QRectF((r.x()) * dpr, (r.y() + dy) * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
        }
        pixels &= m_drawing->image->rect();
        if (m_drawing->target == Target::Overlay) {
            m_overlayDirty += pixels;
            for (const QRect& r : pixels)
                m_overlayDrawn.add(r);
        } else {
            for (const QRect& r : pixels)
                noteImageChangeInPixels(r);
        }
    }
    if (redraw)
        requestRepaint(widgetRegion);
}

void CorePaintView::requestRepaint(const QRegion& widgetRegion)
{
    if (!m_repaintSink || !m_repaintSink(widgetRegion))
        update(widgetRegion);
}

void CorePaintView::noteImageChangeInPixels(const QRect& pixels)
{
    if (m_gestureChange)
        m_gestureChanged.add(pixels);
    else
        invalidateImageBefore(); // changed outside a gesture's bookkeeping
}

void CorePaintView::setNeedsDisplay()
{
    if (m_drawing) {
        if (m_drawing->target == Target::Overlay) {
            m_overlayDirty = m_tempTrackImage.rect();
            m_overlayDrawn.add(m_tempTrackImage.rect());
        } else {
            noteImageChangeInPixels(m_image.rect());
        }
    }
    requestRepaint(QRegion(rect()));
}

bool CorePaintView::composesInto(const QImage& target) const
{
    const bool selectionShown =
        m_floatingSelectionSize.width() > 0 && m_floatingSelectionSize.height() > 0 && !m_selectionFrame.isEmpty();
    return !selectionShown && !m_image.isNull() && m_image.devicePixelRatio() == 1.0
        && m_tempTrackImage.size() == m_image.size() && m_tempTrackImage.devicePixelRatio() == 1.0
        && m_image.format() == QImage::Format_ARGB32_Premultiplied
        && m_tempTrackImage.format() == QImage::Format_ARGB32_Premultiplied
        && target.format() == QImage::Format_ARGB32_Premultiplied && target.devicePixelRatio() == 1.0;
}

bool CorePaintView::composeInto(QImage& target, const QRegion& widgetRegion, QPoint origin) const
{
    if (!composesInto(target))
        return false;
    const int dy = m_image.height() - height();
    const QPoint offset(origin.x(), origin.y() - dy);
    // Rectangles apart on a few threads: each is a few rows of scattered cache lines.
    const std::vector<QRect> rects(widgetRegion.begin(), widgetRegion.end());
    target.bits(); // detached here, not on the threads
    ZRParallelTiles::run(int(rects.size()), [&](int i, int) {
        CorePaintLayers::compose(target, m_image, m_tempTrackImage, rects[size_t(i)].translated(0, dy), offset);
    });
    return true;
}

void CorePaintView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Straight into the window's pixels when they are an image the layers map onto one to one:
    // one pass per rectangle instead of two drawImage calls, which cost more than the copying
    // for the hundreds of small strips a figure's step repaints.
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QTransform toDevice = painter.deviceTransform();
    if (device && device->devType() == QInternal::Image && toDevice.type() <= QTransform::TxTranslate) {
        auto* target = static_cast<QImage*>(device);
        if (composesInto(*target)) {
            painter.end();
            composeInto(*target, event->region(), QPoint(int(std::lround(toDevice.dx())), int(std::lround(toDevice.dy()))));
            return;
        }
    }
    // The images are anchored at the canvas's bottom-left corner.
    auto drawLayer = [&](const QImage& layer) {
        if (layer.isNull())
            return;
        const qreal dpr = layer.devicePixelRatio();
        const qreal dy = layer.deviceIndependentSize().height() - height();
        for (const QRect& r : event->region()) {
            const QRectF source(r.x() * dpr, (r.y() + dy) * dpr, r.width() * dpr, r.height() * dpr);
            painter.drawImage(QRectF(r), layer, source);
        }
    };
    drawLayer(m_image);
    if (m_floatingSelectionSize.width() > 0 && m_floatingSelectionSize.height() > 0 && !m_selectionFrame.isEmpty()) {
        if (!m_floatingSelectionImage.isNull())
            painter.drawImage(widgetRectFromViewRect(m_selectionFrame), m_floatingSelectionImage);
        if (m_drawSelectionHighlight && m_hasSelectionPath) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(flipTransform(height()));
            QColor stroke = palette().color(QPalette::Active, QPalette::Highlight);
            stroke.setAlphaF(float(m_selectionAlpha));
            QPen pen(stroke, 3.0);
            // Qt's dash lengths are in pen widths: 6 on, 6 off, phase selectionPhase x 12 points.
            pen.setDashPattern({ 2.0, 2.0 });
            pen.setDashOffset(m_selectionPhase * 12.0 / 3.0);
            // Square caps would lengthen every dash by the pen width (9 on, 3 off).
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(m_selectionPath);
            painter.restore();
        }
    }
    drawLayer(m_tempTrackImage);
}

// --- gestures --------------------------------------------------------------------------

bool CorePaintView::currentToolIsTextTool() const
{
    return qobject_cast<CorePaintTextTool*>(m_currentTool.data()) != nullptr;
}

QString CorePaintView::currentToolText() const
{
    auto* textTool = qobject_cast<CorePaintTextTool*>(m_currentTool.data());
    return textTool ? textTool->text() : QString();
}

std::shared_ptr<CorePaintImageChange> CorePaintView::registerImageSnapshot()
{
    auto change = std::make_shared<CorePaintImageChange>(m_image);
    registerImageChange(change);
    return change;
}

void CorePaintView::compactPendingSnapshots()
{
    for (const auto& change : m_pendingSnapshots)
        change->compact(m_image);
    m_pendingSnapshots.clear();
}

void CorePaintView::clearOverlay()
{
    // The previous preview lies where its callback asked to redraw.
    CorePaintLayers::clear(m_tempTrackImage, m_overlayDirty);
    m_overlayDirty = QRegion();
}

void CorePaintView::commitOverlay(const QRegion& pixels)
{
    CorePaintLayers::commit(m_image, m_tempTrackImage, pixels);
}

void CorePaintView::clearOverlayFully()
{
    m_overlayDrawn.forEachRect([this](const QRect& r) { CorePaintLayers::clear(m_tempTrackImage, r); });
    m_overlayDrawn.clear();
    m_overlayDirty = QRegion();
}

void CorePaintView::markOverlayDrawn(const QRect& pixels)
{
    m_overlayDirty += pixels;
    m_overlayDrawn.add(pixels);
}

void CorePaintView::callTool(Target target, void (CorePaintTool::*callback)(QPointF&, QPointF), QPointF to)
{
    QPointer<CorePaintTool> tool = m_currentTool;
    if (!tool)
        return;
    // The painter is opened on the first request: a callback that draws nothing neither
    // pays for it nor makes the committed image copy its pixels away from an undo snapshot.
    DrawingTarget drawing { target == Target::Overlay ? &m_tempTrackImage : &m_image, target, nullptr };
    DrawingTarget* const outer = m_drawing;
    m_drawing = &drawing;
    (tool->*callback)(m_lastPos, to);
    m_drawing = outer;
    if (drawing.painter) {
        drawing.painter->restore();
        drawing.painter->end();
    }
}

void CorePaintView::trackingPress(QPointF position)
{
    finishOpenGesture();
    if (!m_currentTool)
        return;
    m_tracking = true;
    m_lastTrackingPosition = position;
    m_selectionAlpha = 1.0;
    const QPointF p = adjustedPosition(position);
    m_lastPos = p;
    m_initialPos = p;

    // One gesture, one undo step, however many events it spans.
    undoManager()->beginUndoGrouping();
    const bool textTool = currentToolIsTextTool();
    if (!textTool) {
        // The step is filled at the release from the tiles the gesture changed.
        ensureImageBefore();
        m_gestureChanged.reset(m_image.size());
        m_gestureChange = std::make_shared<CorePaintImageChange>(m_image.size());
        registerImageChange(m_gestureChange);
    } else {
        // The text tool draws its box into the image on its own: snapshots of the whole image.
        invalidateImageBefore();
    }
    m_currentTool->trackingWillStart();
    if (textTool && !currentToolText().isEmpty())
        m_pendingSnapshots.push_back(registerImageSnapshot());

    clearOverlay();
    callTool(Target::Overlay, &CorePaintTool::drawTemporaryTrackingToolShapeFrom, p);
    callTool(Target::Image, &CorePaintTool::drawTrackingToolShapeFrom, p);
    // The tools asked to redraw what they drew; the outline's opacity changed with the press.
    if (!m_selectionFrame.isEmpty())
        selectionHighlightNeedsDisplayForRect(m_selectionFrame);
}

void CorePaintView::trackingDrag(QPointF position)
{
    if (!m_tracking)
        return;
    m_lastTrackingPosition = position;
    const QPointF p = adjustedPosition(position);
    clearOverlay();
    callTool(Target::Overlay, &CorePaintTool::drawTemporaryTrackingToolShapeFrom, p);
    callTool(Target::Image, &CorePaintTool::drawTrackingToolShapeFrom, p);
}

void CorePaintView::trackingRelease(QPointF position)
{
    if (!m_tracking)
        return;
    m_lastTrackingPosition = position;
    const QPointF p = adjustedPosition(position);
    // A preview that is the final figure goes into the image as it was shown, not drawn again.
    if (m_currentTool && !m_overlayDirty.isEmpty() && m_tempTrackImage.size() == m_image.size()
        && m_image.format() == QImage::Format_ARGB32_Premultiplied
        && m_tempTrackImage.format() == QImage::Format_ARGB32_Premultiplied
        && m_currentTool->commitPreviewAsFinal(m_lastPos, p)) {
        // The preview lay within the strips its steps asked to redraw, each step wiping the one
        // before: committed, the overlay is clear again.
        commitOverlay(m_overlayDirty);
        m_overlayDrawn.clear();
        m_overlayDirty = QRegion();
    }
    clearOverlayFully();
    callTool(Target::Overlay, &CorePaintTool::drawDisposableToolShapeFrom, p);
    callTool(Target::Image, &CorePaintTool::drawFinalToolShapeFrom, p);
    if (m_currentTool)
        m_currentTool->trackingDidEnd();
    m_tracking = false;
    if (m_gestureChange) {
        const std::vector<QRect> changed = m_gestureChanged.rects();
        m_gestureChange->captureTiles(m_imageBefore, m_image, changed);
        syncImageBefore(changed);
        m_gestureChange.reset();
        m_gestureChanged.clear();
    }
    compactPendingSnapshots();
    undoManager()->endUndoGrouping();
    limitUndoHistory();
    if (m_delegate)
        m_delegate->paintViewImageDidChange(this);
}

void CorePaintView::finishOpenGesture()
{
    // A gesture whose release never came (the grab was lost) ends where the pointer was last seen.
    if (m_tracking)
        trackingRelease(m_lastTrackingPosition);
}

bool CorePaintView::isTracking() const
{
    return m_tracking;
}

void CorePaintView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_currentTool && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    trackingPress(viewPointFromWidgetPoint(event->position()));
    event->accept();
}

void CorePaintView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking && (event->buttons() & Qt::LeftButton)) {
        trackingDrag(viewPointFromWidgetPoint(event->position()));
        event->accept();
        return;
    }
    if (!m_tracking && m_currentTool) {
        const QPointF p = viewPointFromWidgetPoint(event->position());
        const bool overSelection = !m_selectionFrame.isEmpty() && m_selectionFrame.contains(p);
        setCursor(overSelection ? m_currentTool->selectionCursor() : m_currentTool->drawingCursor());
    }
    QWidget::mouseMoveEvent(event);
}

void CorePaintView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_tracking) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    trackingRelease(viewPointFromWidgetPoint(event->position()));
    event->accept();
}

// --- drawing operations ----------------------------------------------------------------

void CorePaintView::undo()
{
    finishOpenGesture();
    undoManager()->undo();
}

void CorePaintView::redo()
{
    finishOpenGesture();
    undoManager()->redo();
}

void CorePaintView::clear()
{
    finishOpenGesture();
    m_image.fill(Qt::transparent);
    if (m_imageBeforeValid && m_imageBefore.size() == m_image.size())
        m_imageBefore.fill(Qt::transparent);
    m_pendingSnapshots.clear();
    undoManager()->removeAllActions();
    update();
}

void CorePaintView::clearMarkersBuffer()
{
    clearOverlayFully();
    update();
}

void CorePaintView::applyTextTool()
{
    if (!currentToolIsTextTool())
        return;
    const QPointF origin(0.0, 0.0);
    if (!currentToolText().isEmpty()) {
        auto change = registerImageSnapshot();
        clearOverlay();
        callTool(Target::Overlay, &CorePaintTool::drawTemporaryTrackingToolShapeFrom, origin);
        callTool(Target::Image, &CorePaintTool::drawTrackingToolShapeFrom, origin);
        change->compact(m_image);
        invalidateImageBefore();
        update();
    } else {
        clearOverlay();
        callTool(Target::Overlay, &CorePaintTool::drawTemporaryTrackingToolShapeFrom, origin);
    }
}

void CorePaintView::setCurrentTool(CorePaintTool* tool)
{
    if (tool == m_currentTool.data())
        return;
    finishOpenGesture();
    paintToolWillChange();
    m_currentTool = tool;
    setFocusPolicy(tool ? Qt::StrongFocus : Qt::NoFocus);
    resetCursorRects();
    paintToolDidChange();
}

void CorePaintView::paintToolWillChange()
{
    applyTextTool();
    if (m_delegate)
        m_delegate->paintViewToolWillChange(this);
    if (m_currentTool)
        m_currentTool->paintToolWillUnload(this);
}

void CorePaintView::paintToolDidChange()
{
    if (m_currentTool) {
        m_currentTool->paintToolDidLoad(this);
        if (!m_imageBeforeValid)
            prepareImageBeforeSoon();
    }
    if (m_delegate)
        m_delegate->paintViewToolDidChange(this);
}

void CorePaintView::resetCursorRects()
{
    // One cursor per widget: the selection cursor is chosen by the pointer's position while it moves.
    setMouseTracking(m_currentTool && !m_selectionFrame.isEmpty());
    if (m_currentTool)
        setCursor(m_currentTool->drawingCursor());
    else
        unsetCursor();
}

void CorePaintView::drawIntoImageInWidgetSpace(const std::function<void(QPainter&)>& draw)
{
    if (m_image.isNull())
        return;
    invalidateImageBefore();
    QPainter painter(&m_image);
    painter.translate(0.0, m_image.deviceIndependentSize().height() - height());
    draw(painter);
}

// --- resize ----------------------------------------------------------------------------

void CorePaintView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    auto resized = [&](const QImage& old, QImage& out) {
        QImage fresh = blankImage(size);
        if (fresh.isNull())
            return false;
        if (!old.isNull()) {
            // Pixels keep their view positions (the bottom-left corner is the origin).
            QPainter painter(&fresh);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPointF(0.0, fresh.deviceIndependentSize().height() - old.deviceIndependentSize().height()), old);
        }
        out = fresh;
        return true;
    };
    const QSize wantedPixels(int(std::ceil(size.width() * devicePixelRatioF())),
                             int(std::ceil(size.height() * devicePixelRatioF())));
    if (m_image.size() == wantedPixels && m_tempTrackImage.size() == wantedPixels)
        return;
    QImage image;
    if (!resized(m_image, image)) {
        zrLog("%s: Couldn't resize image: %s", "CorePaintView::setFrame",
              qPrintable(QStringLiteral("no memory for a %1 x %2 image").arg(size.width()).arg(size.height())));
        return;
    }
    m_image = image;
    QImage overlay;
    if (!resized(m_tempTrackImage, overlay)) {
        zrLog("%s: Couldn't resize image: %s", "CorePaintView::setFrame",
              qPrintable(QStringLiteral("no memory for a %1 x %2 overlay").arg(size.width()).arg(size.height())));
        return;
    }
    m_tempTrackImage = overlay;
    m_overlayDrawn.reset(m_tempTrackImage.size());
    m_overlayDirty = QRegion();
    markOverlayDrawn(m_tempTrackImage.rect());
    // The copy follows the image the same way, so that the next gesture need not make one.
    QImage before;
    if (m_imageBeforeValid && resized(m_imageBefore, before)) {
        m_imageBefore = before;
    } else {
        m_imageBefore = QImage();
        invalidateImageBefore();
    }
    m_gestureChanged.reset(m_image.size());
}

// --- selection and clipboard -------------------------------------------------------------

QRectF CorePaintView::selectionFrame() const
{
    return m_selectionFrame;
}

void CorePaintView::setSelectionFrame(const QRectF& frame)
{
    m_selectionFrame = frame;
    m_selectionPath = QPainterPath();
    m_selectionPath.addRect(frame);
    m_hasSelectionPath = true;
    resetCursorRects();
}

QPainterPath CorePaintView::selectionPath() const
{
    return m_selectionPath;
}

void CorePaintView::setSelectionPath(const QPainterPath& path)
{
    m_selectionPath = path;
    m_hasSelectionPath = true;
    m_selectionFrame = path.boundingRect();
    resetCursorRects();
}

bool CorePaintView::hasSelectionPath() const
{
    return m_hasSelectionPath;
}

void CorePaintView::clearSelectionPath()
{
    m_selectionPath = QPainterPath();
    m_hasSelectionPath = false;
    m_selectionFrame = QRectF();
    resetCursorRects();
}

double CorePaintView::selectionAlpha() const
{
    return m_selectionAlpha;
}

double CorePaintView::selectionPhase() const
{
    return m_selectionPhase;
}

float CorePaintView::selectionTimerDelta() const
{
    return m_selectionTimerDelta;
}

bool CorePaintView::isSelectionTimerRunning() const
{
    return m_selectionTimer->isActive();
}

bool CorePaintView::drawSelectionHighlight() const
{
    return m_drawSelectionHighlight;
}

void CorePaintView::setDrawSelectionHighlight(bool draw)
{
    m_drawSelectionHighlight = draw;
    selectionHighlightNeedsDisplayForRect(m_selectionFrame);
}

void CorePaintView::setFloatingSelectionImageSize(const QSizeF& size)
{
    m_floatingSelectionSize = size;
}

void CorePaintView::copy()
{
    // Without a frame the floating selection is invisible (stale pixels after a delete):
    // there is nothing the user could mean to copy.
    if (m_selectionFrame.isEmpty() || m_floatingSelectionImage.isNull())
        return;
    QImage picture = m_floatingSelectionImage;
    picture.setDevicePixelRatio(1.0);
    auto encode = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (!writer.write(picture)) {
            zrLog("%s: could not encode the selection as %s: %s", __func__, format, qPrintable(writer.errorString()));
            return QByteArray();
        }
        return bytes;
    };
    const QByteArray tiff = encode("tiff");
    const QByteArray png = encode("png");
    if (tiff.isEmpty() && png.isEmpty())
        return;
    auto* mime = new QMimeData();
    if (!tiff.isEmpty())
        mime->setData(QString::fromLatin1(kTiffMimeType), tiff);
    if (!png.isEmpty())
        mime->setData(QString::fromLatin1(kPngMimeType), png);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void CorePaintView::cut()
{
    copy();
    deleteSelection();
}

void CorePaintView::paste()
{
    // 1. Read the picture; an empty or unreadable clipboard changes nothing.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QImage picture;
    if (mime) {
        const struct {
            const char* mimeType;
            const char* format;
        } kinds[] = { { kTiffMimeType, "tiff" }, { kPngMimeType, "png" } };
        for (const auto& kind : kinds) {
            const QString type = QString::fromLatin1(kind.mimeType);
            if (!mime->hasFormat(type))
                continue;
            const QByteArray bytes = mime->data(type);
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, kind.format);
            // A picture is decoded whole before it can be made smaller: one whose pixels alone
            // would take more than the limit is refused before any of them are decoded.
            reader.setAllocationLimit(kPasteDecodeLimitMB);
            const QSize full = reader.size();
            if (full.isValid() && qint64(full.width()) * full.height() * 4 > qint64(kPasteDecodeLimitMB) << 20) {
                zrLog("%s: the clipboard's %d x %d picture is too large to paste (more than %d MB of pixels)", __func__,
                      full.width(), full.height(), kPasteDecodeLimitMB);
                return;
            }
            picture = reader.read();
            if (!picture.isNull())
                break;
            zrLog("%s: could not read the clipboard's %s data: %s", __func__, kind.mimeType, qPrintable(reader.errorString()));
        }
    }
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        zrLog("%s: the clipboard holds no TIFF or PNG picture", __func__);
        return;
    }
    // 2. Commit any floating selection.
    removeSelection();
    // 3. The picture becomes the floating selection, at most as large as the canvas (its
    // proportions kept): more could never be seen, and would only hold memory.
    const QSize canvasPixels = m_image.isNull() ? QSize(1, 1) : m_image.size();
    if (picture.width() > canvasPixels.width() || picture.height() > canvasPixels.height()) {
        QSize fitted = picture.size().scaled(canvasPixels, Qt::KeepAspectRatio);
        fitted = fitted.expandedTo(QSize(1, 1));
        zrLog("%s: the %d x %d picture is pasted at %d x %d, the canvas's size", __func__, picture.width(),
              picture.height(), fitted.width(), fitted.height());
        picture = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(1.0);
    m_floatingSelectionImage = picture;
    const QSizeF size(picture.width(), picture.height());
    m_floatingSelectionSize = size;
    // 4. Without a frame, centre it on the canvas (a frame at the origin) and take its size.
    if (m_selectionFrame.width() == 0 || m_selectionFrame.height() == 0) {
        QPointF origin = m_selectionFrame.topLeft();
        if (origin == QPointF(0.0, 0.0)) {
            const QSizeF canvas = m_image.deviceIndependentSize();
            origin = QPointF(std::trunc(float((canvas.width() - size.width()) * 0.5)),
                             std::trunc(float((canvas.height() - size.height()) * 0.5)));
        }
        setSelectionFrame(QRectF(origin, size));
    }
    // 5. Hand over to the selection tool, if there is one.
    if (m_selectionTool)
        setCurrentTool(m_selectionTool.data());
    // 6.
    resetCursorRects();
    update();
    if (m_delegate)
        m_delegate->paintViewImageDidChange(this);
}

void CorePaintView::deleteSelection()
{
    setSelectionFrame(QRectF());
    setFloatingSelectionImageSize(QSizeF(8.0, 8.0));
    update();
    if (m_delegate)
        m_delegate->paintViewImageDidChange(this);
}

void CorePaintView::selectAll()
{
    removeSelection();
    const QSizeF size = m_image.deviceIndependentSize();
    setSelectionFrame(QRectF(QPointF(0.0, 0.0), size));
    m_floatingSelectionImage = m_image;
    m_floatingSelectionSize = size;
    setImage(blankImage(QSize(int(size.width()), int(size.height()))));
    resetCursorRects();
    update();
}

void CorePaintView::deselectAll()
{
    removeSelection();
    setSelectionFrame(QRectF());
    setFloatingSelectionImageSize(QSizeF(8.0, 8.0));
    resetCursorRects();
    update();
}

void CorePaintView::moveLeft()
{
    moveSelectionBy(-1.0f, 0.0f);
}

void CorePaintView::moveRight()
{
    moveSelectionBy(1.0f, 0.0f);
}

void CorePaintView::moveUp()
{
    moveSelectionBy(0.0f, 1.0f);
}

void CorePaintView::moveDown()
{
    moveSelectionBy(0.0f, -1.0f);
}

void CorePaintView::moveSelectionBy(float dx, float dy)
{
    selectionHighlightNeedsDisplayForRect(m_selectionFrame);
    m_selectionFrame.translate(double(dx), double(dy));
    m_selectionPath.translate(double(dx), double(dy));
    m_selectionAlpha = 0.0;
    selectionHighlightNeedsDisplayForRect(m_selectionFrame);
    resetCursorRects();
}

void CorePaintView::removeSelection()
{
    drawSelectionBuffer();
    clearSelectionBuffer();
    if (m_delegate)
        m_delegate->paintViewImageDidChange(this);
}

void CorePaintView::drawSelectionBuffer()
{
    if (!m_image.isNull() && !m_floatingSelectionImage.isNull() && !m_selectionFrame.isEmpty() &&
        m_floatingSelectionSize.width() > 0 && m_floatingSelectionSize.height() > 0) {
        // Undoable, so that an undo takes back the commit rather than the gesture before it.
        auto change = registerImageSnapshot();
        {
            QPainter painter(&m_image);
            painter.drawImage(flipRect(m_selectionFrame, m_image.deviceIndependentSize().height()),
                              m_floatingSelectionImage);
        }
        change->compact(m_image);
        invalidateImageBefore();
    }
    update();
}

void CorePaintView::clearSelectionBuffer()
{
    // All transparent: dropping the pixels shows the same and frees them; the size stays.
    m_floatingSelectionImage = QImage();
    update();
}

void CorePaintView::selectionHighlightNeedsDisplayForRect(const QRectF& rect)
{
    update(widgetRectFromViewRect(rect.adjusted(-4.0, -4.0, 4.0, 4.0)).toAlignedRect());
}

void CorePaintView::animateSelection()
{
    m_selectionAlpha += double(m_selectionTimerDelta);
    if (m_selectionTimerDelta > 0 && m_selectionAlpha > 1.0) {
        m_selectionAlpha = 1.0;
        m_selectionTimerDelta = -0.2f;
    } else if (m_selectionTimerDelta < 0 && m_selectionAlpha < 0.0) {
        m_selectionAlpha = 0.0;
        m_selectionTimerDelta = 0.2f;
    }
    m_selectionPhase += 0.3;
    if (m_selectionPhase > 1.0)
        m_selectionPhase = 0.0;
    // No frame, no outline: nothing to redraw.
    if (!m_selectionFrame.isEmpty())
        selectionHighlightNeedsDisplayForRect(m_selectionFrame);
}

void CorePaintView::startSelectionAnimation()
{
    if (!m_selectionTimer->isActive())
        m_selectionTimer->start();
}

void CorePaintView::stopSelectionAnimation()
{
    m_selectionTimer->stop();
}

// --- keys and focus ----------------------------------------------------------------------

void CorePaintView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        deleteSelection();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Deselect)) {
        deselectAll();
    } else if (!m_selectionFrame.isEmpty() && event->modifiers() == Qt::NoModifier &&
               (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ||
                event->key() == Qt::Key_Down)) {
        if (event->key() == Qt::Key_Left)
            moveLeft();
        else if (event->key() == Qt::Key_Right)
            moveRight();
        else if (event->key() == Qt::Key_Up)
            moveUp();
        else
            moveDown();
    } else if (event->matches(QKeySequence::Undo)) {
        applyTextTool();
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CorePaintView::focusInEvent(QFocusEvent* event)
{
    // Not QWidget's handler: it repaints the whole widget for a focus frame the canvas does not
    // draw, which at a gesture's first press costs a repaint of the screen.
    event->accept();
    if (!m_currentTool)
        return;
    startSelectionAnimation();
    if (m_delegate)
        m_delegate->paintViewWillBecomeCurrent(this);
}

void CorePaintView::focusOutEvent(QFocusEvent* event)
{
    event->accept(); // no repaint either (see focusInEvent)
    stopSelectionAnimation();
}
