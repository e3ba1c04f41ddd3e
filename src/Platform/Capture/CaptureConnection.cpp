/*
 * Applies gain and measures level per channel of interleaved audio. The channel list changes under
 * a mutex, and processAudio works on a copy of it, so a channel removed meanwhile stays alive
 * until the block is done.
 */
#include "Platform/Capture/CaptureConnection.h"

#include <algorithm>
#include <cmath>

QList<std::shared_ptr<CaptureAudioChannel>> CaptureConnection::audioChannels() const
{
    std::lock_guard lock(m_mutex);
    return m_channels;
}

void CaptureConnection::setAudioChannelCount(int count)
{
    if (m_mediaType != CaptureMediaType::Audio)
        return;
    std::lock_guard lock(m_mutex);
    count = std::max(count, 0);
    while (m_channels.size() > count)
        m_channels.removeLast();
    while (m_channels.size() < count)
        m_channels.append(std::make_shared<CaptureAudioChannel>());
}

void CaptureConnection::processAudio(float* interleaved, int frameCount, int channels)
{
    const auto list = audioChannels();
    const int n = std::min<int>(channels, int(list.size()));
    for (int c = 0; c < n; ++c) {
        const float volume = list[c]->volume();
        double sumSquares = 0.0;
        float* p = interleaved + c;
        for (int i = 0; i < frameCount; ++i, p += channels) {
            *p *= volume;
            sumSquares += double(*p) * double(*p);
        }
        float level = CaptureAudioChannel::kSilencePowerLevel;
        // Silence skips the logarithm, which would be minus infinity. A full-scale square wave at
        // volume 0.5 has a mean square of 0.25, giving about -6 dBFS.
        if (frameCount > 0 && sumSquares > 0.0) {
            // RMS in dBFS; a full-scale square wave reads 0.
            const double db = 10.0 * std::log10(sumSquares / frameCount);
            level = float(std::max(db, double(CaptureAudioChannel::kSilencePowerLevel)));
        }
        list[c]->setAveragePowerLevel(level);
    }
}
