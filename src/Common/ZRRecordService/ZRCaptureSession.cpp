/*
 * Forwards capture notifications from the default notification center to one block held by the
 * session. The constructor subscribes to this session's start, stop and runtime error events and
 * to device disconnections, each handler passes its notification to callNotificationBlock, and the
 * destructor unsubscribes using the tokens kept in m_captureObserverArray.
 */
#include "Common/ZRRecordService/ZRCaptureSession.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"

ZRCaptureSession::ZRCaptureSession()
{
    auto& center = ZRNotificationCenter::defaultCenter();
    // The platform session posts with itself as the sender.
    const void* session = static_cast<const CaptureSession*>(this);
    // The sender filter compares addresses, so the pointer is converted to the CaptureSession base
    // first; a base subobject can sit at a different address than the derived object.
    m_captureObserverArray << center.addObserver(ZRCaptureSessionDidStartRunningNotification, session,
                                                 [this](const ZRNotification& notification) {
                                                     zrLog("did start running");
                                                     callNotificationBlock(notification);
                                                 });
    m_captureObserverArray << center.addObserver(ZRCaptureSessionDidStopRunningNotification, session,
                                                 [this](const ZRNotification& notification) {
                                                     zrLog("did stop running");
                                                     callNotificationBlock(notification);
                                                 });
    m_captureObserverArray << center.addObserver(ZRCaptureSessionRuntimeErrorNotification, session,
                                                 [this](const ZRNotification& notification) {
                                                     callNotificationBlock(notification);
                                                 });
    // Any device: a disconnected camera or microphone concerns every live session.
    m_captureObserverArray << center.addObserver(ZRCaptureDeviceWasDisconnectedNotification, nullptr,
                                                 [this](const ZRNotification& notification) {
                                                     callNotificationBlock(notification);
                                                 });
}

ZRCaptureSession::~ZRCaptureSession()
{
    // The handlers capture a raw this, so their registrations must not outlive the session.
    auto& center = ZRNotificationCenter::defaultCenter();
    // Removal goes by token, which covers the disconnect observer too, although it was registered
    // without a sender.
    for (ZRNotificationCenter::Token token : m_captureObserverArray)
        center.removeObserver(token);
    m_captureObserverArray.clear();
}

void ZRCaptureSession::callNotificationBlock(const ZRNotification& notification)
{
    // A notification that arrives while no block is set is dropped, not queued for a later one.
    if (m_notificationBlock)
        m_notificationBlock(notification);
}
