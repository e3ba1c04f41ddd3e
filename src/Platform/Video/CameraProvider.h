#pragma once
// Where cameras come from. The V4L2 provider is always there; tests (and anything else that
// has pictures to offer) register their own providers, whose cameras are listed first.
// The registry may be used from any thread; providers must be callable from any thread.
#include "Platform/Capture/CaptureDevice.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct VideoFrame;

// One open camera. start/stop on the main thread; frames arrive on the stream's own thread
// until stop() returns. Owned by the camera input.
class CameraStream {
public:
    // frame: one decoded picture; captureTimeNs: CLOCK_MONOTONIC at capture.
    using FrameHandler = std::function<void(std::shared_ptr<const VideoFrame> frame, qint64 captureTimeNs)>;
    // The camera stopped delivering (unplugged when `disconnected`).
    using ErrorHandler = std::function<void(const QString& error, bool disconnected)>;

    // How the next picture is to be decoded: not at all (nobody would use it), or at
    // 1/2^reduction of the camera's size across and down (0 = full size, at most 3).
    struct Decoding {
        bool skip = false;
        int reduction = 0;
    };
    // fullSize: the camera's picture size in pixels.
    using DecodingHandler = std::function<Decoding(QSize fullSize)>;

    virtual ~CameraStream() = default;
    virtual bool start(FrameHandler onFrame, ErrorHandler onError, QString* error) = 0;
    virtual void stop() = 0;
    // Before start. A stream that decodes its pictures asks this before each one, on its own
    // thread, and delivers that picture (or, told to skip it, nothing) before asking again.
    // Streams that do not decode ignore it and deliver every picture at full size.
    virtual void setDecodingHandler(DecodingHandler decoding) { (void)decoding; }
    // The last picture delivered, decoded again at the full size, when it was delivered
    // reduced: what stands in for a camera that hangs while only a small preview watched it,
    // for someone who needs whole pictures. Null when nothing is kept. Any thread but the
    // stream's own, until stop() returns.
    virtual std::shared_ptr<const VideoFrame> lastPictureWhole() { return nullptr; }
};

class CameraProvider {
public:
    virtual ~CameraProvider() = default;
    // The cameras present now (media type Video).
    virtual QList<CaptureDevice> cameras() = 0;
    // A stream of `camera`, one of this provider's, at `size` (empty = its active format).
    // Null with *error when it cannot be opened.
    virtual std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) = 0;
    // Frame sizes the camera offers (for session presets); empty when unknown.
    virtual QList<QSize> frameSizes(const CaptureDevice& camera) { (void)camera; return {}; }
    // Whether another program holds the camera, so that opening it now would fail. Cheap, and
    // never disturbs whoever streams from it. Cameras this process has open are not asked
    // (CaptureDevice::isInUseByAnotherApplication answers for them).
    virtual bool isBusy(const CaptureDevice& camera) { (void)camera; return false; }

    // The one error text for a camera that another program holds.
    static QString inUseError(const QString& cameraName);

    static void registerProvider(const std::shared_ptr<CameraProvider>& provider);
    static void unregisterProvider(const std::shared_ptr<CameraProvider>& provider);
    // Registered providers first, then the V4L2 provider.
    static QList<std::shared_ptr<CameraProvider>> providers();
    // The provider that lists a camera with that unique id, or null.
    static std::shared_ptr<CameraProvider> providerForCamera(const QString& uniqueID);
};
