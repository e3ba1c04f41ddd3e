/*
 * Runs one countdown from the window's creation to the delegate's callback. The first showWindow
 * builds the window with the 3 and starts a one-second timer, whose ticks change the number until
 * the last one reports the finish. Escape or the loss of the display ends the count early as a
 * cancel. These endings all go through close(), which sets m_finished for good, so another
 * countdown needs another object.
 */
#include "Common/ZRCountdownWindowContrller.h"

#include "Common/ZRCountdownRingView.h"
#include "Common/ZRCountdownWindow.h"
#include "Common/ZRSettings.h"
#include "Common/ZRWeakProxy.h"
#include "Platform/Audio/SoundPlayer.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XKeyEventInfo.h"

#include <QTimer>
#include <X11/keysym.h>

namespace {
// Indexed by the ticks left.
const char* const kNumberImages[] = {"", "1-countdown", "2-countdown", "3-countdown"};

// Gives a null image outside 1 to 3, which empties the label; the last tick passes 0 and relies on
// this.
QImage numberImage(qint64 index)
{
    if (index <= 0 || index > 3)
        return {};
    return HostResources::imageNamed(QString::fromLatin1(kNumberImages[index]));
}
} // namespace

ZRCountdownWindowContrller::ZRCountdownWindowContrller(quint32 displayId, ZRCountdownWindowContrllerDelegate* delegate)
    : m_displayId(displayId)
    , m_delegate(delegate)
{
}

ZRCountdownWindowContrller::~ZRCountdownWindowContrller()
{
    // Destroying a running countdown ends it silently: the delegate gets no call from here. The
    // observer has to go as well, since its callback captures this object.
    stopTimer();
    if (m_screensObserver)
        ZRNotificationCenter::defaultCenter().removeObserver(m_screensObserver);
    if (m_window) {
        m_window->ringView()->removeAllAnimations();
        m_window->closeWindow();
    }
}

std::optional<Screen> ZRCountdownWindowContrller::currentScreen() const
{
    return Screen::screen(m_displayId);
}

void ZRCountdownWindowContrller::showWindow()
{
    // A finished countdown stays closed. Calling again while it counts only shows and raises the
    // same window, without restarting the count.
    if (m_finished)
        return;
    if (!m_window) {
        m_window = std::make_unique<ZRCountdownWindow>([this](const XKeyEventInfo& key) { keyDown(key); });
        windowDidLoad();
    }
    m_window->show();
    m_window->raise();
}

void ZRCountdownWindowContrller::windowDidLoad()
{
    m_loaded = true;
    // 1. The display's frame and one point more; without a display, one point at the origin.
    const std::optional<Screen> screen = currentScreen();
    // Decides whether screen changes are observed below. Without this, a countdown begun with no
    // display would be cancelled by the first screen change.
    m_hadScreen = screen.has_value();
    // The zero width is widened to one pixel by setFrame.
    QRectF frame(0, 0, 0, 1);
    if (screen) {
        frame = screen->frame();
        // With y up, more height moves only the top edge: 1080 becomes 1081 and the bottom stays.
        frame.setHeight(frame.height() + 1.0);
    } else {
        zrLog("%s  no display %u: the countdown runs in a window of one point", __func__, m_displayId);
    }
    m_window->setFrame(frame);
    // 2.-3.
    m_window->setNumberImage(numberImage(3));
    playSoundIfEnabled();
    // 4. The timer calls through a weak proxy, so it never keeps this controller alive.
    auto* timer = new QTimer;
    timer->setInterval(1000);
    // Qt's default coarse timer may be off by 5 %, which is 50 ms a tick here.
    timer->setTimerType(Qt::PreciseTimer);
    ZRWeakProxy* proxy = ZRWeakProxy::proxyWithTarget(this, timer);
    // The proxy is given its targets by name, so renaming countdownTimer or startRotateAnimation
    // means changing these strings too.
    proxy->forward(timer, &QTimer::timeout, "countdownTimer");
    m_countdownTimer = timer;
    timer->start();
    // 5. On the next pass of the event loop.
    QTimer::singleShot(0, proxy, [proxy] { proxy->invoke("startRotateAnimation"); });
    // A display unplugged while counting: nothing to record there, the countdown ends as a cancel.
    if (m_hadScreen)
        m_screensObserver = ZRNotificationCenter::defaultCenter().addObserver(
            ZRApplicationDidChangeScreenParametersNotification, nullptr, [this](const ZRNotification&) { screensDidChange(); });
}

// m_tickCount starts at 2 because the 3 is already showing. The ticks at 1 s and 2 s show 2 and 1
// with the sound, and the one at 3 s clears the number, closes the window and reports the finish.
void ZRCountdownWindowContrller::countdownTimer()
{
    if (m_finished || !m_window)
        return;
    // 1.
    m_window->setNumberImage(numberImage(m_tickCount));
    // 2.
    if (m_tickCount != 0) {
        playSoundIfEnabled();
        --m_tickCount;
        return;
    }
    // 3. The delegate may destroy this controller: nothing is touched after the call.
    close();
    if (m_delegate)
        m_delegate->countdownDidFinished(this);
}

void ZRCountdownWindowContrller::startRotateAnimation()
{
    if (m_window && !m_finished)
        m_window->ringView()->startRotation();
}

void ZRCountdownWindowContrller::keyDown(const XKeyEventInfo& key)
{
    if (key.keysym != XK_Escape || m_finished)
        return;
    close();
    if (m_delegate)
        m_delegate->countdownDidCancel(this);
}

// Ends the count without telling the delegate; the methods that owe it a callback make the call
// afterwards. The window object is hidden but kept, so frame() still answers. Calling it again
// changes nothing more.
void ZRCountdownWindowContrller::close()
{
    m_finished = true;
    stopTimer();
    if (m_window) {
        m_window->ringView()->removeAllAnimations();
        m_window->closeWindow();
    }
}

bool ZRCountdownWindowContrller::isVisible() const
{
    return m_window && m_window->isVisible();
}

QRectF ZRCountdownWindowContrller::frame() const
{
    return m_window ? m_window->frame() : QRectF();
}

void ZRCountdownWindowContrller::playSoundIfEnabled()
{
    // Read for each number, so a change of the setting takes effect during the count.
    if (!ZRSettings::sharedSettings()->playSound())
        return;
    if (!m_countdownSound)
        m_countdownSound = std::make_unique<SoundPlayer>(QStringLiteral(":/Zarkon/sound_countdown.mp3"));
    m_countdownSound->play();
}

void ZRCountdownWindowContrller::stopTimer()
{
    // The timer may be the one calling us: it goes when the event loop is back.
    if (m_countdownTimer) {
        // Stopped at once, so no further tick arrives before the deferred deletion.
        m_countdownTimer->stop();
        m_countdownTimer->deleteLater();
    }
    m_countdownTimer = nullptr;
}

void ZRCountdownWindowContrller::screensDidChange()
{
    // The notification covers changes to other displays too; the count goes on as long as its own
    // display is still found.
    if (m_finished || currentScreen())
        return;
    zrLog("%s  display %u went away: countdown cancelled", __func__, m_displayId);
    close();
    if (m_delegate)
        m_delegate->countdownDidCancel(this);
}
