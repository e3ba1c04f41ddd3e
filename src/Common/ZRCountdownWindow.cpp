/*
 * Builds the countdown's frameless translucent window and keeps its backdrop, ring and number laid
 * out as children. setFrame turns a screen-space rectangle into Qt geometry. Showing the window
 * takes a keyboard grab whose key presses go to the handler given at construction, and closeWindow
 * gives the grab up again.
 */
#include "Common/ZRCountdownWindow.h"

#include "Common/ZRCountdownBackgroundView.h"
#include "Common/ZRCountdownRingView.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XKeyboardGrab.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowTraits.h"

#include <QLabel>
#include <QPixmap>

namespace {
constexpr int kCountdownLevel = 123;
constexpr QSize kRingSize(240, 240);
constexpr QSize kNumberSize(160, 160);
} // namespace

ZRCountdownWindow::ZRCountdownWindow(KeyHandler keyDown)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint)
    , m_keyDown(std::move(keyDown))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Zarkon countdown"));
    XWindowTraits::makeNonActivating(this);
    XWindowTraits::setNoShadow(this, true);
    XWindowTraits::setNotShareable(this, true);
    XWindowLevels::setLevel(this, kCountdownLevel);
    // Later siblings lie on top, so this order of creation puts the ring over the backdrop and the
    // number over the ring.
    m_background = new ZRCountdownBackgroundView(this);
    m_ring = new ZRCountdownRingView(this);
    m_ring->setImage(HostResources::imageNamed(QStringLiteral("countdown-ring")));
    m_number = new QLabel(this);
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setAttribute(Qt::WA_TransparentForMouseEvents);
}

ZRCountdownWindow::~ZRCountdownWindow() = default;

void ZRCountdownWindow::setFrame(const QRectF& frame)
{
    // Kept as given, so frame() returns the request and not the rounded geometry derived below.
    m_frame = frame;
    // X has no windows of zero size: an empty frame keeps one pixel of width.
    QRect pixels = Screen::screenRectToXRect(frame);
    pixels.setWidth(std::max(1, pixels.width()));
    pixels.setHeight(std::max(1, pixels.height()));
    // Widget geometry is in device-independent pixels: at scale 2 a width of 3840 becomes 1920. At
    // scale 3 a single pixel would round to 0, hence the second minimum of 1.
    const double scale = devicePixelRatioF();
    setGeometry(QRect(qRound(pixels.x() / scale), qRound(pixels.y() / scale), std::max(1, qRound(pixels.width() / scale)),
                      std::max(1, qRound(pixels.height() / scale))));
    // A hidden widget gets its resize event only when it is shown, so the children are placed here
    // as well.
    layoutViews();
}

void ZRCountdownWindow::setNumberImage(const QImage& image)
{
    m_numberImage = image;
    m_number->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    // repaint() draws a visible label at once, where update() would wait for the event loop.
    m_number->repaint();
}

void ZRCountdownWindow::closeWindow()
{
    // Clearing the pointer also lets a later show create a new grab.
    m_grab.reset();
    hide();
}

void ZRCountdownWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window can get several show events; while a grab is held, no second one is made.
    if (!m_grab)
        m_grab = std::make_unique<XKeyboardGrab>(this, [this](const XKeyEventInfo& key) {
            if (key.pressed && m_keyDown)
                m_keyDown(key);
        });
}

void ZRCountdownWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void ZRCountdownWindow::layoutViews()
{
    m_background->setGeometry(rect());
    // The ring and the number sit in the middle of the display (the extra point is off the top).
    const QPoint centre = rect().center();
    QRect ring(QPoint(), kRingSize);
    ring.moveCenter(centre);
    m_ring->setGeometry(ring);
    QRect number(QPoint(), kNumberSize);
    number.moveCenter(centre);
    m_number->setGeometry(number);
}
