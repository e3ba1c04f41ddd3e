/*
 * Turns pointer, button and Escape input over one display into a capture rectangle and paints the
 * dimming, crosshair and labels along the way. Moves arrive by two routes, Qt events on the view
 * and the global monitor over other clients' windows, and without a button held both end in
 * pointerMovedInView, which proposes the frame of the window beneath. A press only records a
 * point; the first move with the button held switches to a dragged rectangle, and the release
 * reports the outcome. Movement repaints through requestRedraw, limited to the old and new areas.
 * finish undoes what the constructor set up outside the view.
 */
#include "Common/ZRCaptureRegion/ZRRegionSelectionView.h"

#include "Common/ZRCaptureRegion/ZRCaptureRegionPainting.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionGeometry.h"
#include "Platform/Foundation/Log.h"
#include "Platform/X11/XCursorVisibility.h"
#include "Platform/X11/XGlobalEventMonitor.h"
#include "Platform/X11/XKeyEventInfo.h"
#include "Platform/X11/XWindowListReader.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace Geometry = ZRRegionSelectionGeometry;
namespace Painting = ZRCaptureRegionPainting;

namespace {
constexpr unsigned long kEscapeKeysym = 0xff1b;

// Built once on the first call and shared, so measuring in dirtyRegion and drawing in drawLocation
// use the same font.
QFont locationFont()
{
    static const QFont font = Painting::systemFont(9);
    return font;
}

QRegion alignedRegion(const QRectF& painterRect, double grow)
{
    // Rounds outward, so partly covered pixels are repainted too: a left edge at 10.4 with width 5
    // and grow 2 spans 8.4 to 17.4 and becomes 8 to 18.
    return QRegion(painterRect.adjusted(-grow, -grow, grow, grow).toAlignedRect());
}
} // namespace

ZRRegionSelectionView::ZRRegionSelectionView(const QRectF& frame, quint32 displayId, QWidget* window)
    : QWidget(window)
    , m_displayId(displayId)
    , m_window(window)
{
    Q_UNUSED(frame); // the window sizes the view to its content area
    // Without tracking Qt delivers moves only while a button is held, and the crosshair would
    // stand still before the drag.
    setMouseTracking(true);
    // The dimming is half transparent, so Qt has to paint the parent beneath first; otherwise
    // repeated repaints would darken the same pixels further.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::BlankCursor);
    m_screen = Screen::screen(displayId);
    // Movement anywhere, also over windows of other clients that cover the overlay.
    QPointer<ZRRegionSelectionView> weakSelf(this);
    // Events over our own windows are skipped because Qt already delivers those as mouse moves.
    // The weak pointer covers a callback that comes after the view is gone.
    m_globalEventMonitor = XGlobalEventMonitor::add(XGlobalEventMonitor::PointerMoves, [weakSelf](const XGlobalEvent& event) {
        if (weakSelf && !event.overOwnWindow)
            weakSelf->pointerMoved(event.screenPosition);
    });
    XCursorVisibility::hide();
    // Remembers that one hide is outstanding, so that finish answers it with exactly one show.
    m_pointerHidden = true;
}

ZRRegionSelectionView::~ZRRegionSelectionView()
{
    // Covers a view destroyed in mid-selection: the monitor is removed and the system pointer does
    // not stay hidden.
    finish();
}

QRectF ZRRegionSelectionView::displayFrame() const
{
    return m_screen ? m_screen->frame() : QRectF();
}

void ZRRegionSelectionView::finish()
{
    // An id of 0 means no monitor, which lets a second call pass through harmlessly.
    if (m_globalEventMonitor) {
        XGlobalEventMonitor::remove(m_globalEventMonitor);
        m_globalEventMonitor = 0;
    }
    // Nothing in this class clears the flag again. It stops hover tracking and window lookups,
    // while press, drag and release do not test it and still work.
    m_finished = true;
    // The system pointer is back, also over this view (which may stay for a new drag).
    setCursor(Qt::ArrowCursor);
    if (m_pointerHidden) {
        m_pointerHidden = false;
        XCursorVisibility::show();
    }
}

QPointF ZRRegionSelectionView::viewPoint(const QPointF& widgetPoint) const
{
    // Flips between Qt's y down and the view's y up: in a view 1080 high, widget y 100 becomes
    // 980.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QPointF ZRRegionSelectionView::viewPointOfGlobal(const QPointF& globalPosition) const
{
    // Qt's global position is in logical units, so it is scaled to device pixels before the X
    // conversion: 500 at ratio 2 becomes 1000.
    const QPointF screenPoint = Screen::xPointToScreenPoint(globalPosition * devicePixelRatioF());
    return Geometry::screenToView(screenPoint, displayFrame());
}

// --- start, enter, exit --------------------------------------------------------------

void ZRRegionSelectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pointer may already be over the new overlay: act as if it had just moved there.
    const QPointF p = viewPointOfGlobal(QCursor::pos());
    // Qt may already have sent an enter event; the m_isMouseIn test here and in enterEvent keeps
    // the entry from running twice.
    if (QRectF(QPointF(0, 0), QSizeF(size())).contains(p) && !m_isMouseIn)
        mouseEntered(p);
}

void ZRRegionSelectionView::enterEvent(QEnterEvent* event)
{
    if (!m_isMouseIn)
        mouseEntered(viewPoint(event->position()));
}

void ZRRegionSelectionView::leaveEvent(QEvent*)
{
    mouseExited();
}

void ZRRegionSelectionView::mouseEntered(const QPointF& p)
{
    m_isMouseIn = true;
    m_mouseCurrentPoint = p;
    zrLog("mouseEntered");
    pointerMovedInView(p);
    // A full repaint, since the selection is cut out of the dimming only while the pointer is
    // inside.
    update();
}

void ZRRegionSelectionView::mouseExited()
{
    m_mouseCurrentPoint = QPointF(0, 0);
    m_isMouseIn = false;
    zrLog("Local_mouseExited");
    // The full update below already erases the crosshair and labels, so no old area is left for
    // the next requestRedraw to add.
    m_lastDrawn = QRegion();
    update();
}

// --- movement -------------------------------------------------------------------------

void ZRRegionSelectionView::pointerMoved(const QPointF& screenPoint)
{
    // Monitor positions can lie on any display; a view without the pointer ignores them, so they
    // never cause an entry by themselves.
    if (!m_isMouseIn || m_finished)
        return;
    pointerMovedInView(Geometry::screenToView(screenPoint, displayFrame()));
}

void ZRRegionSelectionView::pointerMovedInView(const QPointF& p)
{
    // 1.
    m_mouseCurrentPoint = p;
    // 2.-3. The front-most window at the point below this overlay.
    if (!m_isDraging && !m_finished) {
        // The lookup works in screen space and starts below the overlay window, which would
        // otherwise be found at every point itself. During a drag it is skipped, so the dragged
        // rectangle is not replaced.
        const QPointF screenPoint = Geometry::viewToScreen(p, displayFrame());
        const quint32 number =
            XWindowListReader::windowNumberAtPoint(screenPoint, XWindowListReader::windowNumberOf(m_window));
        const auto description = number ? XWindowListReader::describeWindow(number) : std::nullopt;
        if (description) {
            const auto window = ZRScreenWindow::screenWindow(*description);
            // Compared by window id, because each lookup builds a new record. Moving about within
            // one window therefore leaves the proposed rectangle alone.
            if (!m_highlightWindow || m_highlightWindow->windowId() != window->windowId()) {
                updateWindow(*window);
                m_highlightWindow = window;
            }
        } else {
            m_highlightWindow.reset();
        }
    }
    // 4.
    requestRedraw();
}

void ZRRegionSelectionView::updateWindow(const ZRScreenWindow& window)
{
    const QRectF windowFrame = window.frame();
    const auto main = Screen::mainScreen();
    if (!m_screen || !main || m_screen->displayId() != main->displayId())
        zrLog("windowScreenRect__%ld__%ld", static_cast<long>(windowFrame.x()), static_cast<long>(windowFrame.y()));
    // Window frames count y down from the main display's top edge, so the flip needs the main
    // display's height, not this one's.
    const double mainHeight = main ? main->frame().height() : 0;
    const QRectF inView = Geometry::windowRectInView(windowFrame, displayFrame(), mainHeight);
    // A window that straddles two displays is proposed only with the part on this one.
    m_selectionRect = inView.intersected(QRectF(QPointF(0, 0), QSizeF(size())));
    requestRedraw();
}

// --- press, drag, release -----------------------------------------------------------

void ZRRegionSelectionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_isMousedown = true;
    // The highlighted window is kept here, so a release without any movement still counts as a
    // click on it.
    m_mouseDownPoint = viewPoint(event->position());
}

void ZRRegionSelectionView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = viewPoint(event->position());
    // Both tests are needed: the press must have started in this view, and the button must still
    // be down.
    if (m_isMousedown && (event->buttons() & Qt::LeftButton)) {
        mouseDragged(p);
        return;
    }
    // A move can come in before any enter event, so it stands in for one, but only when it lies
    // inside the view.
    if (!m_isMouseIn && rect().contains(event->position().toPoint()))
        mouseEntered(p);
    else if (m_isMouseIn && !m_finished)
        pointerMovedInView(p);
}

void ZRRegionSelectionView::mouseDragged(const QPointF& p)
{
    m_isDraging = true;
    // Dropping the highlight is what later tells mouseUp that the rectangle came from a drag and
    // not from a window.
    m_highlightWindow.reset();
    m_mouseCurrentPoint = p;
    // Not clipped here: with the button held Qt goes on sending moves from outside the view, and
    // mouseUp cuts the result to size.
    m_selectionRect = Geometry::spannedRect(m_mouseDownPoint, p);
    requestRedraw();
}

void ZRRegionSelectionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_isMousedown)
        return;
    mouseUp(viewPoint(event->position()));
}

void ZRRegionSelectionView::mouseUp(const QPointF& p)
{
    // Runs before the delegate is called, so the system pointer is already visible when it reacts.
    finish();
    // The highlight is non-null only if no drag took place since it was set, and the selection
    // then holds that window's frame, already clipped by updateWindow.
    std::optional<QRectF> result = Geometry::releaseResult(m_highlightWindow != nullptr, m_selectionRect, m_isDraging,
                                                           m_mouseDownPoint, p);
    // A drag that left the display is taken up to the display's edge: the region lies on one display.
    if (result && !m_highlightWindow) {
        // In a view 1920 wide, a region from x 1800 with width 200 is cut to a width of 120. One
        // that lies wholly outside has no area left and is not reported.
        result = result->intersected(QRectF(QPointF(0, 0), QSizeF(size())));
        if (!(result->width() > 0 && result->height() > 0))
            result.reset();
    }
    // Reset before the delegate call, so draging state read from inside the callback is already
    // false.
    m_isDraging = false;
    m_isMousedown = false;
    if (result && m_delegate)
        m_delegate->regionSelectionViewDidSelected(this, *result);
}

void ZRRegionSelectionView::keyDown(const XKeyEventInfo& key)
{
    // Key releases are ignored as well, so one Escape keystroke cancels once.
    if (!key.pressed || key.keysym != kEscapeKeysym)
        return;
    finish();
    if (m_delegate)
        m_delegate->regionSelectionViewDidCancel(this);
}

// --- drawing ---------------------------------------------------------------------------

QRegion ZRRegionSelectionView::dirtyRegion() const
{
    // The parts that follow the pointer: crosshair lines, the cursor, the labels, the
    // selection's outline and its size label.
    if (!m_isMouseIn)
        return QRegion();
    const double h = height();
    const QPointF p = m_mouseCurrentPoint;
    // The pointer is stored with y up; painting and update regions need y down.
    const QPointF q(p.x(), h - p.y()); // painter coordinates
    QRegion region;
    if (m_isDraging)
        region += alignedRegion(QRectF(q.x() - 16, q.y() - 16, 32, 32), 2);
    else {
        // The crosshair line is 2 wide, so at x 100 it covers 99 to 101; the band from 98 to 102
        // leaves a pixel each side for antialiasing. These sizes must stay in step with
        // drawCursor, or old pixels remain on screen.
        region += QRegion(QRectF(q.x() - 2, 0, 4, h).toAlignedRect());
        region += QRegion(QRectF(0, q.y() - 2, width(), 4).toAlignedRect());
        region += alignedRegion(QRectF(q.x() - 4, q.y() - 4, 8, 8), 2);
    }
    const QString xText = Geometry::xLocationText(p), yText = Geometry::yLocationText(p, displayFrame().height());
    // Uses the same texts, font and layout call as drawLocation, so the measured area matches what
    // gets drawn. The growth of 3 also takes in the shadow shifted by 1.
    const auto layout = Geometry::locationLayout(p, QSizeF(size()), Painting::textSize(xText, locationFont()),
                                                 Painting::textSize(yText, locationFont()));
    region += alignedRegion(Painting::toPainter(layout.xLine, h), 3);
    region += alignedRegion(Painting::toPainter(layout.yLine, h), 3);
    return region;
}

void ZRRegionSelectionView::requestRedraw()
{
    QRegion region = dirtyRegion();
    const QRegion moving = region;
    region += m_lastDrawn;
    // Stores only the current parts, not the union with the previous ones; otherwise the repainted
    // area would grow with every move.
    m_lastDrawn = moving;
    // A new selection changes the dimmed hole, its outline and its label.
    if (m_selectionRect != m_drawnSelection) {
        const double h = height();
        auto selectionArea = [&](const QRectF& r) {
            // The outline's pen is 2 wide and reaches 1 beyond the rectangle, which the growth of
            // 3 covers.
            QRegion area = alignedRegion(Painting::toPainter(r, h), 3);
            const QString text = Geometry::sizeText(r.size());
            area += alignedRegion(Painting::toPainter(Geometry::selectionSizeLabelRect(r, Painting::textSize(text, Painting::sizeLabelFont())), h), 2);
            return area;
        };
        // The old area has to be dimmed again and the new one cleared, so both are repainted.
        region += selectionArea(m_drawnSelection);
        region += selectionArea(m_selectionRect);
        m_drawnSelection = m_selectionRect;
    }
    if (!region.isEmpty())
        update(region);
}

void ZRRegionSelectionView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const double h = height();
    const QRect bounds = rect();
    // 1. Dim, with the selection cut out while the pointer is here.
    QRegion dim = QRegion(bounds) & event->region();
    const QRectF selection = Painting::toPainter(m_selectionRect, h);
    if (m_isMouseIn && !m_selectionRect.isEmpty())
        dim -= QRegion(selection.toAlignedRect());
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.5f);
    for (const QRect& r : dim)
        painter.fillRect(r, shade);
    // 2. The outline, on every redraw.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // isNull needs width and height both 0, so a flat drag of 50 by 0 still shows its line
    // although it cuts no hole.
    if (!m_selectionRect.isNull()) {
        painter.setPen(QPen(Painting::accentColor(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selection);
    }
    // 3. Only the display under the pointer shows where it is.
    if (m_isMouseIn) {
        drawLocation(painter, m_mouseCurrentPoint);
        drawCursor(painter, m_mouseCurrentPoint);
        drawSelectionSize(painter);
    }
}

void ZRRegionSelectionView::drawCursor(QPainter& painter, const QPointF& p)
{
    const double h = height();
    const QRectF r(p.x() - 16, p.y() - 16, 32, 32);
    const QColor accent = Painting::accentColor();
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // Taken off each side of the 32 box: 8 leaves a dot 16 wide during a drag, 12 leaves one 8
    // wide otherwise.
    const double inset = m_isDraging ? 8 : 12;
    painter.drawEllipse(Painting::toPainter(r.adjusted(inset, inset, -inset, -inset), h));
    painter.setBrush(Qt::NoBrush);
    const double midX = r.center().x(), midY = h - r.center().y();
    if (m_isDraging) {
        painter.setPen(QPen(accent, 2));
        const QRectF q = Painting::toPainter(r, h);
        painter.drawLine(QPointF(midX, q.top()), QPointF(midX, q.bottom()));
        painter.drawLine(QPointF(q.left(), midY), QPointF(q.right(), midY));
    } else {
        // 4 on, 4 off, phase 2 (in units of the 2-point width).
        QPen dashed(accent, 2);
        // The default square cap would extend each dash by 1 at both ends, turning 4 on, 4 off
        // into 6 on, 2 off.
        dashed.setCapStyle(Qt::FlatCap);
        dashed.setDashPattern({2, 2});
        dashed.setDashOffset(1);
        painter.setPen(dashed);
        painter.drawLine(QPointF(midX, 0), QPointF(midX, h));
        painter.drawLine(QPointF(0, midY), QPointF(width(), midY));
    }
}

void ZRRegionSelectionView::drawLocation(QPainter& painter, const QPointF& p)
{
    const double h = height();
    const QString xText = Geometry::xLocationText(p);
    const QString yText = Geometry::yLocationText(p, displayFrame().height());
    const QFont font = locationFont();
    const auto layout = Geometry::locationLayout(p, QSizeF(size()), Painting::textSize(xText, font),
                                                 Painting::textSize(yText, font));
    const int align = (layout.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
    painter.setFont(font);
    const QRectF xRect = Painting::toPainter(layout.xLine, h), yRect = Painting::toPainter(layout.yLine, h);
    // A white shadow one point to the right keeps the blue legible on dark scenes.
    painter.setPen(QColor(255, 255, 255, 200));
    // The shadow goes down first so that the coloured text lies on top of it.
    painter.drawText(xRect.translated(1, 0), align, xText);
    painter.drawText(yRect.translated(1, 0), align, yText);
    painter.setPen(Painting::accentColor());
    painter.drawText(xRect, align, xText);
    painter.drawText(yRect, align, yText);
}

void ZRRegionSelectionView::drawSelectionSize(QPainter& painter)
{
    if (!Geometry::showsSizeLabel(m_selectionRect))
        return;
    const QString text = Geometry::sizeText(m_selectionRect.size());
    // The same label rectangle is computed in requestRedraw, so a change of its placement has to
    // reach both.
    const QRectF label = Geometry::selectionSizeLabelRect(m_selectionRect, Painting::textSize(text, Painting::sizeLabelFont()));
    Painting::drawSizeLabel(painter, Painting::toPainter(label, height()), text);
}
