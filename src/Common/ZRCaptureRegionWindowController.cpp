/*
 * Owns the capture region window and passes its move and resize notifications on to a delegate.
 * windowDidLoad subscribes to the window's notifications, and each one reaches the delegate with
 * this controller as the sender. The remaining calls go straight to the window, which exists for
 * the controller's whole life.
 */
#include "Common/ZRCaptureRegionWindowController.h"

#include "Common/ZRCaptureRegion/ZRCaptureRegionGeometry.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "Platform/X11/XWindowLevels.h"

ZRCaptureRegionWindowController::ZRCaptureRegionWindowController(ZRCaptureRegionWindowControllerDelegate* delegate)
    : m_delegate(delegate)
    , m_window(std::make_unique<ZRCaptureRegionWindow>(QRectF(0, 0, 132, 132)))
{
    // Needs m_window, which the initializer list has already created, as the object to observe.
    windowDidLoad();
}

ZRCaptureRegionWindowController::~ZRCaptureRegionWindowController()
{
    // The callbacks capture this, so they must be gone before the members are destroyed.
    for (auto token : m_observerArray)
        ZRNotificationCenter::defaultCenter().removeObserver(token);
}

void ZRCaptureRegionWindowController::windowDidLoad()
{
    auto& center = ZRNotificationCenter::defaultCenter();
    using Delegate = ZRCaptureRegionWindowControllerDelegate;
    using Window = ZRCaptureRegionWindowInterface;
    // Plain functions rather than member pointers: GCC's sanitizer builds misjudge the latter.
    using Call = void (*)(Delegate*, Window*);
    const std::pair<QString, Call> table[] = {
        {ZRWindowWillMoveNotification, [](Delegate* d, Window* w) { d->windowWillMove(w); }},
        {ZRWindowDidMoveNotification, [](Delegate* d, Window* w) { d->windowDidMove(w); }},
        {ZRWindowDidResizeNotification, [](Delegate* d, Window* w) { d->windowDidResize(w); }},
        {ZRWindowFinishMovingNotification, [](Delegate* d, Window* w) { d->windowDidFinishMove(w); }},
    };
    // One observer per table row; its token is kept for removal in the destructor.
    for (const auto& [name, call] : table)
        m_observerArray.push_back(center.addObserver(name, m_window.get(), [this, call](const ZRNotification&) {
            // Read at delivery time, so a null delegate simply drops the notification.
            if (m_delegate)
                call(m_delegate, this);
        }));
}

void ZRCaptureRegionWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
}

void ZRCaptureRegionWindowController::close()
{
    // Only hides, so showWindow can bring the same window back.
    m_window->hide();
}

bool ZRCaptureRegionWindowController::isVisible() const
{
    return m_window->isVisible();
}

void ZRCaptureRegionWindowController::setLevel(int level)
{
    XWindowLevels::setLevel(m_window.get(), level);
}

void ZRCaptureRegionWindowController::orderFrontAgain()
{
    // A hidden window is left alone.
    if (m_window->isVisible())
        m_window->raise();
}

QRectF ZRCaptureRegionWindowController::frame() const
{
    return m_window->frame();
}

void ZRCaptureRegionWindowController::setFrame(const QRectF& frame)
{
    m_window->setFrame(frame);
}

void ZRCaptureRegionWindowController::setDisplayMode(qint64 mode)
{
    m_window->setDisplayMode(mode);
}

qint64 ZRCaptureRegionWindowController::displayMode() const
{
    return m_window->displayMode();
}

void ZRCaptureRegionWindowController::beginCapture()
{
    // The new mode is derived from the current one, which is why it is read first; endCapture
    // works the same way.
    setDisplayMode(ZRCaptureRegionGeometry::beginCaptureMode(displayMode()));
}

void ZRCaptureRegionWindowController::endCapture()
{
    setDisplayMode(ZRCaptureRegionGeometry::endCaptureMode(displayMode()));
}
