/*
 * Creates the output with new, since make_shared cannot reach the private constructor.
 */
#include "Platform/Capture/CaptureAudioDataOutput.h"

std::shared_ptr<CaptureAudioDataOutput> CaptureAudioDataOutput::create()
{
    return std::shared_ptr<CaptureAudioDataOutput>(new CaptureAudioDataOutput());
}
