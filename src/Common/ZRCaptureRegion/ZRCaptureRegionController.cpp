/*
 * Puts a selection overlay on each wanted display, shares one keyboard grab among them, and turns
 * their outcome into a delegate call. Selecting, cancelling and losing the last display all empty
 * the overlay list and release the grab before the delegate hears of it, so a selection started
 * from that callback begins afresh. An empty list is what marks that no selection is running.
 */
#include "Common/ZRCaptureRegion/ZRCaptureRegionController.h"

#include "Common/ZRCaptureRegion/ZRRegionSelectionGeometry.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionWindow.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XKeyboardGrab.h"
#include "Platform/X11/XQtWindow.h"

ZRCaptureRegionController::ZRCaptureRegionController(ZRCaptureRegionControllerDelegate* delegate)
    : m_delegate(delegate)
{
    m_screenObserver = ZRNotificationCenter::defaultCenter().addObserver(
        ZRApplicationDidChangeScreenParametersNotification, nullptr,
        [this](const ZRNotification&) { screenParametersDidChange(); });
}

ZRCaptureRegionController::~ZRCaptureRegionController()
{
    ZRNotificationCenter::defaultCenter().removeObserver(m_screenObserver);
    m_keyboardGrab.reset();
    // Deleted at once rather than later, since their views hold this object as delegate; the grab
    // made on one of them has gone before.
    for (const auto& window : m_shadyWindows)
        delete window.data();
}

void ZRCaptureRegionController::selectDisplayAndCaptureRegion()
{
    // The delegate hides the frame first, so that the still images taken for a desktop
    // without a compositor show the desktop and not the frame.
    if (m_delegate)
        m_delegate->captureRegionWillSelected(this);
    // The hide done by the delegate must reach the X server before the overlays take their still
    // images.
    XQtWindow::syncQtConnection();
    for (const Screen& screen : Screen::screens()) {
        if (m_displayFilter && screen.displayId() != *m_displayFilter)
            continue;
        auto* window = new ZRRegionSelectionWindow(screen.frame(), screen.displayId());
        window->contentView()->setDelegate(this);
        window->makeKeyAndOrderFront();
        m_shadyWindows.emplace_back(window);
    }
    // The grab sits on the first overlay only, and keyPressed hands its keys to the rest.
    if (!m_keyboardGrab && !m_shadyWindows.empty())
        m_keyboardGrab = std::make_unique<XKeyboardGrab>(m_shadyWindows.front().data(),
                                                         [this](const XKeyEventInfo& key) { keyPressed(key); });
}

void ZRCaptureRegionController::keyPressed(const XKeyEventInfo& key)
{
    // Every overlay hears the key; the first that acts ends the selection for all.
    const auto windows = m_shadyWindows;
    // Runs over a copy, because a key that ends the selection clears m_shadyWindows mid-loop. With
    // three overlays and the first acting on Escape, the list is then empty and the other two are
    // skipped.
    for (const auto& window : windows)
        if (window && !m_shadyWindows.empty())
            window->contentView()->keyDown(key);
}

void ZRCaptureRegionController::closeShadyWindows()
{
    m_keyboardGrab.reset();
    for (const auto& window : m_shadyWindows) {
        if (!window)
            continue;
        window->contentView()->finish();
        window->hide();
        window->deleteLater();
    }
    m_shadyWindows.clear();
}

void ZRCaptureRegionController::regionSelectionViewDidSelected(ZRRegionSelectionView* view, const QRectF& rect)
{
    // Read before the overlays are closed, while the view is certain to be there.
    const quint32 displayId = view->displayId();
    // 1.
    closeShadyWindows();
    // 2.-3. The reporting overlay's own display: the rectangle is in its coordinates.
    const auto screen = Screen::screen(displayId);
    const auto main = Screen::mainScreen();
    if (!screen || !main)
        return;
    const QRectF globalRect = ZRRegionSelectionGeometry::globalRect(rect, screen->frame(), main->frame().height());
    // 4.
    const QRectF captureRect = ZRRegionSelectionGeometry::captureRect(rect);
    // 5.
    if (!m_delegate)
        return;
    // An area of no width or height, say 300 by 0, ends as a cancel, so captureRegionDidSelected
    // does not carry an empty rectangle.
    if (captureRect.width() == 0 || captureRect.height() == 0)
        m_delegate->captureRegionDidCanceled(this);
    else
        m_delegate->captureRegionDidSelected(this, displayId, globalRect, captureRect);
}

void ZRCaptureRegionController::regionSelectionViewDidCancel(ZRRegionSelectionView*)
{
    closeShadyWindows();
    if (m_delegate)
        m_delegate->captureRegionDidCanceled(this);
}

void ZRCaptureRegionController::screenParametersDidChange()
{
    if (m_shadyWindows.empty())
        return;
    bool closedAny = false;
    for (auto it = m_shadyWindows.begin(); it != m_shadyWindows.end();) {
        ZRRegionSelectionWindow* window = it->data();
        // Overlays stay while their display exists; a display added during the selection gets
        // none.
        if (window && Screen::screen(window->displayId())) {
            ++it;
            continue;
        }
        if (window) {
            window->contentView()->finish();
            window->hide();
            window->deleteLater();
        }
        it = m_shadyWindows.erase(it);
        closedAny = true;
    }
    // With two overlays, losing one display leaves one and renews the grab below; losing both ends
    // the selection as a cancel.
    if (closedAny && m_shadyWindows.empty()) {
        m_keyboardGrab.reset();
        if (m_delegate)
            m_delegate->captureRegionDidCanceled(this);
    } else if (closedAny && m_keyboardGrab) {
        // The grab may have been on the overlay that went; the old one goes first, since
        // releasing it releases every grab of this client.
        m_keyboardGrab.reset();
        m_keyboardGrab = std::make_unique<XKeyboardGrab>(m_shadyWindows.front().data(),
                                                         [this](const XKeyEventInfo& key) { keyPressed(key); });
    }
}
