#pragma once
// A camera that plays recorded pictures in a loop at a fixed rate: for tests and demos where
// no camera is attached. Each picture is a file holding one MJPEG picture (".jpg", ".mjpeg")
// or one raw YUYV picture (".yuyv", the size given); any other suffix names the format the
// pictures come in (".h264": H264), which cannot be decoded, so the camera cannot be opened.
// Register it with CameraProvider::registerProvider to make the camera appear in device lists.
// Like a V4L2 camera it can be made exclusive (one opener at a time, in any process) and can
// hang (stop delivering without an error). Set these before the camera is opened.
#include "Platform/Video/CameraProvider.h"

#include <QStringList>
#include <atomic>
#include <memory>

class RecordedCameraProvider : public CameraProvider {
public:
    // uniqueID / name: how the camera is listed; size: the pictures' size (YUYV needs it);
    // files: the pictures in order; fps: pictures per second.
    RecordedCameraProvider(QString uniqueID, QString name, QSize size, QStringList files, int fps = 30);

    QList<CaptureDevice> cameras() override;
    std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) override;
    QList<QSize> frameSizes(const CaptureDevice& camera) override;
    bool isBusy(const CaptureDevice& camera) override;

    // The camera is held by whoever holds an exclusive flock(2) on `path` (made when missing);
    // its stream takes that lock and keeps it while open. Empty: any number of openers.
    void setLockFile(const QString& path) { m_lockFile = path; }
    // Each stream delivers this many pictures, then stays silent until stopped (-1: never).
    void setStallAfter(int pictures) { m_stallAfter = pictures; }
    // Each picture is decoded again as it is delivered, on the stream's thread, as a real
    // camera's are (benchmarks); otherwise once, when the stream opens.
    void setDecodeEachPicture(bool decodeEach) { m_decodeEach = decodeEach; }
    // Pictures this camera's streams have delivered since creation (decoded then, or taken
    // ready-decoded), not counting those skipped because nobody would take them. Any thread.
    int64_t decodedPictureCount() const { return m_decoded->load(); }

private:
    QString m_uniqueID;
    QString m_name;
    QSize m_size;
    QStringList m_files;
    int m_fps;
    QString m_lockFile;
    int m_stallAfter = -1;
    bool m_decodeEach = false;
    std::shared_ptr<std::atomic<int64_t>> m_decoded = std::make_shared<std::atomic<int64_t>>(0);
};
