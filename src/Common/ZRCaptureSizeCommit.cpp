/*
 * Turns the text of one size field into new field texts, a warning flag and a region size, without
 * touching a widget. The text is read as a number and then passes a fixed order of checks: display
 * present, value changed, value not zero, minimum, display limit, and last the aspect lock. A
 * check that ends the commit early leaves the region size unset, so the caller resizes only for an
 * accepted value.
 */
#include "Common/ZRCaptureSizeCommit.h"

#include <cmath>

namespace {
QString number(qint64 value) { return QString::number(value); }
// Shown values are rounded up in single precision.
QString roundedUp(double value) { return number(static_cast<qint64>(std::ceil(static_cast<float>(value)))); }
} // namespace

qint64 ZRCaptureSizeCommit::integerValue(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Empty text and numbers too large for 64 bits also fail to parse and give 0.
    return ok ? value : 0;
}

ZRCaptureSizeCommit::Result ZRCaptureSizeCommit::commit(Field field, const QString& text, const QRectF& captureRect,
                                                         const std::optional<QSizeF>& displaySize, bool locked)
{
    Result result;
    // 1.
    if (!displaySize) {
        result.answer = false;
        return result;
    }
    const bool width = field == Field::Width;
    // 2.
    const qint64 cur = static_cast<qint64>(width ? captureRect.width() : captureRect.height());
    qint64 v = integerValue(text);
    auto setOwnText = [&](const QString& value) { (width ? result.widthText : result.heightText) = value; };
    // 3.
    if (v == cur)
        return result;
    // 4.
    if (v == 0) {
        setOwnText(number(cur));
        return result;
    }
    // 5.
    if (v < kMinimumSide) {
        // Negative numbers end here too, with the warning, while 0 is put back silently above.
        setOwnText(number(cur));
        result.showSizeWarning = true;
        return result;
    }
    // 6.
    const double displayWidth = displaySize->width();
    const double displayHeight = displaySize->height();
    const double limit = width ? displayWidth : displayHeight;
    if (static_cast<double>(v) > limit) {
        v = static_cast<qint64>(limit);
        setOwnText(number(v));
    }
    // 7.
    if (!locked) {
        result.captureRegionSize = width ? std::pair<qint64, qint64>{v, 0} : std::pair<qint64, qint64>{0, v};
        return result;
    }
    // 8. Aspect ratio of the current rectangle, in doubles.
    const double r = captureRect.width() / captureRect.height();
    if (width) {
        // The clamped height decides the width again: with a square rectangle on a 1920 x 1080
        // display, 1500 becomes 1080 x 1080.
        double h = static_cast<double>(v) / r;
        if (h > displayHeight)
            h = displayHeight;
        const auto w = static_cast<qint64>(r * h);
        result.widthText = roundedUp(static_cast<double>(w));
        // The text rounds up but the region size truncates: at ratio 2, width 501 gives 250.5,
        // shown as 251 and applied as 250.
        result.heightText = roundedUp(h);
        result.captureRegionSize = std::pair<qint64, qint64>{w, static_cast<qint64>(h)};
    } else {
        double w = static_cast<double>(v) * r;
        if (w > displayWidth)
            w = displayWidth;
        const auto h = static_cast<qint64>(w / r);
        result.heightText = roundedUp(static_cast<double>(h));
        result.widthText = roundedUp(w);
        result.captureRegionSize = std::pair<qint64, qint64>{static_cast<qint64>(w), h};
    }
    return result;
}
