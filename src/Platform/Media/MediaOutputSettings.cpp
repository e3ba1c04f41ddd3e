/*
 * Formats the settings as one-line text, with codec, format and profile written as fixed words
 * rather than read from their fields.
 */
#include "Platform/Media/MediaOutputSettings.h"

QString MediaVideoOutputSettings::description() const
{
    // Starts with a space because %6 directly follows %5: 60000/1001 gives "
    // frameRate=60000/1001", and a numerator of 0 adds nothing.
    const QString rate = frameRateNumerator > 0 ? QStringLiteral(" frameRate=%1/%2").arg(frameRateNumerator).arg(frameRateDenominator)
                                                : QString();
    return QStringLiteral("{codec=H264 width=%1 height=%2 scalingMode=%3 averageBitRate=%4 maxKeyFrameInterval=%5%6 profileLevel=H264High41}")
        .arg(width)
        .arg(height)
        .arg(scalingMode == ScalingMode::ResizeAspect ? QStringLiteral("ResizeAspect") : QStringLiteral("Resize"))
        .arg(averageBitRate)
        .arg(maxKeyFrameInterval)
        .arg(rate);
}

QString MediaAudioOutputSettings::description() const
{
    // The layout is binary, so only its size is printed; an empty one shows <0 bytes>.
    return QStringLiteral("{format=aac channels=%1 sampleRate=%2 bitRate=%3 channelLayout=<%4 bytes>}")
        .arg(numberOfChannels)
        .arg(sampleRate)
        .arg(bitRate)
        .arg(channelLayout.size());
}
