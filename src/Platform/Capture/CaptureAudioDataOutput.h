#pragma once
// Data output for sound: float32 interleaved stereo blocks of 20 ms after the connection's
// per-channel volume. At most kMaxPendingSamples blocks (5 s: some sources hand over 2 s at
// once) wait for the delegate; beyond that blocks are dropped.
#include "Platform/Capture/CaptureOutput.h"

class CaptureAudioDataOutput : public CaptureOutput {
public:
    static constexpr int kMaxPendingSamples = 250;
    static std::shared_ptr<CaptureAudioDataOutput> create();

    // Rate the microphone is opened at (hertz, PulseAudio resamples); 0 = the source's own.
    // Read when the session starts the audio input.
    int sampleRate() const { return m_sampleRate.load(); }
    void setSampleRate(int hertz) { m_sampleRate.store(hertz > 0 ? hertz : 0); }

private:
    CaptureAudioDataOutput() : CaptureOutput(CaptureMediaType::Audio, kMaxPendingSamples) {}
    std::atomic<int> m_sampleRate{0};
};
