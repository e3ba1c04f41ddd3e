#include "Platform/Media/MediaOutputSettings.h"

QString MediaVideoOutputSettings::description() const
{
    return QStringLiteral("{codec=H264 width=%1 height=%2 scalingMode=%3 averageBitRate=%4 maxKeyFrameInterval=%5 profileLevel=H264High41}")
        .arg(width)
        .arg(height)
        .arg(scalingMode == ScalingMode::ResizeAspect ? QStringLiteral("ResizeAspect") : QStringLiteral("Resize"))
        .arg(averageBitRate)
        .arg(maxKeyFrameInterval);
}

QString MediaAudioOutputSettings::description() const
{
    return QStringLiteral("{format=aac channels=%1 sampleRate=%2 bitRate=%3 channelLayout=<%4 bytes>}")
        .arg(numberOfChannels)
        .arg(sampleRate)
        .arg(bitRate)
        .arg(channelLayout.size());
}
