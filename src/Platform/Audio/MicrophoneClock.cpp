#include "Platform/Audio/MicrophoneClock.h"

#include <algorithm>
#include <limits>

MicrophoneClock::MicrophoneClock(int sampleRate, int granuleFrames)
    : m_rate(sampleRate > 0 ? sampleRate : 48000)
    , m_granule(std::max(granuleFrames, 1))
{
}

int64_t MicrophoneClock::clockAt(int64_t frame) const
{
    const Segment* segment = &m_segments.front();
    for (const Segment& s : m_segments)
        if (s.firstFrame <= frame)
            segment = &s;
    return segment->anchorNs + framesToNs(frame - segment->firstFrame);
}

int64_t MicrophoneClock::stampOf(int64_t frame) const
{
    return m_segments.empty() ? 0 : clockAt(frame);
}

void MicrophoneClock::startSegment(int64_t frame, int64_t anchorNs)
{
    // Stamps are asked for from the delivered frontier on, which never lies before the last
    // two segments.
    while (!m_segments.empty() && m_segments.back().firstFrame >= frame)
        m_segments.pop_back();
    m_segments.push_back({frame, anchorNs});
    if (m_segments.size() > 3)
        m_segments.erase(m_segments.begin());
}

void MicrophoneClock::addChunk(int64_t arrivalNs, int64_t frames)
{
    if (frames <= 0)
        return;
    if (m_firstArrivalNs < 0)
        m_firstArrivalNs = arrivalNs;
    const Chunk chunk{arrivalNs, m_total + frames};
    const int64_t chunkStart = m_total;
    m_total = chunk.endFrame;
    m_unsettled.push_back(chunk);
    if (m_segments.empty())
        return; // warming up
    // How long after the clock's time for its last frame the chunk came: the delivery delay.
    const int64_t lag = arrivalNs - clockAt(chunk.endFrame);
    if (lag < -kEarlyJitterNs) {
        // Sound cannot arrive before it was captured: the clock runs late. Frames not yet
        // handed on move back onto what this chunk allows.
        const int64_t from = alignDown(m_settled);
        startSegment(from, boundFor(chunk, from));
        return;
    }
    if (lag > kToleranceNs) {
        if (m_lateFromFrame < 0) {
            m_lateFromFrame = chunkStart;
            m_lateSinceNs = arrivalNs;
        }
        return;
    }
    m_lateFromFrame = -1; // a backlog that has caught up: nothing was lost
}

int64_t MicrophoneClock::settle(int64_t nowNs)
{
    if (m_segments.empty()) {
        if (m_firstArrivalNs < 0 || nowNs - m_firstArrivalNs < kWarmupNs)
            return 0;
        int64_t anchor = std::numeric_limits<int64_t>::max();
        for (const Chunk& c : m_unsettled)
            anchor = std::min(anchor, boundFor(c, 0));
        startSegment(0, anchor);
        m_settled = m_total;
    } else if (m_lateFromFrame >= 0) {
        if (nowNs - m_lateSinceNs >= kStallDecisionNs) {
            // Every chunk since stayed late: that sound was never delivered. The clock starts
            // again at the late sound, on the envelope of the late chunks.
            const int64_t from = alignDown(std::max(m_lateFromFrame, m_settled));
            int64_t anchor = std::numeric_limits<int64_t>::max();
            for (const Chunk& c : m_unsettled)
                if (c.endFrame > from)
                    anchor = std::min(anchor, boundFor(c, from));
            if (anchor != std::numeric_limits<int64_t>::max() && anchor > clockAt(from)) {
                startSegment(from, anchor);
                ++m_restarts;
            }
            m_lateFromFrame = -1;
            m_settled = m_total;
        } else {
            m_settled = std::max(m_settled, alignDown(m_lateFromFrame));
        }
    } else {
        m_settled = m_total;
    }
    while (!m_unsettled.empty() && m_unsettled.front().endFrame <= m_settled)
        m_unsettled.pop_front();
    return m_settled;
}

int64_t MicrophoneClock::nextDecisionNs() const
{
    if (m_segments.empty())
        return m_firstArrivalNs < 0 ? -1 : m_firstArrivalNs + kWarmupNs;
    if (m_lateFromFrame >= 0)
        return m_lateSinceNs + kStallDecisionNs;
    return -1;
}
