#include "Platform/Video/CameraFrameDecoder.h"

#include "Platform/Media/SampleBuffer.h"

CameraFrameDecoder::CameraFrameDecoder() = default;
CameraFrameDecoder::~CameraFrameDecoder() = default;

std::shared_ptr<const VideoFrame> CameraFrameDecoder::decode(Format, int, int, int, const uint8_t*, size_t, QString*)
{
    return nullptr;
}

std::shared_ptr<const VideoFrame> CameraFrameDecoder::decodeMJPEG(const uint8_t*, size_t, QString*)
{
    return nullptr;
}
