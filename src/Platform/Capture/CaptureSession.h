#pragma once
// Connects inputs to data outputs and runs them. Configuration, start and stop on the main
// thread; samples flow from the inputs' threads to the outputs' delegate queues, only between
// start and stop. Holds shared references to its inputs and outputs (their makers own them).
//
// Rules: at most one audio input and one video input (screen or camera); every video sample
// goes to every video output, every audio sample to every audio output. Changes made while
// running take effect at once (removal stops the input before returning) or, inside
// begin/commitConfiguration, at the commit.
// Notifications (NotificationNames.h, sender = this session): did-start and did-stop running;
// runtime error with userInfo "error" (text) when an input cannot start or fails (also when
// its device was unplugged). Device disconnections are posted by CaptureDeviceMonitor, which
// the first session starts.
#include "Platform/Capture/CaptureInput.h"
#include "Platform/Capture/CaptureOutput.h"

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

class CaptureSession : public CaptureInputSink {
public:
    CaptureSession();
    ~CaptureSession() override; // stops running first
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();

    // The presets of CaptureSessionPreset.h; the high preset initially.
    bool canSetSessionPreset(const QString& preset) const;
    void setSessionPreset(const QString& preset); // ignored when it cannot be set
    QString sessionPreset() const;

    bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
    void addInput(const std::shared_ptr<CaptureInput>& input); // ignored when refused
    void removeInput(const std::shared_ptr<CaptureInput>& input);
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureOutput>& output); // ignored when refused
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    QList<std::shared_ptr<CaptureInput>> inputs() const;
    QList<std::shared_ptr<CaptureOutput>> outputs() const;

    // Starting starts every input; one that fails is reported by the runtime-error
    // notification and the others go on. The did-start notification follows.
    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // CaptureInputSink, capture threads.
    void inputDidOutputSample(CaptureInput* input, std::shared_ptr<const SampleBuffer> sample) override;
    void inputDidFail(CaptureInput* input, const QString& error) override;
    void inputDeviceWasDisconnected(CaptureInput* input) override;
    // What the outputs of the input's media type need together (nothing without one).
    CapturePictureNeed pictureNeed(CaptureInput* input) override;

private:
    void applyRunningChanges();
    void startInput(const std::shared_ptr<CaptureInput>& input);
    void updateAudioConnections();
    CaptureInputConfiguration inputConfiguration() const;

    int m_configurationDepth = 0;
    QString m_sessionPreset;
    bool m_running = false;
    QList<std::shared_ptr<CaptureInput>> m_inputs;
    QList<CaptureInput*> m_startedInputs;
    // Read by capture threads under m_outputsMutex; written on the main thread.
    mutable std::mutex m_outputsMutex;
    QList<std::shared_ptr<CaptureOutput>> m_outputs;
    // Lets notifications posted from capture threads find out whether the session is alive.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
