#include "Common/CoreUI/ZRHighlightButton.h"

#include "Platform/Foundation/MainQueue.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

// The application-wide watch for the next left-button release that a press installs: an
// application event filter that looks at the release as it reaches a widget. (The release
// must pass the window untouched, and the button may be deleted by its own action, which
// is only safe when the release then goes no further.) Lives on the main thread as a child
// of the application; its button is not its owner.
class ZRHighlightButtonReleaseMonitor : public QObject {
public:
    explicit ZRHighlightButtonReleaseMonitor(ZRHighlightButton* button)
        : QObject(qApp), m_button(button)
    {
        qApp->installEventFilter(this);
    }
    // Once it has seen its release it stays silent until it is removed.
    void disarm() { m_armed = false; }
    bool armed() const { return m_armed; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Only as the release reaches a widget: the window below it must still see every
        // release, or the toolkit would think the button is still held.
        if (!m_armed || event->type() != QEvent::MouseButtonRelease || !receiver->isWidgetType())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_armed = false;
        if (!m_button)
            return false;
        return m_button->handleRelease(mouse->globalPosition());
    }

private:
    QPointer<ZRHighlightButton> m_button;
    bool m_armed = true;
};

ZRHighlightButton::ZRHighlightButton(QWidget* parent)
    : ZRPushButton(parent)
    , m_hoverTintColor(standardHoverTintColor())
    , m_pushTintColor(standardPushTintColor())
{
}

ZRHighlightButton::~ZRHighlightButton()
{
    // The button may go away inside the monitor's own call (an action that closes a window).
    if (m_localMonitor) {
        m_localMonitor->disarm();
        m_localMonitor->deleteLater();
    }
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
        if (m_localMonitor->armed())
            return;
        // A release whose monitor is still waiting for its removal: this press starts afresh.
        m_localMonitor->deleteLater();
        m_localMonitor = nullptr;
    }
    setMouseDown(true);
    m_localMonitor = new ZRHighlightButtonReleaseMonitor(this);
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
    // Removing a filter from inside its own call is left to the next turn of the loop.
    QPointer<ZRHighlightButtonReleaseMonitor> monitor(m_localMonitor);
    if (monitor)
        monitor->disarm();
    dispatchMain([self, monitor] {
        if (self && monitor && self->m_localMonitor == monitor)
            self->removeLocalMonitor();
    });
    update();
    return inside;
}

void ZRHighlightButton::removeLocalMonitor()
{
    delete m_localMonitor;
    m_localMonitor = nullptr;
}
