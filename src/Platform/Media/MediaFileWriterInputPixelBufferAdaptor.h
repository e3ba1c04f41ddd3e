#pragma once
// Appends bare pictures with a presentation time to a video input (same queue, same rules as
// MediaFileWriterInput::appendSampleBuffer). Called on the writer's owner thread.
// The source attributes describe what the caller will append; any PixelFormat of VideoFrame is
// accepted whatever they say, since each frame carries its own format and size.
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/SampleBuffer.h"

#include <memory>

class MediaFileWriterInput;

struct PixelBufferAttributes {
    PixelFormat pixelFormat = PixelFormat::BGRA;
    int width = 0;
    int height = 0;
};

class MediaFileWriterInputPixelBufferAdaptor {
public:
    // Null when `input` is null or not a video input.
    static std::shared_ptr<MediaFileWriterInputPixelBufferAdaptor> create(std::shared_ptr<MediaFileWriterInput> input,
                                                                          const PixelBufferAttributes& sourceAttributes);
    const std::shared_ptr<MediaFileWriterInput>& assetWriterInput() const { return m_input; }
    const PixelBufferAttributes& sourcePixelBufferAttributes() const { return m_attributes; }
    // False (frame dropped) when the input is not ready or the frame/time is unusable.
    bool appendPixelBuffer(std::shared_ptr<const VideoFrame> frame, const MediaTime& presentationTime);

private:
    MediaFileWriterInputPixelBufferAdaptor(std::shared_ptr<MediaFileWriterInput> input, const PixelBufferAttributes& attributes)
        : m_input(std::move(input)), m_attributes(attributes) {}
    std::shared_ptr<MediaFileWriterInput> m_input;
    PixelBufferAttributes m_attributes;
};
