/*
 * Holds the frame in screen space and carries it over to the native window, the view inside it and
 * the window's X shapes. A frame set by the controller or by a drag goes through applyFrame and
 * then updateShapes; the drag's path also posts what changed. The display mode lives in the view,
 * and the shapes are recomputed from it whenever the mode, size, visibility or compositor state
 * changes.
 */
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"

#include "Common/ZRCaptureRegion/ZRCaptureRegionGeometry.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionPainting.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionView.h"
#include "Common/ZRControllerWindows.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XCompositorWatcher.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"

#include <QRegion>
#include <QResizeEvent>

namespace Geometry = ZRCaptureRegionGeometry;


ZRCaptureRegionWindow::ZRCaptureRegionWindow(const QRectF& contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint)
    , m_frame(contentRect)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Zarkon capture region"));
    XWindowTraits::makeNonActivating(this);
    XWindowTraits::setSticky(this, true);
    XWindowTraits::setNoShadow(this, true);
    XWindowTraits::setNotShareable(this, true);
    XWindowLevels::setLevel(this, ZRWindowLevel::CaptureRegionFrame);
    // The view must exist before applyFrame, which sizes and repaints it.
    m_view = new ZRCaptureRegionView(this);
    applyFrame();
    connect(XCompositorWatcher::shared(), &XCompositorWatcher::compositingChanged, this, [this] { updateShapes(); });
}

ZRCaptureRegionWindow::~ZRCaptureRegionWindow() = default;

qint64 ZRCaptureRegionWindow::displayMode() const
{
    return m_view->displayMode();
}

void ZRCaptureRegionWindow::setDisplayMode(qint64 mode)
{
    // The view comes first, because updateShapes reads the mode back from it.
    m_view->setDisplayMode(mode);
    updateShapes();
}

void ZRCaptureRegionWindow::setFrame(const QRectF& frame)
{
    m_frame = frame;
    applyFrame();
    updateShapes();
}

void ZRCaptureRegionWindow::setFrameFromUser(const QRectF& frame)
{
    const QRectF previous = m_frame;
    m_frame = frame;
    applyFrame();
    updateShapes();
    auto& center = ZRNotificationCenter::defaultCenter();
    // With y up, topLeft() holds the frame's bottom-left origin. Dragging the resize handle 20
    // down turns (100, 300, 200 x 200) into (100, 280, 200 x 220), so both notifications go out; a
    // change of width alone posts just the resize.
    if (frame.topLeft() != previous.topLeft())
        center.post(ZRWindowDidMoveNotification, this);
    if (frame.size() != previous.size())
        center.post(ZRWindowDidResizeNotification, this);
}

void ZRCaptureRegionWindow::applyFrame()
{
    const double scale = devicePixelRatioF();
    // X pixels are divided by the scale for Qt's logical geometry and rounded: 401 pixels at scale
    // 2 become 201. m_frame keeps the unrounded value, so frame() returns what was set.
    const QRect pixels = Screen::screenRectToXRect(m_frame);
    const QRect logical(qRound(pixels.x() / scale), qRound(pixels.y() / scale), qRound(pixels.width() / scale),
                        qRound(pixels.height() / scale));
    setGeometry(logical);
    m_view->setGeometry(0, 0, logical.width(), logical.height());
    // Paints at once instead of waiting for the event loop, so the marks keep up with a drag.
    m_view->repaint();
}

void ZRCaptureRegionWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateShapes();
}

void ZRCaptureRegionWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Also covers size changes that did not start in applyFrame; m_frame is not updated here.
    m_view->setGeometry(0, 0, width(), height());
    updateShapes();
}

void ZRCaptureRegionWindow::updateShapes()
{
    // Input: only what the mode paints takes the pointer; nothing at all while capturing.
    const QSizeF viewSize(size());
    QRegion input;
    // Rounding outwards keeps fractional edges grabbable. A mode without rectangles leaves the
    // region empty, and clicks pass through.
    for (const QRectF& r : Geometry::inputRects(displayMode(), viewSize, m_view->cornerImageSize(), m_view->dragImageSize()))
        input += ZRCaptureRegionPainting::toPainter(r, viewSize.height()).toAlignedRect();
    XWindowShape::setInputRegion(this, input);
    // Bounding: with a compositor the transparent pixels show what lies beneath; without
    // one only the painted parts are window at all.
    if (XCompositorWatcher::shared()->isCompositing())
        XWindowShape::resetBoundingRegion(this);
    else
        XWindowShape::setBoundingRegion(this, m_view->paintedRegion());
}
