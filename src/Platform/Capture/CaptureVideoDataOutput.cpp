#include "Platform/Capture/CaptureVideoDataOutput.h"

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create()
{
    return std::shared_ptr<CaptureVideoDataOutput>(new CaptureVideoDataOutput());
}
