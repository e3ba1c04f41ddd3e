#pragma once
// One PulseAudio record stream from a named source: float32 stereo at the asked rate, read in
// fragments of at most 20 ms and delivered in blocks of exactly 20 ms, each stamped on
// CLOCK_MONOTONIC at the capture time of its first frame by a MicrophoneClock (which may hold
// blocks briefly: at the start, and while it tells a backlog from lost sound). start/stop on
// any thread but the PulseAudio loop's; blocks arrive on that loop's thread until stop() returns.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class MicrophoneStream {
public:
    static constexpr int kFragmentMs = 20;
    static constexpr int kChannels = 2;
    // samples: interleaved, frameCount * kChannels values; may be modified by the handler.
    using BlockHandler = std::function<void(float* samples, int frameCount, int sampleRate, int64_t ptsNs)>;
    using ErrorHandler = std::function<void(const QString& error, bool disconnected)>;

    MicrophoneStream(QString sourceName, int sampleRate /*0 = the source's own*/);
    ~MicrophoneStream();
    MicrophoneStream(const MicrophoneStream&) = delete;
    MicrophoneStream& operator=(const MicrophoneStream&) = delete;

    // Waits until the stream records (at most 3 s). False with *error otherwise.
    bool start(BlockHandler onBlock, ErrorHandler onError, QString* error);
    void stop();
    int sampleRate() const { return m_sampleRate; }
    // How much sound the server hands over at a time (its fragment): a source with large
    // blocks delivers its sound up to this late. 0 before start.
    int64_t fragmentNs() const { return m_fragmentNs; }

    struct State; // shared with the PulseAudio callbacks

private:
    QString m_sourceName;
    int m_sampleRate;
    int64_t m_fragmentNs = 0;
    std::shared_ptr<State> m_state;
};
