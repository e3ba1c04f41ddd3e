/*
 * Moves, resizes and shapes a frameless top-level window by hand. A left press records the pointer
 * and the geometry, each later move computes the new geometry from that record, and the release
 * checks that enough of the window is still on a display. Frames are converted between the
 * window's logical units and X pixels with the device pixel ratio. The outline is set again on
 * showing, on resizing and when compositing changes.
 */
#include "Common/ZRWebCam/ZRWebcamWindow.h"

#include "Platform/X11/Screen.h"
#include "Platform/X11/XCompositorWatcher.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>

namespace {
constexpr int kEdgeWidth = 6;      // pixels along the border that resize instead of moving
constexpr int kReachableMargin = 40; // what must stay on a display after a drag
constexpr double kCornerRadius = 5.0;
} // namespace

ZRWebcamWindow::ZRWebcamWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Zarkon webcam"));
    setMinimumSize(minimumContentSize);
    XWindowTraits::makeNonActivating(this);
    XWindowTraits::setSticky(this, true);
    connect(XCompositorWatcher::shared(), &XCompositorWatcher::compositingChanged, this, [this] { updateShape(); });
}

// A QWidget deletes its children, so the content is detached before the base destructor runs.
ZRWebcamWindow::~ZRWebcamWindow()
{
    // The content belongs to its view controller.
    if (m_content)
        m_content->setParent(nullptr);
}

void ZRWebcamWindow::setContentView(QWidget* view)
{
    m_content = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

QRectF ZRWebcamWindow::frame() const
{
    // geometry() is in logical units: at a ratio of 1.5 a width of 320 becomes 480 pixels before
    // the conversion to screen space.
    const double scale = devicePixelRatioF();
    const QRect g = geometry();
    return Screen::xRectToScreenRect(QRect(qRound(g.x() * scale), qRound(g.y() * scale), qRound(g.width() * scale),
                                           qRound(g.height() * scale)));
}

void ZRWebcamWindow::setFrame(const QRectF& frame)
{
    const double scale = devicePixelRatioF();
    const QRect pixels = Screen::screenRectToXRect(frame);
    setGeometry(QRect(qRound(pixels.x() / scale), qRound(pixels.y() / scale), qRound(pixels.width() / scale),
                      qRound(pixels.height() / scale)));
    if (m_content)
        m_content->repaint();
}

// Left goes before right and top before bottom, and one of each pair can combine into a corner: in
// a 320 by 240 window the point (3, 236) gives Left | Bottom, which is 9.
int ZRWebcamWindow::edgesAt(const QPoint& local) const
{
    int edges = None;
    if (local.x() < kEdgeWidth)
        edges |= Left;
    else if (local.x() >= width() - kEdgeWidth)
        edges |= Right;
    if (local.y() < kEdgeWidth)
        edges |= Top;
    else if (local.y() >= height() - kEdgeWidth)
        edges |= Bottom;
    return edges;
}

void ZRWebcamWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    // Fixed for the whole drag, so a move does not turn into a resize when the pointer crosses the
    // border.
    m_edges = edgesAt(event->position().toPoint());
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressGeometry = geometry();
    setCursor(m_edges ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
    event->accept();
}

void ZRWebcamWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    // Measured from the press, not from the last move, so a resize held at the minimum size picks
    // up again exactly where the pointer returns.
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    if (m_edges == None) {
        move(m_pressGeometry.topLeft() + delta);
        return;
    }
    QRect g = m_pressGeometry;
    const QSize min = minimumContentSize;
    // QRect::right() is left + width - 1, hence the ones. With left 100 and width 320, right is
    // 419 and the left edge stops at 419 - 160 + 1 = 260, which leaves a width of 160. The
    // opposite edge stays put.
    if (m_edges & Left)
        g.setLeft(std::min(g.left() + delta.x(), g.right() - min.width() + 1));
    if (m_edges & Right)
        g.setRight(std::max(g.right() + delta.x(), g.left() + min.width() - 1));
    if (m_edges & Top)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() - min.height() + 1));
    if (m_edges & Bottom)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min.height() - 1));
    setGeometry(g);
}

void ZRWebcamWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    unsetCursor();
    keepReachable();
}

void ZRWebcamWindow::keepReachable()
{
    // Some part of the window stays on a display, wherever it was dropped.
    const QList<Screen> screens = Screen::screens();
    if (screens.isEmpty())
        return;
    const double scale = devicePixelRatioF();
    const QRect mine = geometry();
    QRect best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const Screen& screen : screens) {
        const QRect s = screen.xGeometry();
        const QRect display(qRound(s.x() / scale), qRound(s.y() / scale), qRound(s.width() / scale),
                            qRound(s.height() / scale));
        const QRect overlap = display.intersected(mine);
        if (overlap.width() >= kReachableMargin && overlap.height() >= kReachableMargin)
            return;
        // No display shows enough of the window, so the one whose centre is nearest takes it.
        const int distance = (display.center() - mine.center()).manhattanLength();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = display;
        }
    }
    const int margin = std::min({kReachableMargin, mine.width(), mine.height()});
    QPoint origin = mine.topLeft();
    // Sideways the window may hang out on either side: on a display from 0 to 1919 a 320 wide
    // window may lie from -280 to 1880, with 40 showing at both ends.
    origin.setX(std::clamp(origin.x(), best.left() - mine.width() + margin, best.right() - margin + 1));
    // Upwards there is no such slack: the top edge does not go above the display.
    origin.setY(std::clamp(origin.y(), best.top(), best.bottom() - margin + 1));
    move(origin);
}

void ZRWebcamWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit didMove();
}

void ZRWebcamWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    updateShape();
}

void ZRWebcamWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateShape();
}

void ZRWebcamWindow::updateShape()
{
    // With a compositor the corners are blended; without one they are cut out.
    if (XCompositorWatcher::shared()->isCompositing()) {
        // Clears the cut that may be left from a time without a compositor.
        XWindowShape::resetBoundingRegion(this);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    XWindowShape::setBoundingRegion(this, QRegion(path.toFillPolygon().toPolygon()));
}
