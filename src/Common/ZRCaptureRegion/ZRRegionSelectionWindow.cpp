#include "Common/ZRCaptureRegion/ZRRegionSelectionWindow.h"

#include "Common/ZRCaptureRegion/ZRRegionSelectionView.h"
#include "Common/ZRControllerWindows.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XCompositorWatcher.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"

#include <QPaintEvent>
#include <QPainter>

namespace {
// How long the windows beneath get to redraw after the overlay is shaped away, before
// the still image is taken (clients answer an expose within a frame or two).
constexpr int kRedrawBeneathMs = 150;
} // namespace

ZRRegionSelectionWindow::ZRRegionSelectionWindow(const QRectF& frame, quint32 displayId)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint)
    , m_displayId(displayId)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Zarkon region selection"));
    XWindowLevels::setLevel(this, ZRWindowLevel::SelectionOverlay);
    XWindowTraits::setNotShareable(this, true);
    XWindowTraits::setNoShadow(this, true);

    const auto screen = Screen::screen(displayId);
    const QRect pixels = screen ? screen->xGeometry() : Screen::screenRectToXRect(frame);
    // Without a compositor nothing shows through: the display as it is now goes under the dimming.
    if (!XCompositorWatcher::shared()->isCompositing() && screen)
        m_stillImage = screen->stillImage();
    const double scale = devicePixelRatioF();
    setGeometry(QRect(qRound(pixels.x() / scale), qRound(pixels.y() / scale), qRound(pixels.width() / scale),
                      qRound(pixels.height() / scale)));
    m_view = new ZRRegionSelectionView(frame, displayId, this);
    m_view->setGeometry(rect());

    m_stillImageTimer.setSingleShot(true);
    m_stillImageTimer.setInterval(kRedrawBeneathMs);
    connect(&m_stillImageTimer, &QTimer::timeout, this, &ZRRegionSelectionWindow::takeStillImage);
    connect(XCompositorWatcher::shared(), &XCompositorWatcher::compositingChanged, this,
            &ZRRegionSelectionWindow::compositingChanged);
}

void ZRRegionSelectionWindow::compositingChanged(bool compositing)
{
    if (compositing) {
        // Real translucency again: the live desktop shows through the dimming.
        m_stillImageTimer.stop();
        XWindowShape::resetBoundingRegion(this);
        m_stillImage = QImage();
        update();
        return;
    }
    // Without a compositor the translucent parts would show black. The picture beneath is
    // taken with this window shaped away (still mapped, so the keyboard grab holds) once the
    // windows beneath have had a moment to redraw what it covered.
    XWindowShape::setBoundingRegion(this, QRegion());
    m_stillImageTimer.start();
}

void ZRRegionSelectionWindow::takeStillImage()
{
    const auto screen = Screen::screen(m_displayId);
    if (screen && !XCompositorWatcher::shared()->isCompositing())
        m_stillImage = screen->stillImage();
    XWindowShape::resetBoundingRegion(this);
    update();
}

ZRRegionSelectionWindow::~ZRRegionSelectionWindow()
{
    // The view's monitors and the hidden pointer go before the window does.
    if (m_view)
        m_view->finish();
}

void ZRRegionSelectionWindow::makeKeyAndOrderFront()
{
    show();
    raise();
}

void ZRRegionSelectionWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A closed overlay hands its still image back at once, so the next opening reuses the buffer.
    m_stillImageTimer.stop();
    m_stillImage = QImage();
}

void ZRRegionSelectionWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(rect());
}

void ZRRegionSelectionWindow::paintEvent(QPaintEvent* event)
{
    if (m_stillImage.isNull())
        return; // translucent: the view's dimming lies over the live desktop
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const double scale = m_stillImage.width() / double(std::max(1, width()));
    for (const QRect& r : event->region()) {
        const QRectF source(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
        painter.drawImage(QRectF(r), m_stillImage, source);
    }
}
