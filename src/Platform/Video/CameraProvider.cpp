#include "Platform/Video/CameraProvider.h"

#include "Platform/Video/V4L2CameraProvider.h"

#include <mutex>

namespace {
std::mutex g_mutex;
QList<std::shared_ptr<CameraProvider>> g_registered;

std::shared_ptr<CameraProvider> v4l2Provider()
{
    static const auto provider = std::make_shared<V4L2CameraProvider>();
    return provider;
}
} // namespace

QString CameraProvider::inUseError(const QString& cameraName)
{
    return QStringLiteral("the camera \"%1\" is in use by another program").arg(cameraName);
}

void CameraProvider::registerProvider(const std::shared_ptr<CameraProvider>& provider)
{
    if (!provider)
        return;
    std::lock_guard lock(g_mutex);
    if (!g_registered.contains(provider))
        g_registered.append(provider);
}

void CameraProvider::unregisterProvider(const std::shared_ptr<CameraProvider>& provider)
{
    std::lock_guard lock(g_mutex);
    g_registered.removeAll(provider);
}

QList<std::shared_ptr<CameraProvider>> CameraProvider::providers()
{
    std::lock_guard lock(g_mutex);
    QList<std::shared_ptr<CameraProvider>> list = g_registered;
    list.append(v4l2Provider());
    return list;
}

std::shared_ptr<CameraProvider> CameraProvider::providerForCamera(const QString& uniqueID)
{
    for (const auto& provider : providers()) {
        for (const auto& camera : provider->cameras()) {
            if (camera.uniqueID() == uniqueID)
                return provider;
        }
    }
    return nullptr;
}
