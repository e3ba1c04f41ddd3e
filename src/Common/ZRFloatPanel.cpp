#include "Common/ZRFloatPanel.h"

#include "Common/ZRFloatingPanelLayout.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

ZRFloatPanel::ZRFloatPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint
                          | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ZRFloatPanel"));
    setWindowTitle(QStringLiteral("Zarkon"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(ZRFloatingPanelLayout::kWidth, ZRFloatingPanelLayout::kHeight);
}

void ZRFloatPanel::setLevel(int level)
{
    m_level = level;
    if (isVisible())
        applyWindowKind();
}

void ZRFloatPanel::orderFrontAgain()
{
    if (!isVisible())
        return;
    hide();
    orderFront();
}

void ZRFloatPanel::orderFront()
{
    // Nothing is being edited when the panel comes to the front.
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    show();
    raise();
}

void ZRFloatPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyWindowKind();
}

void ZRFloatPanel::applyWindowKind()
{
}

void ZRFloatPanel::beginTakingKeys(QWidget* focus)
{
    if (!m_takingKeys) {
        grabKeyboard();
        m_takingKeys = true;
    }
    if (focus)
        focus->setFocus(Qt::MouseFocusReason);
}

void ZRFloatPanel::endTakingKeys()
{
    if (!m_takingKeys)
        return;
    m_takingKeys = false;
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
        if (m_takingKeys) {
            QWidget* focus = focusWidget();
            if (focus && focus != this) {
                QCoreApplication::sendEvent(focus, event);
                if (focusWidget() != focus)
                    emit focusMoved(focusWidget());
                return true;
            }
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        // The keys go back where they belong as soon as the pointer leaves the panel.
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
    setMask(QRegion(path.toFillPolygon().toPolygon()));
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
