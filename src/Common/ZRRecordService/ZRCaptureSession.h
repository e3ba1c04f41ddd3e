#pragma once
// The capture session of a record service: the platform session plus a log of its start and
// stop and an optional callback for its life-cycle notifications. Made, configured and
// destroyed on the main thread; the callback runs on the main thread.
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <QList>
#include <functional>

class ZRCaptureSession : public CaptureSession {
public:
    using NotificationBlock = std::function<void(const ZRNotification& notification)>;

    ZRCaptureSession();
    ~ZRCaptureSession() override;

    NotificationBlock notificationBlock() const { return m_notificationBlock; }
    void setNotificationBlock(NotificationBlock block) { m_notificationBlock = std::move(block); }
    QList<ZRNotificationCenter::Token> captureObserverArray() const { return m_captureObserverArray; }

private:
    void callNotificationBlock(const ZRNotification& notification);

    NotificationBlock m_notificationBlock;
    QList<ZRNotificationCenter::Token> m_captureObserverArray;
};
