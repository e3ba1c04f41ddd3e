#pragma once
// One open stream per camera in this process, shared by every capture of it: the webcam
// window's preview and a recording of the same camera read the one device (a V4L2 camera
// streams to one opener only). A camera that stops delivering without an error is stood in
// for: after kStallNs without a picture its last picture is handed on at its own rate until
// pictures come again, with one log line each way; a subscriber that needs the full size gets
// it at the full size even when it was decoded reduced (decoded again whole where the stream
// kept it, else scaled up; once, on the watch thread).
// Threads: subscribe, and destroying a Subscription, on any thread but never from inside a
// handler. Handlers run on the camera's thread or the hub's stand-in thread ("zr.camera.watch"),
// one call at a time per camera; once a Subscription is destroyed its handlers are not called
// again. The last Subscription of a camera closes it (the device is free for others at once).
// Pictures are decoded only as large as the subscribers need them, and not at all when none
// would take one (see CapturePictureNeed); a subscriber that needs the full size gets no
// reduced picture, from its first one on.
#include "Platform/Capture/CapturePictureNeed.h"
#include "Platform/Video/CameraProvider.h"

#include <QSize>
#include <memory>

class CameraStreamHub {
public:
    // How long a camera may go without a picture before its last one stands in (ns).
    static constexpr int64_t kStallNs = 1'000'000'000;
    static constexpr int kMaxReduction = 3;

    // What a subscriber needs of the next picture; asked on the camera's thread before each
    // one is decoded (briefly: no locks of its own that a handler call could be waiting on).
    using NeedHandler = std::function<CapturePictureNeed()>;

    class Subscription {
    public:
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

    private:
        friend class CameraStreamHub;
        Subscription() = default;
        struct State;
        std::shared_ptr<State> m_state;
    };

    // Pictures of `camera` from now on: joins the stream this process has open, or opens one
    // at `size` (empty = the camera's active format; a joiner gets the open stream's size).
    // Null with *error when the camera cannot be opened (not there, busy, undecodable format).
    // need: null for every picture at full size.
    static std::unique_ptr<Subscription> subscribe(const CaptureDevice& camera, const QSize& size,
                                                   CameraStream::FrameHandler onFrame, CameraStream::ErrorHandler onError,
                                                   QString* error, NeedHandler need = {});
    // The largest reduction (a picture 1/2^n across and down, n <= kMaxReduction) that still
    // gives `need` a picture at least its minimum size; 0 when it needs the full size.
    static int reductionFor(QSize fullSize, const CapturePictureNeed& need);
    // Whether this process has the camera open now (and it has not failed).
    static bool isOpen(const QString& uniqueID);
};
