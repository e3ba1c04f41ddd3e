/*
 * Turns the display and region options into a display id and an optional rectangle in points. The
 * display is settled first, because the region is checked against that display's pixel size and
 * converted with its scale. Both functions return false with a message for the user in error,
 * which must not be null.
 */
#include "CaptureCommandOptions.h"

#include "Platform/X11/Screen.h"
#include "Platform/X11/XConnection.h"

#include <QStringList>

namespace CaptureCommandOptions {

bool checkDisplay(QString* error)
{
    const QByteArray display = qgetenv("DISPLAY");
    // Kept apart from the failure below so that the user can tell a missing setting from a server
    // that does not answer.
    if (display.isEmpty()) {
        *error = QStringLiteral("no X display (DISPLAY is not set)");
        return false;
    }
    if (!XConnection::display()) {
        *error = QStringLiteral("cannot open the X display '%1'").arg(QString::fromLocal8Bit(display));
        return false;
    }
    return true;
}

bool resolveCaptureTarget(const QString& displayText, const QString& regionText, CaptureTarget* target, QString* error)
{
    std::optional<Screen> screen;
    if (displayText.isEmpty()) {
        screen = Screen::mainScreen();
        if (!screen) {
            *error = QStringLiteral("the X server reports no display");
            return false;
        }
    } else {
        bool ok = false;
        const uint id = displayText.toUInt(&ok);
        // Text that is not a number leaves screen empty, so it gets the same message as an unknown
        // id, with the valid ids listed.
        if (ok)
            screen = Screen::screen(id);
        if (!screen) {
            QStringList ids;
            for (const Screen& s : Screen::screens())
                ids << QString::number(s.displayId());
            *error = QStringLiteral("no display with id '%1' (displays: %2; see 'zarkon displays')")
                         .arg(displayText, ids.join(QStringLiteral(", ")));
            return false;
        }
    }
    // Written before the region is checked: after a bad region the call returns false, but target
    // already has the new display and no rectangle.
    target->displayId = screen->displayId();
    target->captureRect.reset();
    if (regionText.isEmpty())
        return true;

    // Empty parts are kept, so "1,,2,3" has four parts and fails at the second one, where toInt
    // clears ok and ends the loop.
    const QStringList parts = regionText.split(QLatin1Char(','));
    int values[4] = {0, 0, 0, 0};
    bool ok = parts.size() == 4;
    for (int i = 0; ok && i < 4; ++i)
        values[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("--region wants X,Y,W,H in whole pixels, not '%1'").arg(regionText);
        return false;
    }
    const QRect pixels(values[0], values[1], values[2], values[3]);
    const QSize displayPixels = screen->xGeometry().size();
    // Also turns away zero and negative sizes.
    if (pixels.width() < 16 || pixels.height() < 16) {
        *error = QStringLiteral("--region must be at least 16x16 pixels");
        return false;
    }
    // A region may touch the edge. On a display 1920 pixels wide, x 1820 with width 100 ends at
    // 1920 and passes, while x 1821 does not.
    if (pixels.x() < 0 || pixels.y() < 0 || pixels.x() + pixels.width() > displayPixels.width()
        || pixels.y() + pixels.height() > displayPixels.height()) {
        *error = QStringLiteral("--region %1 is not inside the display (%2x%3 pixels)")
                     .arg(regionText)
                     .arg(displayPixels.width())
                     .arg(displayPixels.height());
        return false;
    }
    // Pixels from the top-left corner to points from the bottom-left corner of the display.
    const double scale = screen->backingScaleFactor() > 0 ? screen->backingScaleFactor() : 1.0;
    // At scale 2 the region 200,100,800,600 becomes 100,50,400,300 in points. The origin is still
    // the top-left corner here; the next call changes that.
    const QRectF topLeftPoints(pixels.x() / scale, pixels.y() / scale, pixels.width() / scale, pixels.height() / scale);
    target->captureRect = screen->screenRectToSystemRect(topLeftPoints);
    return true;
}

} // namespace CaptureCommandOptions
