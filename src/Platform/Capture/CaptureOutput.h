#pragma once
// Base of the data outputs: hands samples of one media type to a delegate on the delegate's
// serial queue. Owned by its maker (shared_ptr), referenced by at most one session.
// Bounded: at most maxPendingSamples() samples may wait on the delegate's queue; later ones
// are dropped, with one log line per run of drops. Setting the delegate (any thread) affects
// samples not yet delivered; the delegate must outlive a delivery already running.
#include "Platform/Capture/CaptureConnection.h"
#include "Platform/Capture/CaptureDataOutputDelegate.h"
#include "Platform/Capture/CapturePictureNeed.h"

#include <atomic>
#include <memory>
#include <mutex>

class SerialQueue;
class SampleBuffer;

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    virtual ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    CaptureMediaType mediaType() const { return m_connection.mediaType(); }
    void setSampleBufferDelegate(CaptureDataOutputDelegate* delegate, SerialQueue* queue);
    CaptureDataOutputDelegate* sampleBufferDelegate() const;
    SerialQueue* sampleBufferCallbackQueue() const;
    // The connection of that media type, or null for the other type. Never null for the
    // output's own type, also before the output joins a session.
    CaptureConnection* connectionWithMediaType(CaptureMediaType type);
    int maxPendingSamples() const { return m_maxPending; }

    // Session side, capture thread: queues one sample for the delegate (or drops it).
    void deliverSample(std::shared_ptr<const SampleBuffer> sample);
    // Samples dropped because the queue was full, since creation.
    quint64 droppedSampleCount() const { return m_dropped.load(); }
    // What the delegate needs of the next picture: by default every one, whole. Capture threads.
    virtual CapturePictureNeed pictureNeed() const { return {}; }

protected:
    CaptureOutput(CaptureMediaType mediaType, int maxPending);
    // Samples queued for the delegate and not yet handed to it.
    int pendingSampleCount() const { return m_pending->load(); }
    CaptureConnection m_connection;

private:
    friend class CaptureSession;
    const void* m_session = nullptr; // the session holding it, main thread
    const int m_maxPending;
    mutable std::mutex m_mutex;
    CaptureDataOutputDelegate* m_delegate = nullptr;
    SerialQueue* m_queue = nullptr;
    // Shared with queued tasks, which may run after the output is gone.
    std::shared_ptr<std::atomic<int>> m_pending = std::make_shared<std::atomic<int>>(0);
    std::atomic<quint64> m_dropped{0};
    bool m_dropping = false;
};
