/*
 * Feeds the microphone blocks or camera pictures of one device to a capture sink. The factory
 * checks that the device is present, and startCapture then takes one of two paths by media type. A
 * microphone gets its own stream plus a thread that sleeps until the stream's error callback
 * clears m_delivering, then closes the dead stream and opens a new one. A camera is a subscription
 * to a shared stream whose callbacks look up m_cameraSink on each call, so it can be opened before
 * anyone listens. stopCapture ends both paths and also runs from the destructor.
 */
#include "Platform/Capture/CaptureDeviceInput.h"

#include "Platform/Audio/MicrophoneStream.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/Video/CameraProvider.h"

#include <pthread.h>

#include <chrono>

CaptureDeviceInput::CaptureDeviceInput(CaptureDevice device)
    : m_device(std::move(device))
{
}

CaptureDeviceInput::~CaptureDeviceInput()
{
    stopCapture();
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(const CaptureDevice& device, QString* error)
{
    const bool audio = device.mediaType() == CaptureMediaType::Audio;
    bool present = false;
    if (audio) {
        const auto source = PulseConnection::shared().source(device.uniqueID());
        // A monitor source is refused with the same error as an absent one.
        present = source && !source->isMonitor;
    } else {
        present = CameraProvider::providerForCamera(device.uniqueID()) != nullptr;
    }
    if (!present) {
        if (error)
            *error = (audio ? QStringLiteral("no microphone named \"%1\"") : QStringLiteral("no camera named \"%1\""))
                         .arg(device.uniqueID());
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device));
}

bool CaptureDeviceInput::startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error)
{
    if (m_device.mediaType() == CaptureMediaType::Audio) {
        // Joins the reopener of an earlier start: assigning to a std::thread that is still
        // joinable would terminate the process.
        stopCapture();
        // Sink and rate are kept as members because openMicrophone reads them again on each
        // reopening, from the reopener's thread.
        m_sink = sink;
        m_audioSampleRate = configuration.audioSampleRate;
        if (!openMicrophone(error))
            return false;
        // Brings the microphone back after its source or the sound server went away.
        m_reopening = true;
        m_reopener = std::thread([this] { reopenMicrophoneWhenGone(); });
        return true;
    }
    // A camera opened ahead (openCamera) delivers from here on.
    m_cameraSink = sink;
    // The sink is set before the camera opens, so a picture that arrives during the opening is
    // already passed on. A camera opened ahead keeps the size it was opened with; the preset is
    // not read again.
    if (!m_camera && !openCamera(configuration.sessionPreset, error)) {
        m_cameraSink = nullptr;
        return false;
    }
    return true;
}

bool CaptureDeviceInput::openCamera(const QString& sessionPreset, QString* error)
{
    if (m_device.mediaType() != CaptureMediaType::Video)
        return false;
    if (m_camera)
        return true;
    const auto provider = CameraProvider::providerForCamera(m_device.uniqueID());
    if (!provider) {
        if (error)
            *error = QStringLiteral("no camera named \"%1\"").arg(m_device.uniqueID());
        return false;
    }
    // The high preset, or a size the camera does not offer, keeps its active format.
    QSize size = captureSessionPresetSize(sessionPreset);
    if (!size.isEmpty() && !provider->frameSizes(m_device).contains(size))
        size = QSize();
    auto onFrame = [this](std::shared_ptr<const VideoFrame> frame, qint64 captureTimeNs) {
        // Loaded once per picture, so the pointer tested is the pointer used even if stopCapture
        // clears the member in between. Pictures that come before startCapture find null and are
        // dropped.
        if (CaptureInputSink* sink = m_cameraSink.load())
            sink->inputDidOutputSample(this, SampleBuffer::makeVideo(std::move(frame), {MediaTime::invalid(),
                                                                                         MediaTime::fromNanoseconds(captureTimeNs),
                                                                                         MediaTime::invalid()}));
    };
    auto onError = [this](const QString& message, bool disconnected) {
        CaptureInputSink* sink = m_cameraSink.load();
        if (!sink)
            return;
        if (disconnected)
            sink->inputDeviceWasDisconnected(this);
        sink->inputDidFail(this, message);
    };
    // Until it captures, an input opened ahead takes no picture, but its first one must be whole.
    auto need = [this]() -> CapturePictureNeed {
        CaptureInputSink* sink = m_cameraSink.load();
        return sink ? sink->pictureNeed(this) : CapturePictureNeed{true, QSize(), false};
    };
    m_camera = CameraStreamHub::subscribe(m_device, size, onFrame, onError, error, need);
    return m_camera != nullptr;
}

bool CaptureDeviceInput::openMicrophone(QString* error)
{
    CaptureInputSink* sink = m_sink;
    auto stream = std::make_unique<MicrophoneStream>(m_device.uniqueID(), m_audioSampleRate);
    auto onBlock = [this, sink](float* samples, int frameCount, int sampleRate, int64_t ptsNs) {
        auto payload = std::make_shared<AudioPayload>();
        payload->sampleRate = sampleRate;
        payload->channels = MicrophoneStream::kChannels;
        payload->frameCount = frameCount;
        // The samples are copied, interleaved, into the payload. With two channels, a block of 960
        // frames at 48000 Hz becomes 1920 floats and a duration of 960/48000 s = 20 ms.
        payload->samples.assign(samples, samples + size_t(frameCount) * MicrophoneStream::kChannels);
        sink->inputDidOutputSample(this, SampleBuffer::makeAudio(payload, {MediaTime::make(frameCount, sampleRate),
                                                                           MediaTime::fromNanoseconds(ptsNs),
                                                                           MediaTime::invalid()}));
    };
    // On the PulseAudio loop's thread: the stream is reopened from the reopener's thread.
    auto onError = [this, sink](const QString& message, bool disconnected) {
        {
            // Changed under the mutex so that the reopener cannot miss the wake between testing
            // its condition and falling asleep. The lock is let go before the sink is called.
            std::lock_guard lock(m_reopenMutex);
            m_delivering = false;
        }
        m_reopenWake.notify_all();
        if (disconnected)
            sink->inputDeviceWasDisconnected(this);
        sink->inputDidFail(this, message);
    };
    // Started without holding m_reopenMutex, because onError takes that same non-recursive mutex.
    if (!stream->start(onBlock, onError, error))
        return false;
    m_deliveryIntervalNs = stream->fragmentNs();
    std::lock_guard lock(m_reopenMutex);
    m_microphone = std::move(stream);
    m_delivering = true;
    return true;
}

// Runs on m_reopener until stopCapture clears m_reopening. The mutex is held while the flags and
// m_microphone are looked at, and released around closing and opening a stream.
void CaptureDeviceInput::reopenMicrophoneWhenGone()
{
    pthread_setname_np(pthread_self(), "zr.mic.reopen");
    std::unique_lock lock(m_reopenMutex);
    bool announced = false;
    while (m_reopening) {
        m_reopenWake.wait_for(lock, std::chrono::milliseconds(500), [this] { return !m_reopening || !m_delivering; });
        // A wait that merely timed out comes through here and goes back to sleep; a stop leaves
        // through the loop condition.
        if (!m_reopening || m_delivering)
            continue;
        // Gone: try again twice a second until it is back or the capture stops.
        std::unique_ptr<MicrophoneStream> dead = std::move(m_microphone);
        // Both the callback of the dying stream and openMicrophone lock this mutex, so holding it
        // here could deadlock. From the second attempt on there is no old stream left, hence the
        // null check.
        lock.unlock();
        if (dead)
            dead->stop();
        dead.reset();
        if (!announced)
            zrLog("%s the microphone \"%s\" is gone: silence until it comes back", "reopenMicrophone",
                  qPrintable(m_device.uniqueID()));
        announced = true;
        QString error;
        // The source is looked up first, so no stream is opened while it is missing. The error
        // text is dropped, as the outage has been logged once already.
        const bool back = PulseConnection::shared().source(m_device.uniqueID()).has_value() && openMicrophone(&error);
        lock.lock();
        if (back) {
            zrLog("%s the microphone \"%s\" is back", "reopenMicrophone", qPrintable(m_device.uniqueID()));
            announced = false;
        } else if (m_reopening) {
            // Waits only for the stop: m_delivering is still false here, so testing it too would
            // end the wait at once and turn the retries into a busy loop.
            m_reopenWake.wait_for(lock, std::chrono::milliseconds(500), [this] { return !m_reopening; });
        }
    }
}

void CaptureDeviceInput::stopCapture()
{
    {
        std::lock_guard lock(m_reopenMutex);
        m_reopening = false;
    }
    m_reopenWake.notify_all();
    // After the join no other thread replaces m_microphone, so the lines below can use it without
    // the lock. The reopener must therefore never call stopCapture itself, as it would be joining
    // its own thread.
    if (m_reopener.joinable())
        m_reopener.join();
    m_delivering = false;
    if (m_microphone)
        m_microphone->stop();
    m_microphone.reset();
    // Once the subscription is gone no picture reaches the sink.
    m_cameraSink = nullptr;
    m_camera.reset();
}
