/*
 * Shows the media view in a frameless window placed against an anchor rectangle and cut to a body
 * with an arrow. The window is built on the first show and reused; each show picks the side, moves
 * the window, cuts the mask for that side and only then reloads and displays the content. An event
 * filter on the whole application, installed with the window, decides when to close it, and
 * isVisible keeps that filter idle while the window is hidden.
 */
#include "Common/MediaController/ZRMediaPopoverController.h"

#include "Common/MediaController/ZRMediaPreviewWindow.h"
#include "Common/MediaController/ZRMediaViewController.h"
#include "Platform/X11/Screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

ZRMediaPopoverController::ZRMediaPopoverController(QObject* parent)
    : QObject(parent)
{
}

ZRMediaPopoverController::~ZRMediaPopoverController()
{
    qApp->removeEventFilter(this);
    delete m_window.data();
}

void ZRMediaPopoverController::build()
{
    m_window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("mediaPopover"));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    m_mediaViewController = new ZRMediaViewController(this);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, arrowHeight, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_mediaViewController->view());
    // The arrow's strip is the view's colour too.
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.04f, 0.576f, 0.384f, 1.0f));
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    m_window->resize(contentSize() + QSize(0, arrowHeight));
    qApp->installEventFilter(this);
}

void ZRMediaPopoverController::applyShape(int arrowX)
{
    const QSize size = m_window->size();
    const int body = size.height() - arrowHeight;
    const int top = m_below ? arrowHeight : 0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, top, size.width(), body), 6, 6);
    QPolygonF arrow;
    // Keeps the arrow off the rounded corners: with a width of 640 its tip stays between 16 and
    // 624.
    const double x = std::clamp(arrowX, arrowHeight + 6, size.width() - arrowHeight - 6);
    if (m_below)
        arrow << QPointF(x - arrowHeight, arrowHeight + 1) << QPointF(x, 0) << QPointF(x + arrowHeight, arrowHeight + 1);
    else
        arrow << QPointF(x - arrowHeight, body - 1) << QPointF(x, size.height()) << QPointF(x + arrowHeight, body - 1);
    shape.addPolygon(arrow);
    shape.setFillRule(Qt::WindingFill);
    // The shape works with and without a compositor.
    m_window->setMask(QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill));
    m_window->layout()->setContentsMargins(0, m_below ? arrowHeight : 0, 0, m_below ? 0 : arrowHeight);
}

void ZRMediaPopoverController::showRelativeTo(const QRect& anchor)
{
    if (!m_window)
        build();
    const QSize size = m_window->size();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1920, 1080));
    // Above is chosen only when below does not fit and above does, so with no room on either side
    // it opens below. On a display with rows 0 to 1079 and a window height of 430, an anchor from
    // 1040 to 1069 gives 1499 below and 610 above, so the window goes above, at y 610.
    m_below = anchor.bottom() + size.height() <= area.bottom() || anchor.top() - size.height() < area.top();
    int x = anchor.center().x() - size.width() / 2;
    // The inner max keeps the upper limit from falling under the lower one on a narrow display,
    // which std::clamp does not allow. For an anchor centred at 1900 on a 1920 pixel wide display,
    // x goes from 1580 to 1280 and the arrow lands at 620.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
    const int y = m_below ? anchor.bottom() + 1 : anchor.top() - size.height();
    m_window->move(x, y);
    applyShape(anchor.center().x() - x);
    m_mediaViewController->reloadData();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_mediaViewController->browserView->setFocus();
}

void ZRMediaPopoverController::showRelativeTo(const QRectF& anchor)
{
    showRelativeTo(Screen::screenRectToXRect(anchor));
}

void ZRMediaPopoverController::showWindow()
{
    // Without a button: centred on the main display.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    showRelativeTo(QRect(area.center().x(), area.center().y() - contentSize().height() / 2, 1, 1));
}

void ZRMediaPopoverController::close()
{
    if (m_window)
        m_window->close();
}

bool ZRMediaPopoverController::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool ZRMediaPopoverController::eventFilter(QObject* watched, QEvent* event)
{
    if (!isVisible())
        return false;
    auto* keyTarget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress && keyTarget && keyTarget->window() == m_window
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        // Consumed, so the focused widget does not act on the same Escape.
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // The press also reaches the QWindow, which is no widget; top is then null and the
        // decision waits for the widget's own event.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* top = widget ? widget->window() : nullptr;
        const QWidget* preview = m_mediaViewController->previewWindow();
        const bool inside = top == m_window || (preview && top == preview)
            || (top && top->windowType() == Qt::Popup); // its share menu
        if (top && !inside)
            close();
    }
    if (event->type() == QEvent::ApplicationDeactivate)
        close();
    return false;
}
