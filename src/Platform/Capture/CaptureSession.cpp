#include "Platform/Capture/CaptureSession.h"

#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureDeviceMonitor.h"
#include "Platform/Capture/CaptureAudioDataOutput.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/Media/SampleBuffer.h"

#include <algorithm>

namespace {
const QStringList& knownPresets()
{
    static const QStringList presets{CaptureSessionPresetHigh, CaptureSessionPreset1280x720,
                                     CaptureSessionPreset960x540, CaptureSessionPreset640x480};
    return presets;
}
// The microphone is always opened in stereo.
constexpr int kDeliveredAudioChannels = 2;
} // namespace

CaptureSession::CaptureSession()
    : m_sessionPreset(CaptureSessionPresetHigh)
{
    CaptureDeviceMonitor::start();
}

CaptureSession::~CaptureSession()
{
    if (m_running)
        stopRunning();
    for (const auto& input : m_inputs)
        input->m_session = nullptr;
    for (const auto& output : outputs()) {
        output->m_session = nullptr;
        if (auto* connection = output->connectionWithMediaType(CaptureMediaType::Audio))
            connection->setAudioChannelCount(0);
    }
    m_alive.reset();
}

void CaptureSession::beginConfiguration()
{
    ++m_configurationDepth;
}

void CaptureSession::commitConfiguration()
{
    if (m_configurationDepth == 0)
        return;
    if (--m_configurationDepth == 0)
        applyRunningChanges();
}

bool CaptureSession::canSetSessionPreset(const QString& preset) const
{
    return knownPresets().contains(preset);
}

void CaptureSession::setSessionPreset(const QString& preset)
{
    if (canSetSessionPreset(preset))
        m_sessionPreset = preset;
}

QString CaptureSession::sessionPreset() const
{
    return m_sessionPreset;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const
{
    if (!input || input->m_session || m_inputs.contains(input))
        return false;
    return std::none_of(m_inputs.begin(), m_inputs.end(),
                        [&](const auto& other) { return other->mediaType() == input->mediaType(); });
}

void CaptureSession::addInput(const std::shared_ptr<CaptureInput>& input)
{
    if (!canAddInput(input))
        return;
    m_inputs.append(input);
    input->m_session = this;
    updateAudioConnections();
    if (m_configurationDepth == 0)
        applyRunningChanges();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input)
{
    if (!input || !m_inputs.contains(input))
        return;
    if (m_startedInputs.removeOne(input.get()))
        input->stopCapture();
    m_inputs.removeOne(input);
    input->m_session = nullptr;
    updateAudioConnections();
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const
{
    std::lock_guard lock(m_outputsMutex);
    return output && !output->m_session && !m_outputs.contains(output);
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output)
{
    if (!canAddOutput(output))
        return;
    {
        std::lock_guard lock(m_outputsMutex);
        m_outputs.append(output);
    }
    output->m_session = this;
    updateAudioConnections();
    if (m_configurationDepth == 0)
        applyRunningChanges();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output)
{
    {
        std::lock_guard lock(m_outputsMutex);
        if (!m_outputs.removeOne(output))
            return;
    }
    output->m_session = nullptr;
    if (auto* connection = output->connectionWithMediaType(CaptureMediaType::Audio))
        connection->setAudioChannelCount(0);
}

QList<std::shared_ptr<CaptureInput>> CaptureSession::inputs() const
{
    return m_inputs;
}

QList<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const
{
    std::lock_guard lock(m_outputsMutex);
    return m_outputs;
}

void CaptureSession::startRunning()
{
    if (m_running)
        return;
    m_running = true;
    applyRunningChanges();
    zrLog("%s  inputs=%d outputs=%d", __func__, int(m_inputs.size()), int(outputs().size()));
    ZRNotificationCenter::defaultCenter().post(ZRCaptureSessionDidStartRunningNotification, this);
}

void CaptureSession::stopRunning()
{
    if (!m_running)
        return;
    m_running = false;
    const auto started = m_startedInputs;
    m_startedInputs.clear();
    for (CaptureInput* input : started)
        input->stopCapture();
    zrLog("%s", __func__);
    ZRNotificationCenter::defaultCenter().post(ZRCaptureSessionDidStopRunningNotification, this);
}

bool CaptureSession::isRunning() const
{
    return m_running;
}

void CaptureSession::applyRunningChanges()
{
    if (!m_running)
        return;
    // Pictures first: a microphone can take a while to open, and the picture must not wait for it.
    for (const bool audio : {false, true})
        for (const auto& input : m_inputs)
            if ((input->mediaType() == CaptureMediaType::Audio) == audio && !m_startedInputs.contains(input.get()))
                startInput(input);
}

void CaptureSession::startInput(const std::shared_ptr<CaptureInput>& input)
{
    QString error;
    if (input->startCapture(this, inputConfiguration(), &error)) {
        m_startedInputs.append(input.get());
        return;
    }
    zrLogError(__func__, error);
    ZRNotificationCenter::defaultCenter().post(ZRCaptureSessionRuntimeErrorNotification, this,
                                               QVariantMap{{QStringLiteral("error"), error}});
}

CaptureInputConfiguration CaptureSession::inputConfiguration() const
{
    CaptureInputConfiguration configuration;
    configuration.sessionPreset = m_sessionPreset;
    for (const auto& output : outputs()) {
        if (auto* audio = dynamic_cast<CaptureAudioDataOutput*>(output.get()); audio && audio->sampleRate() > 0) {
            configuration.audioSampleRate = audio->sampleRate();
            break;
        }
    }
    return configuration;
}

void CaptureSession::updateAudioConnections()
{
    const bool hasAudioInput = std::any_of(m_inputs.begin(), m_inputs.end(),
                                           [](const auto& input) { return input->mediaType() == CaptureMediaType::Audio; });
    for (const auto& output : outputs()) {
        if (auto* connection = output->connectionWithMediaType(CaptureMediaType::Audio))
            connection->setAudioChannelCount(hasAudioInput ? kDeliveredAudioChannels : 0);
    }
}

void CaptureSession::inputDidOutputSample(CaptureInput* input, std::shared_ptr<const SampleBuffer> sample)
{
    if (!sample)
        return;
    const CaptureMediaType type = input->mediaType();
    QList<std::shared_ptr<CaptureOutput>> targets;
    {
        std::lock_guard lock(m_outputsMutex);
        for (const auto& output : m_outputs) {
            if (output->mediaType() == type)
                targets.append(output);
        }
    }
    if (type == CaptureMediaType::Audio && sample->audioData()) {
        // Each output has its own channel volumes, so each gets its own copy of the block.
        for (const auto& output : targets) {
            auto payload = std::make_shared<AudioPayload>(*sample->audioData());
            output->connectionWithMediaType(CaptureMediaType::Audio)
                ->processAudio(payload->samples.data(), payload->frameCount, payload->channels);
            const auto& timing = sample->sampleTimingInfo();
            output->deliverSample(SampleBuffer::makeAudio(payload, timing.empty() ? SampleTimingInfo{} : timing.front()));
        }
        return;
    }
    for (const auto& output : targets)
        output->deliverSample(sample);
}

CapturePictureNeed CaptureSession::pictureNeed(CaptureInput* input)
{
    CapturePictureNeed need = CapturePictureNeed::none();
    std::lock_guard lock(m_outputsMutex);
    for (const auto& output : m_outputs) {
        if (output->mediaType() == input->mediaType())
            need = need.combinedWith(output->pictureNeed());
    }
    return need;
}

void CaptureSession::inputDidFail(CaptureInput* input, const QString& error)
{
    (void)input;
    zrLogError(__func__, error);
    std::weak_ptr<int> alive = m_alive;
    dispatchMain([this, alive, error] {
        if (alive.expired())
            return;
        ZRNotificationCenter::defaultCenter().post(ZRCaptureSessionRuntimeErrorNotification, this,
                                                   QVariantMap{{QStringLiteral("error"), error}});
    });
}

void CaptureSession::inputDeviceWasDisconnected(CaptureInput* input)
{
    // CaptureDeviceMonitor announces the device itself; here the session only logs which of
    // its inputs lost its device (the runtime error follows through inputDidFail).
    QString uniqueID;
    if (auto* deviceInput = dynamic_cast<CaptureDeviceInput*>(input))
        uniqueID = deviceInput->device().uniqueID();
    zrLog("%s  device=%s", __func__, qPrintable(uniqueID));
}
