/*
 * Paints the capture frame and turns a left-button drag into new frames for its window. A press
 * fixes whether the drag moves or resizes and records the starting point and frame; each move
 * derives a whole new frame from those and hands it to the window, which applies it, refreshes its
 * shapes and posts the changes; the release ends the drag. The display mode decides which marks
 * are painted, and paintedRegion must describe the same marks as paintEvent, because without a
 * compositor the window is cut to that region. Geometry is computed y-up and flipped just before
 * painting.
 */
#include "Common/ZRCaptureRegion/ZRCaptureRegionView.h"

#include "Common/ZRCaptureRegion/ZRCaptureRegionGeometry.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionPainting.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionGeometry.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QBitmap>
#include <QPixmap>

namespace Geometry = ZRCaptureRegionGeometry;
namespace Painting = ZRCaptureRegionPainting;

ZRCaptureRegionView::ZRCaptureRegionView(ZRCaptureRegionWindow* window)
    : QWidget(window)
    , m_window(window)
{
    m_leftTopImage = Painting::namedImageOrStandIn(QStringLiteral("icon_lefttop"), QSize(16, 16));
    m_rightTopImage = Painting::namedImageOrStandIn(QStringLiteral("icon_righttop"), QSize(16, 16));
    m_leftBottomImage = Painting::namedImageOrStandIn(QStringLiteral("icon_leftbottom"), QSize(16, 16));
    m_rightBottomImage = Painting::namedImageOrStandIn(QStringLiteral("icon_rightbottom"), QSize(16, 16));
    m_dragImage = Painting::namedImageOrStandIn(QStringLiteral("icon_dragCross"), QSize(48, 48));
    m_resizeImage = Painting::namedImageOrStandIn(QStringLiteral("icon_resize"), QSize(16, 16));
    const QImage cursorImage = Painting::namedImageOrStandIn(QStringLiteral("cursor_resize"), QSize(16, 16));
    // The hot spot is the image's centre, (8, 8) for a 16 x 16 cursor.
    m_resizeCursor = QCursor(QPixmap::fromImage(cursorImage), cursorImage.width() / 2, cursorImage.height() / 2);
    // Without tracking, Qt sends moves only while a button is down, and the pointer shape could
    // not follow hovering.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

// Repaints but leaves the window's shapes alone; go through the window's setDisplayMode so that
// the input and bounding regions change too.
void ZRCaptureRegionView::setDisplayMode(qint64 mode)
{
    m_displayMode = mode;
    update();
}

QRectF ZRCaptureRegionView::dragRect() const
{
    return Geometry::dragRect(QSizeF(size()), dragImageSize());
}

QRectF ZRCaptureRegionView::resizeRect() const
{
    return Geometry::resizeRect(QSizeF(size()));
}

QPointF ZRCaptureRegionView::viewPoint(const QPointF& widgetPoint) const
{
    // Flips a point, not a rectangle, so no height is subtracted: in a view 132 high, widget y =
    // 120 becomes 12, which lies within the resize handle's 4 to 20.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QPointF ZRCaptureRegionView::screenPoint(const QPointF& globalPosition) const
{
    // Qt's global position is in logical units; multiplying by the pixel ratio gives the X pixels
    // the conversion expects.
    return Screen::xPointToScreenPoint(globalPosition * devicePixelRatioF());
}

namespace {
// The opaque pixels of an image placed at `at`, grown by `grow` pixels so thin marks can be grabbed.
QRegion imageRegion(const QImage& image, const QPointF& at, int grow)
{
    // The mask is made at the device-independent size, so its pixels match widget units even for a
    // high-resolution image.
    const QSize size = image.deviceIndependentSize().toSize();
    const QImage alpha = image.scaled(size).createAlphaMask();
    QRegion region(QBitmap::fromImage(alpha));
    QRegion grown = region;
    // Unites the mask with copies shifted in all directions: a grow of 2 adds 24 copies, a grow of
    // 0 adds none.
    for (int dx = -grow; dx <= grow; ++dx)
        for (int dy = -grow; dy <= grow; ++dy)
            if (dx || dy)
                grown += region.translated(dx, dy);
    // Clipping to the image's own rectangle stops the growth from spilling past the area the image
    // is drawn in.
    return grown.translated(at.toPoint()) & QRegion(QRect(at.toPoint(), size));
}
} // namespace

// Keep this in step with paintEvent: without a compositor, anything painted outside this region is
// not visible. It reads m_displayMode and m_resizing, so the window's updateShapes has to run
// after either changes.
QRegion ZRCaptureRegionView::paintedRegion() const
{
    const Geometry::Marks marks = Geometry::marksFor(m_displayMode);
    const int w = width(), h = height();
    QRegion region;
    if (marks.outline) {
        // The outline and two pixels outside it: the margin around the capture area.
        region += QRegion(3, 3, w - 6, h - 6) - QRegion(6, 6, w - 12, h - 12);
    }
    if (marks.corners) {
        region += imageRegion(m_leftTopImage, QPointF(0, 0), 0);
        region += imageRegion(m_leftBottomImage, QPointF(0, h - m_leftBottomImage.deviceIndependentSize().height()), 0);
        region += imageRegion(m_rightTopImage, QPointF(w - m_rightTopImage.deviceIndependentSize().width(), 0), 0);
        region += imageRegion(m_rightBottomImage, QPointF(w - m_rightBottomImage.deviceIndependentSize().width(),
                                                          h - m_rightBottomImage.deviceIndependentSize().height()), 0);
    }
    if (marks.centreHandle)
        region += imageRegion(m_dragImage, Painting::toPainter(dragRect(), h).topLeft(), 2);
    if (marks.resizeHandle)
        region += imageRegion(m_resizeImage, Painting::toPainter(resizeRect(), h).topLeft(), 1);
    // The label's rectangle is added whole, rounded outwards, because its dark background fills
    // it.
    if (m_resizing) {
        const QString text = ZRRegionSelectionGeometry::sizeText(Geometry::resizeLabelSize(QSizeF(size())));
        const QRectF label = Geometry::resizeLabelRect(QSizeF(size()), Painting::textSize(text, Painting::sizeLabelFont()));
        region += QRegion(Painting::toPainter(label, h).toAlignedRect());
    }
    return region;
}

void ZRCaptureRegionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode overwrites the old pixels with transparency; painting transparent in the normal
    // SourceOver mode would leave them as they were.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QSizeF viewSize(size());
    const double h = viewSize.height();
    const Geometry::Marks marks = Geometry::marksFor(m_displayMode);
    if (marks.outline) {
        // One pixel ring 5 in from the edge: just outside the capture area.
        const QRect ring(5, 5, width() - 11, height() - 11);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // A solid white ring goes down first, so the gaps between the 14-pixel blue dashes stay
        // white and the outline shows on dark and light backgrounds. Width 0 is a cosmetic pen,
        // one pixel wide at any scale.
        painter.setPen(QPen(Qt::white, 0));
        painter.drawRect(ring);
        QPen dashed(Painting::accentColor(), 0);
        dashed.setDashPattern({14, 14});
        dashed.setDashOffset(0);
        painter.setPen(dashed);
        painter.drawRect(ring);
    }
    if (marks.corners) {
        painter.drawImage(QPointF(0, 0), m_leftTopImage);
        painter.drawImage(QPointF(0, h - m_leftBottomImage.height()), m_leftBottomImage);
        painter.drawImage(QPointF(viewSize.width() - m_rightTopImage.width(), 0), m_rightTopImage);
        painter.drawImage(QPointF(viewSize.width() - m_rightBottomImage.width(), h - m_rightBottomImage.height()),
                          m_rightBottomImage);
    }
    if (marks.centreHandle) {
        const QRectF handle = Painting::toPainter(dragRect(), h);
        QPainterPath background;
        // The faint backing is inset by 10 on each side, 28 x 28 behind a 48 x 48 image.
        background.addRoundedRect(handle.adjusted(10, 10, -10, -10), 2, 2);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(background, QColor::fromRgbF(1, 1, 1, 0.05f));
        painter.drawImage(handle, m_dragImage);
        // The second pass strengthens translucent pixels: an alpha of 230/255, about 0.90, ends
        // near 0.99.
        painter.drawImage(handle, m_dragImage);
    }
    if (marks.resizeHandle)
        painter.drawImage(Painting::toPainter(resizeRect(), h), m_resizeImage);
    if (m_resizing)
        drawSize(painter, QPointF(5, 5), Geometry::resizeLabelSize(viewSize));
}

void ZRCaptureRegionView::drawSize(QPainter& painter, const QPointF& point, const QSizeF& size)
{
    Q_UNUSED(point); // only its x, which the geometry fixes at the outline
    // One side above 0 is enough for a label; it is skipped when neither is.
    if (!(size.width() > 0 || size.height() > 0))
        return;
    const QString text = ZRRegionSelectionGeometry::sizeText(size);
    const QSizeF textSize = Painting::textSize(text, Painting::sizeLabelFont());
    const QRectF label = Geometry::resizeLabelRect(QSizeF(this->size()), textSize);
    Painting::drawSizeLabel(painter, Painting::toPainter(label, height()), text);
}

// Expects a y-up view point, as the handle rectangles are. The resize handle is tested first and
// so wins where the two overlap.
void ZRCaptureRegionView::updatePointerShape(const QPointF& p)
{
    if (!Geometry::marksFor(m_displayMode).pointerFeedback)
        return;
    if (resizeRect().contains(p))
        setCursor(m_resizeCursor);
    else if (dragRect().contains(p))
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void ZRCaptureRegionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Decided once per press, so a resize goes on as a resize after the pointer has left the
    // handle. It must be set before updateShapes, which reads it through paintedRegion.
    m_resizing = resizeRect().contains(viewPoint(event->position()));
    if (m_resizing)
        m_window->updateShapes(); // room for the size label
    m_pressed = true;
    m_postedWillMove = false;
    // Kept in screen space because the window moves under the pointer during the drag; a widget
    // position would shift along with it.
    m_startPoint = screenPoint(event->globalPosition());
    m_startFrame = m_window->frame();
}

void ZRCaptureRegionView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        updatePointerShape(viewPoint(event->position()));
        return;
    }
    // Measured from the press, not from the last move, so rounding and size limits do not add up,
    // and dragging back to the start restores the original frame.
    const QPointF delta = screenPoint(event->globalPosition()) - m_startPoint;
    // Posted once per press, on the first real displacement and before the frame changes; a click
    // without movement never posts it.
    if (!m_postedWillMove && delta != QPointF(0, 0)) {
        m_postedWillMove = true;
        ZRNotificationCenter::defaultCenter().post(ZRWindowWillMoveNotification, m_window);
    }
    QRectF frame;
    if (m_resizing) {
        frame = Geometry::resizedFrame(m_startFrame, delta);
        // A frame resized by hand no longer counts as full screen. The field is set directly,
        // since setFrameFromUser below repaints and refreshes the shapes anyway.
        if (m_displayMode == Geometry::DisplayModeFullScreen)
            m_displayMode = Geometry::DisplayModeRegion; // the shapes follow with the new frame
    } else {
        QList<QRectF> displays;
        for (const Screen& screen : Screen::screens())
            displays << screen.frame();
        // The limit applies to this step's result only; m_startFrame stays untouched, so the frame
        // follows the pointer again once it comes back.
        frame = Geometry::keptReachable(Geometry::movedFrame(m_startFrame, delta), dragImageSize(), displays);
    }
    m_window->setFrameFromUser(frame);
}

void ZRCaptureRegionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (m_resizing) {
        // Cleared before updateShapes, or the label's rectangle would stay in the window's shape.
        m_resizing = false;
        update();
        m_window->updateShapes(); // the size label goes
    }
    // Sent for a plain click too, so a finish can arrive without a will-move before it.
    ZRNotificationCenter::defaultCenter().post(ZRWindowFinishMovingNotification, m_window);
}

void ZRCaptureRegionView::leaveEvent(QEvent*)
{
    setCursor(Qt::ArrowCursor);
}
