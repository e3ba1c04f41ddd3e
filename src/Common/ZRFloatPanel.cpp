#include "Common/ZRFloatPanel.h"

#include "Common/ZRFloatingPanelLayout.h"
#include "Platform/X11/XGlobalEventMonitor.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

ZRFloatPanel::ZRFloatPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZRFloatPanel"));
    setWindowTitle(QStringLiteral("Zarkon"));
    // Clicks never activate the application; on every desktop; not offered as a window
    // to record.
    XWindowTraits::makeNonActivating(this);
    XWindowTraits::setSticky(this, true);
    XWindowTraits::setNotShareable(this, true);
    setAttribute(Qt::WA_TranslucentBackground);
    applyWindowKind();
    setFocusPolicy(Qt::NoFocus);
    resize(ZRFloatingPanelLayout::kWidth, ZRFloatingPanelLayout::kHeight);
}

ZRFloatPanel::~ZRFloatPanel()
{
    if (m_pointerWatch)
        XGlobalEventMonitor::remove(m_pointerWatch);
}

void ZRFloatPanel::setLevel(int level)
{
    m_level = level;
    if (isVisible())
        applyWindowKind();
}

void ZRFloatPanel::orderFrontAgain()
{
    // X takes a new level at once; the panel is raised without being unmapped, so a field
    // being edited keeps its keys.
    if (!isVisible())
        return;
    applyWindowKind();
    raise();
}

void ZRFloatPanel::orderFront()
{
    // Nothing is being edited when the panel comes to the front (a panel already in front,
    // moved along with the region, keeps the field being edited).
    if (!isVisible()) {
        endTakingKeys();
        if (QWidget* focus = focusWidget())
            focus->clearFocus();
    }
    show();
    raise();
}

void ZRFloatPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

void ZRFloatPanel::applyWindowKind()
{
    // The panel floats above other applications' windows at every level up to the drawing
    // level. It never activates the application, so its activation (a dialog, the key grab
    // of a field) is no reason to sink it beneath other windows.
    XWindowLevels::setLevel(this, std::max(m_level, kFloatingLevel));
}

void ZRFloatPanel::beginTakingKeys(QWidget* focus)
{
    if (!m_takingKeys) {
        grabKeyboard();
        m_takingKeys = true;
        // The keys go back where they belong as soon as the person moves the pointer off
        // the panel or presses elsewhere (a panel moving away under a still pointer does
        // not count).
        m_pointerWatch = XGlobalEventMonitor::add(
            XGlobalEventMonitor::PointerMoves | XGlobalEventMonitor::Buttons, [this](const XGlobalEvent& e) {
                const QRect area(mapToGlobal(QPoint(0, 0)) * devicePixelRatioF(), size() * devicePixelRatioF());
                if (e.type == XGlobalEvent::ButtonReleased || area.contains(e.xPosition))
                    return;
                if (e.type == XGlobalEvent::PointerMoved && e.xPosition == m_pointerAtGrab)
                    return;
                endTakingKeys();
            });
        m_pointerAtGrab = QCursor::pos() * devicePixelRatioF();
    }
    if (focus)
        focus->setFocus(Qt::MouseFocusReason);
}

void ZRFloatPanel::endTakingKeys()
{
    if (!m_takingKeys)
        return;
    m_takingKeys = false;
    if (m_pointerWatch)
        XGlobalEventMonitor::remove(std::exchange(m_pointerWatch, 0));
    releaseKeyboard();
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    emit stoppedTakingKeys();
}

bool ZRFloatPanel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The grab hands every key to this window; its focus widget is the one typed into.
        // A key the focus widget leaves comes back up to here: it is not sent again.
        if (m_takingKeys && !m_forwardingKey) {
            QWidget* focus = focusWidget();
            if (focus && focus != this) {
                m_forwardingKey = true;
                QCoreApplication::sendEvent(focus, event);
                m_forwardingKey = false;
                if (focusWidget() != focus)
                    emit focusMoved(focusWidget());
                return true;
            }
        }
        break;
    case QEvent::Hide:
        endTakingKeys();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ZRFloatPanel::setDragArea(QWidget* view)
{
    if (m_dragArea)
        m_dragArea->removeEventFilter(this);
    m_dragArea = view;
    if (view) {
        view->installEventFilter(this);
        view->setGeometry(rect());
    }
}

bool ZRFloatPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The background's own press handling would ask for activation; the panel never
    // activates, so its presses are the drag's alone.
    if (watched == m_dragArea) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            mousePressEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            mouseMoveEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZRFloatPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_dragArea)
        m_dragArea->setGeometry(rect());
    updateShape();
}

void ZRFloatPanel::updateShape()
{
    // The rounded outline is the window's shape, so the corners show what is beneath it
    // with or without a compositor.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ZRFloatingPanelLayout::kCornerRadius, ZRFloatingPanelLayout::kCornerRadius);
    XWindowShape::setBoundingRegion(this, QRegion(path.toFillPolygon().toPolygon()));
}

void ZRFloatPanel::mousePressEvent(QMouseEvent* event)
{
    // Presses that no control took land here: the background drags the panel.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    endTakingKeys();
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - pos();
    event->accept();
}

void ZRFloatPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

void ZRFloatPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    move(event->globalPosition().toPoint() - m_dragOffset);
    QList<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    move(reachablePosition(geometry(), areas));
    event->accept();
    emit didFinishDrag();
}

QPoint ZRFloatPanel::reachablePosition(const QRect& geometry, const QList<QRect>& workAreas)
{
    // Already reachable: a kReachable square of the panel (or the whole panel when it is
    // smaller) lies inside one work area.
    const int needW = std::min(kReachable, geometry.width());
    const int needH = std::min(kReachable, geometry.height());
    QPoint best = geometry.topLeft();
    qint64 bestDistance = -1;
    for (const QRect& area : workAreas) {
        if (area.width() < needW || area.height() < needH)
            continue;
        // Bring the panel just far enough back: its top must stay inside (that is where a
        // person grabs it), and a kReachable-wide part horizontally.
        const int minX = area.left() - geometry.width() + needW;
        const int maxX = area.right() + 1 - needW;
        const int minY = area.top();
        const int maxY = area.bottom() + 1 - needH;
        const QPoint p(std::clamp(geometry.x(), minX, maxX), std::clamp(geometry.y(), minY, maxY));
        const qint64 dx = p.x() - geometry.x(), dy = p.y() - geometry.y();
        const qint64 distance = dx * dx + dy * dy;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = p;
        }
    }
    return best;
}
