/*
 * Passes bare pictures to a video input's queue, with create() guaranteeing the non-null video
 * input that appendPixelBuffer() uses unchecked.
 */
#include "Platform/Media/MediaFileWriterInputPixelBufferAdaptor.h"

#include "Platform/Media/MediaFileWriterInput.h"

std::shared_ptr<MediaFileWriterInputPixelBufferAdaptor> MediaFileWriterInputPixelBufferAdaptor::create(
    std::shared_ptr<MediaFileWriterInput> input, const PixelBufferAttributes& sourceAttributes)
{
    if (!input || input->mediaType() != SampleMediaType::Video) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<MediaFileWriterInputPixelBufferAdaptor>(
        new MediaFileWriterInputPixelBufferAdaptor(std::move(input), sourceAttributes));
}

bool MediaFileWriterInputPixelBufferAdaptor::appendPixelBuffer(std::shared_ptr<const VideoFrame> frame, const MediaTime& presentationTime)
{
    if (!frame) return false;
    // A bare picture brings no duration, so an invalid time is passed in its place.
    return m_input->enqueue(std::move(frame), nullptr, presentationTime, MediaTime::invalid());
}
