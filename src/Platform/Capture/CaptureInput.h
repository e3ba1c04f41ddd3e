#pragma once
// Base of the session's inputs (screen, microphone, camera). An input is owned by whoever
// made it (shared_ptr) and referenced by at most one session. The session starts and stops
// it on the main thread; while running it hands samples to its sink from its own thread.
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CapturePictureNeed.h"

#include <QString>
#include <memory>

class SampleBuffer;
class CaptureInput;

// What a running input reports to its session. Called on the input's capture thread.
class CaptureInputSink {
public:
    virtual ~CaptureInputSink() = default;
    virtual void inputDidOutputSample(CaptureInput* input, std::shared_ptr<const SampleBuffer> sample) = 0;
    // The input stopped delivering: `error` says why.
    virtual void inputDidFail(CaptureInput* input, const QString& error) = 0;
    // The device behind the input went away (unplugged, source removed).
    virtual void inputDeviceWasDisconnected(CaptureInput* input) = 0;
    // What the sink's consumers need of the input's next picture (cameras ask before decoding).
    virtual CapturePictureNeed pictureNeed(CaptureInput* input)
    {
        (void)input;
        return {};
    }
};

// What the session tells an input when it starts it.
struct CaptureInputConfiguration {
    QString sessionPreset;     // a name of CaptureSessionPreset.h
    int audioSampleRate = 0;   // hertz wanted by the audio outputs; 0 = the device's own
};

class CaptureInput {
public:
    virtual ~CaptureInput() = default;
    CaptureInput(const CaptureInput&) = delete;
    CaptureInput& operator=(const CaptureInput&) = delete;

    virtual CaptureMediaType mediaType() const = 0;

    // Session side, main thread. start: false with *error when capture cannot begin.
    // stop: returns once no more sink calls will be made.
    virtual bool startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error) = 0;
    virtual void stopCapture() = 0;

protected:
    CaptureInput() = default;

private:
    friend class CaptureSession;
    const void* m_session = nullptr; // the session holding it, main thread
};
