/*
 * Looks the display up by its id on each call and lets that display take the picture.
 */
#include "Common/ScreenCaptureService.h"

#include "Platform/X11/Screen.h"

QImage ScreenCaptureService::captureScreen(quint32 displayId, qint64 captureRegionType, const QRectF& rect) const
{
    const std::optional<Screen> screen = Screen::screen(displayId);
    if (!screen)
        return {};
    return screen->captureScreen(captureRegionType, rect);
}
