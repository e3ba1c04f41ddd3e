#pragma once
// Converts captured pictures into the encoder's 4:2:0 frames of one fixed output size, fitted in
// keeping their aspect (centred, black bars) or stretched. Used on one video input's encoder
// thread only; owns its swscale context and output frames.
#include "Platform/Media/SampleBuffer.h"

#include <QRect>
#include <QSize>

struct AVFrame;
struct SwsContext;

class MediaFrameConverter {
public:
    MediaFrameConverter(int outputWidth, int outputHeight, bool keepAspect);
    ~MediaFrameConverter();
    MediaFrameConverter(const MediaFrameConverter&) = delete;
    MediaFrameConverter& operator=(const MediaFrameConverter&) = delete;

    // A frame (YUV420P, limited range, BT.601 matrix) owned by the converter, valid until the next
    // call; null when the source is unusable. The caller sends it to the encoder, which copies it.
    AVFrame* convert(const VideoFrame& source);

    // Where a source of `source` pixels lands inside `target` when its aspect is kept: centred,
    // all edges on even pixels (4:2:0 chroma), never empty for a non-empty source.
    static QRect aspectFitRect(QSize source, QSize target);

private:
    void fillBars(AVFrame* frame, const QRect& picture);

    int m_width;
    int m_height;
    bool m_keepAspect;
    SwsContext* m_sws = nullptr;
    AVFrame* m_frame = nullptr;
};
