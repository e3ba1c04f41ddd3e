#include "Platform/Video/CameraProvider.h"

void CameraProvider::registerProvider(const std::shared_ptr<CameraProvider>&) {}
void CameraProvider::unregisterProvider(const std::shared_ptr<CameraProvider>&) {}
QList<std::shared_ptr<CameraProvider>> CameraProvider::providers() { return {}; }
std::shared_ptr<CameraProvider> CameraProvider::providerForCamera(const QString&) { return nullptr; }
