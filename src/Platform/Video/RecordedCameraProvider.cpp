#include "Platform/Video/RecordedCameraProvider.h"

RecordedCameraProvider::RecordedCameraProvider(QString uniqueID, QString name, QSize size, QStringList files, int fps)
    : m_uniqueID(std::move(uniqueID)), m_name(std::move(name)), m_size(size), m_files(std::move(files)), m_fps(fps)
{
}

QList<CaptureDevice> RecordedCameraProvider::cameras() { return {}; }
std::unique_ptr<CameraStream> RecordedCameraProvider::openStream(const CaptureDevice&, const QSize&, QString*) { return nullptr; }
QList<QSize> RecordedCameraProvider::frameSizes(const CaptureDevice&) { return {m_size}; }
