#pragma once
// Cameras on V4L2: /dev/video* nodes with the video-capture capability, MJPEG or YUYV,
// memory-mapped streaming, pictures decoded by CameraFrameDecoder. Unique id: the node's
// name under /dev/v4l/by-id, else "v4l2:" + bus info + ":" + node name.
#include "Platform/Video/CameraProvider.h"

class V4L2CameraProvider : public CameraProvider {
public:
    QList<CaptureDevice> cameras() override;
    std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) override;
    QList<QSize> frameSizes(const CaptureDevice& camera) override;
};
