/*
 * Turns the loss of a microphone or camera into a notification. PulseAudio reports removed sources
 * by itself, while cameras are found missing by comparing the list before and after a change in
 * /dev. Both ways end in postDisconnected.
 */
#include "Platform/Capture/CaptureDeviceMonitor.h"

#include "Platform/Audio/PulseConnection.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/Video/V4L2CameraProvider.h"

#include <QDir>
#include <QFileSystemWatcher>

namespace {

void postDisconnected(const QString& uniqueID, const QString& name, const char* mediaType)
{
    zrLog("%s  device=%s", __func__, qPrintable(uniqueID));
    ZRNotificationCenter::defaultCenter().post(ZRCaptureDeviceWasDisconnectedNotification, nullptr,
                                               QVariantMap{{QStringLiteral("uniqueID"), uniqueID},
                                                           {QStringLiteral("localizedName"), name},
                                                           {QStringLiteral("mediaType"), QString::fromLatin1(mediaType)}});
}

// Cameras come and go as /dev nodes; each change of /dev re-reads the list.
class CameraWatch {
public:
    CameraWatch()
    {
        m_cameras = m_provider.cameras();
        if (QDir(QStringLiteral("/dev")).exists()) {
            m_watcher.addPath(QStringLiteral("/dev"));
            QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, [this] { rescan(); });
        }
    }

private:
    // Compares by uniqueID. With A and B known and B and C found now, A is announced as gone,
    // while C is only remembered, so that its later loss can be noticed.
    void rescan()
    {
        const QList<CaptureDevice> now = m_provider.cameras();
        for (const CaptureDevice& camera : m_cameras) {
            const bool stillThere = std::any_of(now.begin(), now.end(),
                                                [&](const CaptureDevice& c) { return c.uniqueID() == camera.uniqueID(); });
            if (!stillThere)
                postDisconnected(camera.uniqueID(), camera.localizedName(), "video");
        }
        m_cameras = now;
    }

    V4L2CameraProvider m_provider;
    QList<CaptureDevice> m_cameras;
    QFileSystemWatcher m_watcher;
};

} // namespace

void CaptureDeviceMonitor::start()
{
    static bool started = false;
    // A call from another thread leaves the flag unset, so a later call on the main thread still
    // starts the watching.
    if (started || !isMainThread())
        return;
    started = true;
    PulseConnection::shared().watchSourceRemovals([](const PulseSourceInfo& source) {
        if (source.isMonitor || source.name.endsWith(QStringLiteral(".monitor")))
            return;
        // The source is captured by value because the task may run after this callback, and its
        // reference, are gone.
        dispatchMain([source] { postDisconnected(source.name, source.description, "audio"); });
    });
    static CameraWatch* cameras = new CameraWatch(); // never destroyed: watches for the whole process
    (void)cameras;
}
