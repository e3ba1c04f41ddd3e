#pragma once
// Data output for pictures: delivers the video input's frames unchanged (BGRA for the screen,
// the camera's own layout for cameras). At most kMaxPendingSamples frames wait for the
// delegate; beyond that frames are dropped. A delegate that draws pictures small (a preview)
// says what it needs, so that a camera decodes no more than that; without it, every picture
// is wanted whole.
#include "Platform/Capture/CaptureOutput.h"

#include <functional>

class CaptureVideoDataOutput : public CaptureOutput {
public:
    static constexpr int kMaxPendingSamples = 6;
    static std::shared_ptr<CaptureVideoDataOutput> create();

    // Set before the output joins a session; called on capture threads, briefly.
    void setPictureNeedHandler(std::function<CapturePictureNeed()> need);
    // The handler's need; no picture is wanted while one still waits for the delegate.
    CapturePictureNeed pictureNeed() const override;

private:
    CaptureVideoDataOutput() : CaptureOutput(CaptureMediaType::Video, kMaxPendingSamples) {}
    std::function<CapturePictureNeed()> m_need;
};
