#pragma once
// The capture clock of one record stream: turns "these frames arrived now" into the
// CLOCK_MONOTONIC capture time of every frame. Pure arithmetic, no PulseAudio: one owner
// thread (the stream's PulseAudio loop), and tests. Times in ns, frames counted from the
// stream's first frame.
//
// Sound cannot be delivered before it was captured, so each chunk bounds the time of its
// frames: frame 0 was captured no later than arrival - (frames up to the chunk's end) / rate.
// The clock is the lower envelope of those bounds (a fit of frames delivered against the
// monotonic clock, which latency readings that swing or start high cannot skew), and runs on
// from the frame count. Decisions are held back briefly where one chunk cannot tell:
//  - at the start, for kWarmupNs after the first chunk, until the envelope has settled;
//  - when chunks arrive later than the clock allows (by > kToleranceNs): either a backlog that
//    is catching up (a busy server: a later chunk comes back onto the clock, nothing moves)
//    or sound that never came (a stalled source: every chunk for kStallDecisionNs stays late,
//    and the clock starts again where the late sound begins, leaving a gap of its length).
// A chunk that arrives earlier than the clock allows moves it back for frames not yet settled.
#include <cstdint>
#include <deque>
#include <vector>

class MicrophoneClock {
public:
    static constexpr int64_t kWarmupNs = 200'000'000;
    static constexpr int64_t kToleranceNs = 40'000'000;
    static constexpr int64_t kStallDecisionNs = 300'000'000;
    // Earlier arrivals within this are delivery jitter, not a clock that runs late.
    static constexpr int64_t kEarlyJitterNs = 10'000'000;

    // granuleFrames: the owner's block length; the clock starts again only on block boundaries.
    MicrophoneClock(int sampleRate, int granuleFrames);

    // `frames` more frames, of which the last arrived at arrivalNs.
    void addChunk(int64_t arrivalNs, int64_t frames);
    // Lets the decisions that wait for time run; returns how many frames from the start now
    // have a fixed capture time (never fewer than before).
    int64_t settle(int64_t nowNs);
    // When settle() should run again to decide on frames still held; -1 when nothing waits.
    int64_t nextDecisionNs() const;
    // Capture time of a settled frame.
    int64_t stampOf(int64_t frame) const;
    // The latest frame count seen, and how often the clock started again after lost sound.
    int64_t totalFrames() const { return m_total; }
    int restartCount() const { return m_restarts; }

private:
    struct Chunk { int64_t arrivalNs; int64_t endFrame; };
    struct Segment { int64_t firstFrame; int64_t anchorNs; };  // stamp(firstFrame) = anchorNs
    int64_t framesToNs(int64_t frames) const { return frames * 1'000'000'000 / m_rate; }
    // The capture time that a chunk's arrival allows for `frame` (its upper bound).
    int64_t boundFor(const Chunk& chunk, int64_t frame) const { return chunk.arrivalNs - framesToNs(chunk.endFrame - frame); }
    int64_t clockAt(int64_t frame) const;
    int64_t alignDown(int64_t frame) const { return frame - frame % m_granule; }
    void startSegment(int64_t frame, int64_t anchorNs);

    int m_rate;
    int m_granule;
    int64_t m_total = 0;
    int64_t m_settled = 0;
    int64_t m_firstArrivalNs = -1;
    std::vector<Segment> m_segments;
    // Chunks not yet settled (their frames reach beyond m_settled), in arrival order.
    std::deque<Chunk> m_unsettled;
    // Late chunks since this frame (-1: none), first seen at m_lateSinceNs.
    int64_t m_lateFromFrame = -1;
    int64_t m_lateSinceNs = 0;
    int m_restarts = 0;
};
