#include "Common/CoreUI/ZRHighlightButton.h"

#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/LocalEventMonitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

ZRHighlightButton::ZRHighlightButton(QWidget* parent)
    : ZRPushButton(parent)
    , m_hoverTintColor(standardHoverTintColor())
    , m_pushTintColor(standardPushTintColor())
{
}

ZRHighlightButton::~ZRHighlightButton()
{
    // Also fine inside the monitor's own call (an action that closes the button's window).
    if (m_localMonitor)
        LocalEventMonitor::remove(m_localMonitor);
}

QColor ZRHighlightButton::standardHoverTintColor()
{
    return QColor::fromRgbF(0.306f, 0.729f, 0.922f, 1.0f);
}

QColor ZRHighlightButton::standardPushTintColor()
{
    return QColor::fromRgbF(0.106f, 0.429f, 0.622f, 1.0f);
}

QImage ZRHighlightButton::imageTintedWithColor(const QImage& image, const QColor& tintColor)
{
    if (image.isNull() || !tintColor.isValid())
        return image.copy();
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    copy.setDevicePixelRatio(image.devicePixelRatio());
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(QPointF(0, 0), copy.deviceIndependentSize()), tintColor);
    painter.end();
    return copy;
}

void ZRHighlightButton::setImage(const QImage& image)
{
    m_image = image;
    m_hoverImage = image.isNull() ? QImage() : imageTintedWithColor(image, m_hoverTintColor);
    updateGeometry();
    update();
}

void ZRHighlightButton::setMouseHovered(bool hovered)
{
    m_mouseHovered = hovered;
    update();
}

void ZRHighlightButton::setMouseDown(bool down)
{
    m_mouseDown = down;
    update();
}

void ZRHighlightButton::setHoverImage(const QImage& image)
{
    m_hoverImage = image;
    update();
}

void ZRHighlightButton::setPushImage(const QImage& image)
{
    m_pushImage = image;
    update();
}

// A tint given after the image (as a layout sets them) still shows: the tinted images are
// made again from the new colour.
void ZRHighlightButton::setHoverTintColor(const QColor& color)
{
    m_hoverTintColor = color;
    m_hoverImage = m_image.isNull() ? QImage() : imageTintedWithColor(m_image, m_hoverTintColor);
    update();
}

void ZRHighlightButton::setPushTintColor(const QColor& color)
{
    m_pushTintColor = color;
    m_pushImage = QImage();
    update();
}

void ZRHighlightButton::forgetTintedImages()
{
    m_hoverImage = QImage();
    m_pushImage = QImage();
}

QSize ZRHighlightButton::sizeHint() const
{
    if (m_image.isNull())
        return QSize(24, 24);
    return m_image.deviceIndependentSize().toSize();
}

QImage ZRHighlightButton::imageForCurrentLook()
{
    if (m_mouseHovered && m_mouseDown) {
        if (m_pushImage.isNull())
            m_pushImage = imageTintedWithColor(m_image, m_pushTintColor);
        return m_pushImage;
    }
    if (m_mouseHovered) {
        if (m_hoverImage.isNull())
            m_hoverImage = imageTintedWithColor(m_image, m_hoverTintColor);
        return m_hoverImage;
    }
    return m_image;
}

void ZRHighlightButton::paintEvent(QPaintEvent*)
{
    const QImage shown = imageForCurrentLook();
    if (shown.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), shown);
}

void ZRHighlightButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled())
        setMouseHovered(true);
    ZRPushButton::enterEvent(event);
}

void ZRHighlightButton::leaveEvent(QEvent* event)
{
    // A press that leaves the button keeps the hovered look until its release.
    if (isEnabled() && !m_mouseDown)
        setMouseHovered(false);
    ZRPushButton::leaveEvent(event);
}

void ZRHighlightButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (!isEnabled())
        return;
    if (m_localMonitor) {
        if (m_monitorArmed)
            return;
        // A release whose monitor still waits for its removal: this press starts afresh.
        removeLocalMonitor();
    }
    setMouseDown(true);
    m_monitorArmed = true;
    QPointer<ZRHighlightButton> self(this);
    m_localMonitor = LocalEventMonitor::add({QEvent::MouseButtonRelease}, [self](QObject*, QEvent* event) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!self || !self->m_monitorArmed || mouse->button() != Qt::LeftButton)
            return false;
        // It answers one release only, however long its removal takes.
        self->m_monitorArmed = false;
        return self->handleRelease(mouse->globalPosition());
    });
}

void ZRHighlightButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release monitor decides; the base button's own click handling never runs.
    event->accept();
}

bool ZRHighlightButton::handleRelease(const QPointF& globalPosition)
{
    setMouseDown(false);
    const QRectF point(mapFromGlobal(globalPosition), QSizeF(1, 1));
    const bool inside = QRectF(rect()).contains(point);
    QPointer<ZRHighlightButton> self(this);
    if (inside) {
        m_mouseHovered = true;
        sendAction();
        if (!self)
            return true;
    } else {
        m_mouseHovered = false;
    }
    const LocalEventMonitor::Token token = m_localMonitor;
    dispatchMain([self, token] {
        if (self && self->m_localMonitor == token)
            self->removeLocalMonitor();
    });
    update();
    return inside;
}

void ZRHighlightButton::removeLocalMonitor()
{
    LocalEventMonitor::remove(m_localMonitor);
    m_localMonitor = 0;
    m_monitorArmed = false;
}
