#pragma once
// A camera that plays recorded pictures in a loop at a fixed rate: for tests and demos where
// no camera is attached. Each picture is a file holding one MJPEG picture (".jpg", ".mjpeg")
// or one raw YUYV picture (".yuyv", the size given). Register it with
// CameraProvider::registerProvider to make the camera appear in device lists.
#include "Platform/Video/CameraProvider.h"

#include <QStringList>

class RecordedCameraProvider : public CameraProvider {
public:
    // uniqueID / name: how the camera is listed; size: the pictures' size (YUYV needs it);
    // files: the pictures in order; fps: pictures per second.
    RecordedCameraProvider(QString uniqueID, QString name, QSize size, QStringList files, int fps = 30);

    QList<CaptureDevice> cameras() override;
    std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) override;
    QList<QSize> frameSizes(const CaptureDevice& camera) override;

private:
    QString m_uniqueID;
    QString m_name;
    QSize m_size;
    QStringList m_files;
    int m_fps;
};
