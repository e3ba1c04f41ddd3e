#pragma once
// One channel of an audio connection: a gain the session applies before delivery and the
// level of the latest block. Both values are atomics: set on the main thread, applied and
// measured on the capture thread, read anywhere.
#include <atomic>

class CaptureAudioChannel {
public:
    // Level reported for silence and before the first block (dBFS).
    static constexpr float kSilencePowerLevel = -160.0f;

    // Gain, 0 (silent) to 1 (unchanged); values outside are clamped.
    float volume() const { return m_volume.load(); }
    void setVolume(float volume);
    // RMS of the latest block after the gain, in dBFS (0 = full scale), at least kSilencePowerLevel.
    float averagePowerLevel() const { return m_averagePowerLevel.load(); }

    // Capture thread: records the level of one block.
    void setAveragePowerLevel(float level) { m_averagePowerLevel.store(level); }

private:
    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_averagePowerLevel{kSilencePowerLevel};
};
