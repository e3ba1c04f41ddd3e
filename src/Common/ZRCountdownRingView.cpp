/*
 * Draws one image turning about the widget's centre. A looping animation writes its angle into
 * m_rotation and asks for a repaint, and paintEvent draws with whatever angle was stored last.
 * Stopping the animation leaves that angle alone, so the ring freezes instead of jumping back.
 */
#include "Common/ZRCountdownRingView.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kTurnMs = 2000;
}

ZRCountdownRingView::ZRCountdownRingView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0); // clockwise on a y-down painter
    m_animation->setDuration(kTurnMs);
    m_animation->setLoopCount(-1);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_rotation = value.toDouble();
        update();
    });
}

ZRCountdownRingView::~ZRCountdownRingView() = default;

void ZRCountdownRingView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ZRCountdownRingView::startRotation()
{
    // start() does nothing on a running animation, so it is stopped first to begin again from 0.
    m_animation->stop();
    m_animation->start();
}

void ZRCountdownRingView::removeAllAnimations()
{
    m_animation->stop();
}

bool ZRCountdownRingView::isRotating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ZRCountdownRingView::paintEvent(QPaintEvent*)
{
    // Counted before the null check, so paints without an image count too.
    ++m_paintedFrames;
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.translate(centre);
    painter.rotate(m_rotation);
    const QSizeF size = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    // The largest size of the image's shape that fits: a 480x240 image in a 240x240 widget is
    // drawn 240x120.
    const QSizeF fitted = size.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), m_image);
}
