/*
 * Shows a tip in an arrowed bubble beside an anchor widget, replacing the bubble shown before.
 * show() closes the old bubble, builds one sized from its laid-out tip view, and calls place()
 * before the window appears. place() chooses the side, and paintEvent() and arrowTip() depend on
 * that choice.
 */
#include "Common/ZRTipsPopover.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {
// The QPointer clears itself when the bubble is destroyed, so a bubble deleting itself leaves no
// dangling pointer here.
QPointer<ZRTipsPopover>& openBubble()
{
    static QPointer<ZRTipsPopover> bubble;
    return bubble;
}
const QColor kBubbleColor(38, 38, 38, 245);
} // namespace

ZRTipsPopover* ZRTipsPopover::show(QWidget* anchor, const QString& tip)
{
    if (auto* open = openBubble().data())
        open->close();
    if (!anchor)
        return nullptr;
    auto* bubble = new ZRTipsPopover(anchor, tip);
    openBubble() = bubble;
    bubble->place();
    // Qualified because the static show(anchor, tip) hides QWidget::show().
    bubble->QWidget::show();
    return bubble;
}

ZRTipsPopover* ZRTipsPopover::current()
{
    return openBubble().data();
}

ZRTipsPopover::ZRTipsPopover(QWidget* anchor, const QString& tip)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_anchor(anchor)
{
    setObjectName(QStringLiteral("ZRTipsPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The tip must be set before view(), which lays out the text once, on creation; the resize()
    // below uses that width.
    m_content.setTip(tip);
    QWidget* view = m_content.view(this);
    setAccessibleName(tip);
    resize(view->width() + kArrowWidth, view->height());
}

void ZRTipsPopover::place()
{
    const QRect anchorRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const QScreen* screen = m_anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int y = anchorRect.center().y() - height() / 2;
    // QRect::right() is the last pixel inside, hence the + 1. With an anchor at x 1800, 100 wide,
    // a bubble 115 wide and a screen ending at pixel 1919, 1900 + 115 exceeds 1920, so the bubble
    // flips and starts at 1685.
    m_arrowOnRight = available.isValid() && anchorRect.right() + 1 + width() > available.right() + 1;
    const int x = m_arrowOnRight ? anchorRect.left() - width() : anchorRect.right() + 1;
    m_content.view(this)->move(m_arrowOnRight ? 0 : kArrowWidth, 0);
    move(x, y);
}

QPoint ZRTipsPopover::arrowTip() const
{
    return mapToGlobal(QPoint(m_arrowOnRight ? width() - 1 : 0, height() / 2));
}

void ZRTipsPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int bodyLeft = m_arrowOnRight ? 0 : kArrowWidth;
    const QRectF body(bodyLeft, 0, width() - kArrowWidth, height());
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    QPainterPath arrow;
    const double mid = height() / 2.0;
    if (m_arrowOnRight) {
        arrow.moveTo(body.right() - 1, mid - kArrowWidth);
        arrow.lineTo(width(), mid);
        arrow.lineTo(body.right() - 1, mid + kArrowWidth);
    } else {
        arrow.moveTo(body.left() + 1, mid - kArrowWidth);
        arrow.lineTo(0, mid);
        arrow.lineTo(body.left() + 1, mid + kArrowWidth);
    }
    arrow.closeSubpath();
    // Merged and filled once: separate fills of this translucent colour would show where the
    // arrow's base overlaps the body by a pixel.
    path = path.united(arrow);
    painter.fillPath(path, kBubbleColor);
}

void ZRTipsPopover::closeEvent(QCloseEvent* event)
{
    // Receivers can still use the bubble here; WA_DeleteOnClose deletes it afterwards.
    emit closed();
    QWidget::closeEvent(event);
}
