#pragma once
// Cameras on V4L2: /dev/video* nodes with the video-capture capability, MJPEG or YUYV,
// memory-mapped streaming, pictures decoded by CameraFrameDecoder. Unique id: the node's
// name under /dev/v4l/by-id, else "v4l2:" + bus info + ":" + node name. A camera that
// another program streams from fails to open with CameraProvider::inUseError.
#include "Platform/Video/CameraProvider.h"

class V4L2CameraProvider : public CameraProvider {
public:
    QList<CaptureDevice> cameras() override;
    std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) override;
    QList<QSize> frameSizes(const CaptureDevice& camera) override;
    // Busy: the node refuses to open, or its buffer queue belongs to another opener (asking to
    // free no buffers is refused then, and changes nothing otherwise).
    bool isBusy(const CaptureDevice& camera) override;
};
