#include "Platform/Capture/ScreenGrabber.h"

struct ScreenGrabber::Impl {
};

ScreenGrabber::ScreenGrabber() = default;
ScreenGrabber::~ScreenGrabber() { stop(); }

bool ScreenGrabber::start(const Settings&, FrameHandler, ErrorHandler, QString* error)
{
    if (error)
        *error = QStringLiteral("not yet available");
    return false;
}

void ScreenGrabber::stop()
{
}

bool ScreenGrabber::usesSharedMemory() const { return false; }

void ScreenGrabber::blendARGB(uint8_t*, int, int, int, const unsigned long*, int, int, int, int) {}
void ScreenGrabber::drawClickRing(uint8_t*, int, int, int, double, double, int64_t, double) {}
void ScreenGrabber::run() {}
