#pragma once
// Input from a microphone (PulseAudio record stream) or a camera (a CameraProvider's stream).
// Made on the main thread from a CaptureDevice; owned by its maker, referenced by a session.
//
// Microphone samples: float32 stereo at the audio outputs' sample rate (PulseAudio resamples),
// in blocks of 20 ms, stamped on CLOCK_MONOTONIC (first frame's capture time: now - stream
// latency - chunk length; continuous from the frame count, moved forward only when > 40 ms of
// sound went missing).
// Camera samples: one VideoFrame per captured picture, stamped on CLOCK_MONOTONIC at arrival,
// from the camera's one stream in this process (CameraStreamHub: the preview and a recording
// share it; a camera gone silent has its last picture stand in).
//
// Failure: a device that is not present now gives a null input and *error
// ("no microphone named …" / "no camera named …"). A device that vanishes between creation
// and start, or fails while running, makes the session post its runtime-error notification.
// A microphone that goes away while running (source removed, sound server restarted) is
// opened again, twice a second, until it is back or the capture stops; one log line each way.
#include "Platform/Capture/CaptureInput.h"
#include "Platform/Video/CameraStreamHub.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>

class MicrophoneStream;

class CaptureDeviceInput : public CaptureInput {
public:
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const CaptureDevice& device, QString* error = nullptr);
    ~CaptureDeviceInput() override;

    const CaptureDevice& device() const { return m_device; }
    CaptureMediaType mediaType() const override { return m_device.mediaType(); }

    bool startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error) override;
    void stopCapture() override;
    // Cameras: opens the camera now, at the size of `sessionPreset`, so that one that is busy or
    // whose pictures cannot be decoded is known before the capture starts (startCapture opens
    // it otherwise); pictures flow from startCapture on. False with *error. Main thread.
    bool openCamera(const QString& sessionPreset, QString* error);
    // A microphone whose stream is open (not ended by its source or server). Any thread.
    bool isDelivering() const { return m_delivering.load(); }
    // How late a microphone's sound may come by the way its source delivers it (ns).
    int64_t deliveryIntervalNs() const { return m_deliveryIntervalNs.load(); }

private:
    explicit CaptureDeviceInput(CaptureDevice device);
    bool openMicrophone(QString* error);
    void reopenMicrophoneWhenGone();

    CaptureDevice m_device;
    std::unique_ptr<MicrophoneStream> m_microphone;
    std::unique_ptr<CameraStreamHub::Subscription> m_camera;
    std::atomic<CaptureInputSink*> m_cameraSink{nullptr};  // while capturing
    std::atomic<bool> m_delivering{false};
    // A microphone whose stream ends is reopened by m_reopener (owned here, joined by
    // stopCapture) until the capture stops; m_reopenMutex guards m_microphone and the flags.
    CaptureInputSink* m_sink = nullptr;
    int m_audioSampleRate = 0;
    std::thread m_reopener;
    std::mutex m_reopenMutex;
    std::condition_variable m_reopenWake;
    bool m_reopening = false;
    std::atomic<int64_t> m_deliveryIntervalNs{0};
};
