#include "Platform/Capture/CaptureDeviceInput.h"

#include "Platform/Audio/MicrophoneStream.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/Video/CameraProvider.h"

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
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device));
}

bool CaptureDeviceInput::startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error)
{
    stopCapture();
    auto onError = [this, sink](const QString& message, bool disconnected) {
        m_delivering = false;
        if (disconnected)
            sink->inputDeviceWasDisconnected(this);
        sink->inputDidFail(this, message);
    };
    if (m_device.mediaType() == CaptureMediaType::Audio) {
        auto stream = std::make_unique<MicrophoneStream>(m_device.uniqueID(), configuration.audioSampleRate);
        auto onBlock = [this, sink](float* samples, int frameCount, int sampleRate, int64_t ptsNs) {
            auto payload = std::make_shared<AudioPayload>();
            payload->sampleRate = sampleRate;
            payload->channels = MicrophoneStream::kChannels;
            payload->frameCount = frameCount;
            payload->samples.assign(samples, samples + size_t(frameCount) * MicrophoneStream::kChannels);
            sink->inputDidOutputSample(this, SampleBuffer::makeAudio(payload, {MediaTime::make(frameCount, sampleRate),
                                                                               MediaTime::fromNanoseconds(ptsNs),
                                                                               MediaTime::invalid()}));
        };
        if (!stream->start(onBlock, onError, error))
            return false;
        m_microphone = std::move(stream);
        m_delivering = true;
        return true;
    }

    const auto provider = CameraProvider::providerForCamera(m_device.uniqueID());
    if (!provider) {
        if (error)
            *error = QStringLiteral("no camera named \"%1\"").arg(m_device.uniqueID());
        return false;
    }
    // The high preset, or a size the camera does not offer, keeps its active format.
    QSize size = captureSessionPresetSize(configuration.sessionPreset);
    if (!size.isEmpty() && !provider->frameSizes(m_device).contains(size))
        size = QSize();
    auto stream = provider->openStream(m_device, size, error);
    if (!stream)
        return false;
    auto onFrame = [this, sink](std::shared_ptr<const VideoFrame> frame, qint64 captureTimeNs) {
        sink->inputDidOutputSample(this, SampleBuffer::makeVideo(std::move(frame), {MediaTime::invalid(),
                                                                                     MediaTime::fromNanoseconds(captureTimeNs),
                                                                                     MediaTime::invalid()}));
    };
    if (!stream->start(onFrame, onError, error))
        return false;
    m_camera = std::move(stream);
    return true;
}

void CaptureDeviceInput::stopCapture()
{
    m_delivering = false;
    if (m_microphone)
        m_microphone->stop();
    m_microphone.reset();
    if (m_camera)
        m_camera->stop();
    m_camera.reset();
}
