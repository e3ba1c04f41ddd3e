#include "Common/CorePaint/Extension/DrawBresenhamLine.h"

#include "Platform/Foundation/Log.h"

#include <cmath>

namespace {
// Beyond this a float counter or coordinate no longer changes when 1 is added.
constexpr float kMaxSteps = 16777216.0f;

float signOf(float value)
{
    return value > 0.0f ? 1.0f : value < 0.0f ? -1.0f : 0.0f;
}
} // namespace

void DrawBresenhamLine(ZRBresenhamPixelProc proc, void* context, float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0, dy = y1 - y0;
    const float adx = std::fabs(dx), ady = std::fabs(dy);
    const float sx = signOf(dx), sy = signOf(dy);
    const float major = adx > ady ? adx : ady;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !(major < kMaxSteps)) {
        zrLogError(__func__, QStringLiteral("line from (%1, %2) to (%3, %4) cannot be walked")
                                 .arg(double(x0)).arg(double(y0)).arg(double(x1)).arg(double(y1)));
        return;
    }
    float x = x0, y = y0, err = 0.0f;
    if (adx > ady) {
        for (float i = 0.0f; i <= adx; i += 1.0f) {
            proc(context, x, y);
            err += ady;
            if (err > adx) {
                y += sy;
                err -= adx;
            }
            x += sx;
        }
    } else {
        for (float i = 0.0f; i <= ady; i += 1.0f) {
            proc(context, x, y);
            err += adx;
            if (err > ady) {
                x += sx;
                err -= ady;
            }
            y += sy;
        }
    }
}
