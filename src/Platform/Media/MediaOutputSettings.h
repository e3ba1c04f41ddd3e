#pragma once
// Output settings of a file writer input: what the track is encoded as. Plain values.
// Video: H.264 (libx264) at `width` x `height`; the picture is fitted in keeping its aspect
// (black bars) when scalingMode is ResizeAspect. Audio: AAC (FFmpeg's encoder).
#include <QString>
#include <cstdint>

struct MediaVideoOutputSettings {
    enum class Codec { H264 };
    enum class ScalingMode { ResizeAspect, Resize };
    enum class ProfileLevel { H264High41 };

    Codec codec = Codec::H264;
    int width = 0;                    // pixels, > 0; odd sizes are rounded down to even
    int height = 0;
    ScalingMode scalingMode = ScalingMode::ResizeAspect;
    int32_t averageBitRate = 0;       // bits per second, > 0
    int maxKeyFrameInterval = 0;      // frames between key frames at most, > 0
    // Nominal frames per second as a fraction (60000/1001 for 59.94); a numerator of 0 means
    // maxKeyFrameInterval frames per second.
    int frameRateNumerator = 0;
    int frameRateDenominator = 1;
    ProfileLevel profileLevel = ProfileLevel::H264High41;

    QString description() const;      // for log lines
};

struct MediaAudioOutputSettings {
    enum class Format { AAC };

    Format format = Format::AAC;
    int numberOfChannels = 2;         // 1 or 2
    double sampleRate = 44100;        // hertz, 8000 ... 96000
    int32_t bitRate = 0;              // bits per second; 0 = the encoder's default
    QByteArray channelLayout;         // empty = the default layout for the channel count

    QString description() const;
};
