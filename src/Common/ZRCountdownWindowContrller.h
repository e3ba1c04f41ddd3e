#pragma once
// Runs the 3-2-1 before a screen recording: a full-screen ZRCountdownWindow on one display,
// a number a second with the countdown sound (when the sound setting is on), the ring
// turning, then countdownDidFinished; Escape ends it at once with countdownDidCancel.
// Main thread. The recording controller owns it and is its delegate (not owned); the
// delegate may destroy the controller from either callback.
#include "Common/ZRControllerWindows.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QTimer;
class Screen;
class SoundPlayer;
class ZRCountdownWindow;
struct XKeyEventInfo;

class ZRCountdownWindowContrller : public QObject, public ZRCountdownInterface {
    Q_OBJECT
public:
    ZRCountdownWindowContrller(quint32 displayId, ZRCountdownWindowContrllerDelegate* delegate);
    ~ZRCountdownWindowContrller() override;

    quint32 displayId() const { return m_displayId; }
    ZRCountdownWindowContrllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRCountdownWindowContrllerDelegate* delegate) { m_delegate = delegate; }
    qint64 tickCount() const { return m_tickCount; }
    ZRCountdownWindow* window() const { return m_window.get(); }
    std::optional<Screen> currentScreen() const;

    // ZRCountdownInterface: showing loads the window and starts the count.
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    QRectF frame() const override;

    // The tick of the one-second timer.
    Q_INVOKABLE void countdownTimer();
    Q_INVOKABLE void startRotateAnimation();
    // Escape (X keysym) cancels; every other key does nothing.
    void keyDown(const XKeyEventInfo& key);

private:
    void windowDidLoad();
    void playSoundIfEnabled();
    void stopTimer();
    void screensDidChange();

    quint32 m_displayId;
    ZRCountdownWindowContrllerDelegate* m_delegate;
    std::unique_ptr<ZRCountdownWindow> m_window;
    std::unique_ptr<SoundPlayer> m_countdownSound; // loaded on first use
    QPointer<QTimer> m_countdownTimer;             // not a child: it may be ticking while we go
    qint64 m_tickCount = 2;
    bool m_loaded = false;
    bool m_finished = false;
    quint64 m_screensObserver = 0;
    bool m_hadScreen = false;
};
