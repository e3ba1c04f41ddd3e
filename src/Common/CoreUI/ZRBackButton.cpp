/*
 * Paints its title as centred, underlined text and switches colour as the pointer enters and
 * leaves. titleFont is the one source for both measuring and painting, so the width set by
 * setTitle fits what paintEvent draws.
 */
#include "Common/CoreUI/ZRBackButton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

ZRBackButton::ZRBackButton(QWidget* parent)
    : ZRPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QFont ZRBackButton::titleFont()
{
    // Starts from the application's font, so only the size and the underline are fixed here.
    QFont font = QApplication::font();
    font.setPointSizeF(10.0);
    font.setUnderline(true);
    return font;
}

qreal ZRBackButton::titleWidth(const QString& title)
{
    return QFontMetricsF(titleFont()).horizontalAdvance(title);
}

void ZRBackButton::setTitle(const QString& title)
{
    m_title = title;
    setText(title);
    // A new title starts in the normal colour, even under the pointer, until the next enter event.
    m_showHoverTitle = false;
    // Same origin and height; widths are whole pixels here, so the title is never clipped.
    const int width = int(std::ceil(titleWidth(title) + 10.0));
    // A measured width of 41.3 becomes 51.3 with the margin and is rounded up to 52.
    setGeometry(QRect(geometry().topLeft(), QSize(width, geometry().height())));
    update();
}

QSize ZRBackButton::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    // Uses the same width formula as setTitle, so a layout asks for the width that the title was
    // given.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_title) + 10.0)), int(std::ceil(metrics.height())) + 4);
}

void ZRBackButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(titleFont());
    painter.setPen(m_showHoverTitle ? hoverTitleColor() : normalTitleColor());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_title);
}

void ZRBackButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) {
        m_showHoverTitle = true;
        update();
    }
    ZRPushButton::enterEvent(event);
}

void ZRBackButton::leaveEvent(QEvent* event)
{
    if (isEnabled()) {
        m_showHoverTitle = false;
        update();
    }
    ZRPushButton::leaveEvent(event);
}
