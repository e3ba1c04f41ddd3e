#include "Zarkon.h"

#include "Platform/Foundation/Log.h"

#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRRecordController.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/X11/XKeyEventInfo.h"
#include "Platform/X11/XKeyboardGrab.h"
#include "Platform/X11/XWindowLevels.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <memory>
#include <mutex>

extern "C" {
const unsigned char ZarkonVersionString[] = "@(#)PROGRAM:Zarkon  PROJECT:Quillmark-1\n";
const double ZarkonVersionNumber = 1.0;
}

namespace {
ZRTerminateCallback g_terminate_callback = nullptr;
void* g_context = nullptr;

QString formatWithAppName(const QString& key, const QString& appName)
{
    QString text = HostResources::localizedString(key);
    return text.replace(QStringLiteral("%@"), appName);
}

void callTerminateCallback()
{
    if (g_terminate_callback)
        g_terminate_callback(0, g_context);
}

// A key taken by the dialog's keyboard grab, handed to the dialog as the toolkit would.
void sendKeyTo(QWidget* dialog, const XKeyEventInfo& key)
{
    if (key.qtKey == Qt::Key_unknown)
        return;
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != dialog)
        target = dialog;
    QKeyEvent event(key.pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, key.modifiers, key.text);
    QApplication::sendEvent(target, &event);
}
} // namespace

int launch(ZRTerminateCallback callback, void* context)
{
    g_terminate_callback = callback;
    g_context = context;
    return 1;
}

int finish(void)
{
    return ZKLauncher::sharedLauncher()->finish();
}

void ZKLauncherLaunchShared(void)
{
    ZKLauncher::sharedLauncher()->launch();
}

void ZarkonStopRecordingThen(void (*done)(void*), void* context)
{
    ZRRecordController* controller = ZKLauncher::sharedLauncher()->recordController();
    const qint64 state = controller->recordingState();
    if (state != ZRRecordingStateRecording && state != ZRRecordingStatePaused) {
        dispatchMain([done, context] { done(context); });
        return;
    }
    controller->stopRecording([done, context](bool, const std::optional<QString>&) { done(context); });
}

void ZarkonPostNotification(const char* name)
{
    ZRNotificationCenter::defaultCenter().post(QString::fromUtf8(name));
}

int ZarkonPerformAction(const char* name)
{
    const QByteArray action(name ? name : "");
    static const QHash<QByteArray, qint64> hotKeyActions = {
        {"new-recording", ZRHotKeyTypeStartRecord},
        {"stop-recording", ZRHotKeyTypeStopRecord},
        {"pause-resume", ZRHotKeyTypePauseOrResumeRecord},
        {"screenshot", ZRHotKeyTypeCaptureScreen},
    };
    const bool known = action == "show-panel" || action == "select-region" || hotKeyActions.contains(action);
    if (!known)
        return 0;
    ZKLauncher* launcher = ZKLauncher::sharedLauncher();
    ZRRecordController* controller = launcher->recordController();
    if (!controller->isLaunched())
        launcher->launch();
    if (action == "show-panel") {
        controller->floatingPanelController()->showWindow();
    } else if (action == "select-region") {
        // A region is picked for the next recording, not in the middle of one.
        if (controller->recordingState() == ZRRecordingStateStopped && !controller->isSelectingCaptureRegion())
            controller->selectCaptureRegion();
    } else {
        controller->performHotKeyAction(hotKeyActions.value(action));
    }
    return 1;
}

long ZarkonRecordingState(void)
{
    return static_cast<long>(ZKLauncher::sharedLauncher()->recordController()->recordingState());
}

void ZarkonLogToFile(void)
{
    zr::logToFile(zr::defaultLogFilePath(), true, false);
}

ZKLauncher* ZKLauncher::sharedLauncher()
{
    static ZKLauncher* shared = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { shared = new ZKLauncher; }); // never destroyed
    return shared;
}

ZKLauncher::ZKLauncher()
{
    // Real windows when a person runs the application; stand-ins for the command line.
    ZRDesktopWindowFactory::installIfAvailable();
    m_recordController = ZRRecordController::sharedRecordController();
    m_observersArray.push_back(ZRNotificationCenter::defaultCenter().addObserver(
        ZRFinishRecordingNotification, nullptr, [this](const ZRNotification&) { finishRecordingNotification(); }));
}

ZRTerminateCallback ZKLauncher::terminateCallback() { return g_terminate_callback; }
void* ZKLauncher::terminateContext() { return g_context; }

void ZKLauncher::launch()
{
    m_recordController->launch();
}

void ZKLauncher::finishRecordingNotification()
{
    m_finishingForHost = true;
    finish();
    m_finishingForHost = false;
    // A host may exit as soon as it is called back, so after a confirmed quit the
    // callback waits for the recording's file to be finished; otherwise it runs on
    // the next turn of the main loop.
    if (m_callbackAfterStop)
        return;
    dispatchMainAfter(0, callTerminateCallback);
}

int ZKLauncher::finish()
{
    const qint64 state = m_recordController ? m_recordController->recordingState() : ZRRecordingStateStopped;
    if (!m_recordController || state == ZRRecordingStateStopped) {
        if (m_recordController)
            m_recordController->finish();
        return 0;
    }

    const QString appName = HostResources::applicationDisplayName();
    QMessageBox alert;
    alert.setIcon(QMessageBox::Critical);
    alert.setWindowTitle(appName);
    alert.setText(formatWithAppName(QStringLiteral("IDS_QUIT_APP_WARNING"), appName));
    alert.setInformativeText(formatWithAppName(QStringLiteral("IDS_QUIT_APP_WARNING_INFO"), appName));
    QPushButton* ok = alert.addButton(HostResources::localizedString(QStringLiteral("IDS_OK")), QMessageBox::AcceptRole);
    alert.addButton(HostResources::localizedString(QStringLiteral("IDS_CANCEL")), QMessageBox::RejectRole);
    alert.setDefaultButton(ok);
    // Over the drawing window (which takes the pointer over the region), the webcam window
    // and the frame; and while the drawing window holds the keyboard, the warning takes the
    // keys from it until it is answered.
    XWindowLevels::setLevel(&alert, ZRWindowLevel::QuitWarning);
    std::unique_ptr<XKeyboardGrab> keys;
    if (XKeyboardGrab::isHeld())
        keys = std::make_unique<XKeyboardGrab>(&alert, [&alert](const XKeyEventInfo& key) { sendKeyTo(&alert, key); });
    alert.exec();
    keys.reset();

    if (alert.clickedButton() == ok) {
        const bool callBackWhenStopped = m_finishingForHost;
        m_callbackAfterStop = callBackWhenStopped;
        m_recordController->stopRecording([this, callBackWhenStopped](bool, const std::optional<QString>&) {
            m_recordController->finish();
            if (callBackWhenStopped) {
                m_callbackAfterStop = false;
                dispatchMainAfter(0, callTerminateCallback);
            }
        });
    }
    return 0;
}
