#include "Platform/Video/V4L2CameraProvider.h"

QList<CaptureDevice> V4L2CameraProvider::cameras() { return {}; }
std::unique_ptr<CameraStream> V4L2CameraProvider::openStream(const CaptureDevice&, const QSize&, QString*) { return nullptr; }
QList<QSize> V4L2CameraProvider::frameSizes(const CaptureDevice&) { return {}; }
