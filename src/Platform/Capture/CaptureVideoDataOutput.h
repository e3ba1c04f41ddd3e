#pragma once
// Data output for pictures: delivers the video input's frames unchanged (BGRA for the screen,
// the camera's own layout for cameras). At most kMaxPendingSamples frames wait for the
// delegate; beyond that frames are dropped.
#include "Platform/Capture/CaptureOutput.h"

class CaptureVideoDataOutput : public CaptureOutput {
public:
    static constexpr int kMaxPendingSamples = 6;
    static std::shared_ptr<CaptureVideoDataOutput> create();

private:
    CaptureVideoDataOutput() : CaptureOutput(CaptureMediaType::Video, kMaxPendingSamples) {}
};
