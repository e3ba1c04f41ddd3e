/*
 * Clamps the gain; NaN, which std::clamp would pass through, becomes 0.
 */
#include "Platform/Capture/CaptureAudioChannel.h"

#include <algorithm>
#include <cmath>

void CaptureAudioChannel::setVolume(float volume)
{
    if (std::isnan(volume))
        volume = 0.0f;
    m_volume.store(std::clamp(volume, 0.0f, 1.0f));
}
