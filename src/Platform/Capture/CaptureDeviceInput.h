#pragma once
// Input from a microphone (PulseAudio record stream) or a camera (a CameraProvider's stream).
// Made on the main thread from a CaptureDevice; owned by its maker, referenced by a session.
//
// Microphone samples: float32 stereo at the audio outputs' sample rate (PulseAudio resamples),
// in blocks of 20 ms, stamped on CLOCK_MONOTONIC (first frame's capture time: now - stream
// latency - chunk length; continuous from the frame count, moved forward only when > 40 ms of
// sound went missing).
// Camera samples: one VideoFrame per captured picture, stamped on CLOCK_MONOTONIC at arrival.
//
// Failure: a device that is not present now gives a null input and *error
// ("no microphone named …" / "no camera named …"). A device that vanishes between creation
// and start, or fails while running, makes the session post its runtime-error notification.
#include "Platform/Capture/CaptureInput.h"

#include <atomic>
#include <memory>

class MicrophoneStream;
class CameraStream;

class CaptureDeviceInput : public CaptureInput {
public:
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const CaptureDevice& device, QString* error = nullptr);
    ~CaptureDeviceInput() override;

    const CaptureDevice& device() const { return m_device; }
    CaptureMediaType mediaType() const override { return m_device.mediaType(); }

    bool startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error) override;
    void stopCapture() override;
    // A microphone whose stream is open (not ended by its source or server). Any thread.
    bool isDelivering() const { return m_delivering.load(); }

private:
    explicit CaptureDeviceInput(CaptureDevice device);

    CaptureDevice m_device;
    std::unique_ptr<MicrophoneStream> m_microphone;
    std::unique_ptr<CameraStream> m_camera;
    std::atomic<bool> m_delivering{false};
};
