// The journey's camera, for the real `zarkon`: this module is preloaded into the program
// (LD_PRELOAD) and, before the program's main runs, registers a camera that plays the JPEG
// picture ZARKON_JOURNEY_CAMERA_PICTURE names, as a plugged-in camera would appear in the
// device lists. Without that variable it registers nothing.
#include "Platform/Video/RecordedCameraProvider.h"

#include <QImageReader>
#include <cstdlib>

namespace {
[[gnu::constructor]] void registerJourneyCamera()
{
    const char* picture = std::getenv("ZARKON_JOURNEY_CAMERA_PICTURE");
    if (!picture || !*picture)
        return;
    const QString file = QString::fromLocal8Bit(picture);
    const QSize size = QImageReader(file).size();
    if (!size.isValid())
        return;
    // Kept by the registry for the life of the process.
    CameraProvider::registerProvider(std::make_shared<RecordedCameraProvider>(
        QStringLiteral("zr-journey-camera"), QStringLiteral("Journey Camera"), size, QStringList{file}, 30));
}
} // namespace
