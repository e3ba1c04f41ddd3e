#pragma once
// Converts captured pictures into the encoder's 4:2:0 frames of one fixed output size, fitted in
// keeping their aspect (centred, black bars) or stretched. Used on one video input's conversion
// thread only; owns its swscale context. Same-size BGRA, the screen's case, takes a direct
// vectorised path (BT.601, limited range, chroma filtered as swscale's default bicubic does);
// everything else goes through swscale.
#include "Platform/Media/MediaScaler.h"
#include "Platform/Media/SampleBuffer.h"

#include <QRect>
#include <QSize>
#include <memory>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

class MediaFrameConverter {
public:
    MediaFrameConverter(int outputWidth, int outputHeight, bool keepAspect);
    ~MediaFrameConverter();
    MediaFrameConverter(const MediaFrameConverter&) = delete;
    MediaFrameConverter& operator=(const MediaFrameConverter&) = delete;

    // Writes `source` into `destination`, a writable YUV420P frame of the output size (limited range,
    // BT.601 matrix). False when the source is unusable.
    bool convert(const VideoFrame& source, AVFrame* destination);
    // A new YUV420P frame of the output size for convert(); null when out of memory.
    AVFrame* makeFrame() const;
    // `source` converted into a new YUV420P picture of the output size (a compact copy that no
    // longer holds the captured buffer); null when the source is unusable.
    std::shared_ptr<const VideoFrame> convertedCopy(const VideoFrame& source);

    // Where a source of `source` pixels lands inside `target` when its aspect is kept: centred,
    // all edges on even pixels (4:2:0 chroma), never empty for a non-empty source.
    static QRect aspectFitRect(QSize source, QSize target);
    // FFmpeg's name for a captured picture's pixel format.
    static AVPixelFormat avPixelFormat(PixelFormat format);

private:
    void fillBars(AVFrame* frame, const QRect& picture);
    // Same-size BGRA into the picture's place in the planes `dst`.
    void convertScreenPicture(const VideoFrame& source, uint8_t* const dst[4], const int dstStride[4]);

    int m_width;
    int m_height;
    bool m_keepAspect;
    MediaScaler m_scaler;
    AVFrame* m_scratch = nullptr;  // swscale's output when the picture sits inside bars
    std::vector<int16_t> m_chromaRows;  // the direct path's window of halved chroma rows
};
