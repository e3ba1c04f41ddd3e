/*
 * Passes samples from capture threads to a delegate on its serial queue, with a limit on how many
 * may wait. deliverSample counts a sample in and queues a task; the task counts it out and calls
 * the delegate. m_mutex guards the delegate, the queue and the drop state.
 */
#include "Platform/Capture/CaptureOutput.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SerialQueue.h"
#include "Platform/Media/SampleBuffer.h"

CaptureOutput::CaptureOutput(CaptureMediaType mediaType, int maxPending)
    : m_connection(mediaType)
    , m_maxPending(maxPending)
{
}

CaptureOutput::~CaptureOutput() = default;

void CaptureOutput::setSampleBufferDelegate(CaptureDataOutputDelegate* delegate, SerialQueue* queue)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
    m_queue = delegate ? queue : nullptr;
}

CaptureDataOutputDelegate* CaptureOutput::sampleBufferDelegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

SerialQueue* CaptureOutput::sampleBufferCallbackQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_queue;
}

CaptureConnection* CaptureOutput::connectionWithMediaType(CaptureMediaType type)
{
    return type == m_connection.mediaType() ? &m_connection : nullptr;
}

void CaptureOutput::deliverSample(std::shared_ptr<const SampleBuffer> sample)
{
    std::lock_guard lock(m_mutex);
    if (!m_delegate || !m_queue || !sample)
        return;
    if (m_pending->load() >= m_maxPending) {
        ++m_dropped;
        if (!m_dropping) {
            m_dropping = true;
            zrLog("%s  receiver queue \"%s\" holds %d samples: dropping until it catches up", __func__,
                  m_queue->name().c_str(), m_maxPending);
        }
        return;
    }
    m_dropping = false;
    m_pending->fetch_add(1);
    std::weak_ptr<CaptureOutput> weakSelf = weak_from_this();
    m_queue->async([weakSelf, pending = m_pending, sample = std::move(sample)] {
        // Counted out before the delegate runs, and even when the output is gone. The sample being
        // handled is thus not counted: with a limit of 1, one may be in work while another waits.
        pending->fetch_sub(1);
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Read again at delivery, so a delegate cleared or replaced after queuing takes effect.
        // The getter releases the mutex before the call, which lets the delegate use the output's
        // setters.
        if (CaptureDataOutputDelegate* delegate = self->sampleBufferDelegate())
            delegate->captureOutput(self.get(), sample, &self->m_connection);
    });
}
