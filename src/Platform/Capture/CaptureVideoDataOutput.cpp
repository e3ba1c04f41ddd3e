#include "Platform/Capture/CaptureVideoDataOutput.h"

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create()
{
    return std::shared_ptr<CaptureVideoDataOutput>(new CaptureVideoDataOutput());
}

void CaptureVideoDataOutput::setPictureNeedHandler(std::function<CapturePictureNeed()> need)
{
    m_need = std::move(need);
}

CapturePictureNeed CaptureVideoDataOutput::pictureNeed() const
{
    if (!m_need)
        return {};
    CapturePictureNeed need = m_need();
    need.wantsPicture = need.wantsPicture && pendingSampleCount() == 0;
    return need;
}
