/*
 * Shows the selection overlay, blocks on the main loop until the user chooses or cancels, then
 * turns the chosen rectangle into both forms a Choice carries. The overlay reports to a Waiter,
 * whose flag ends the loop and whose display id tells a choice from a cancel.
 */
#include "RegionPicker.h"

#include "Common/ZRCaptureRegion/ZRCaptureRegionController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/Screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <cmath>
#include <limits>

namespace RegionPicker {

namespace {
class Waiter : public ZRCaptureRegionControllerDelegate {
public:
    void captureRegionDidSelected(ZRCaptureRegionSelectionInterface*, quint32 displayId, const QRectF&,
                                  const QRectF& captureRect) override
    {
        // The values are stored before the flag that ends the wait; a cancel sets the flag alone
        // and leaves m_displayId empty.
        m_displayId = displayId;
        m_captureRect = captureRect;
        m_done = true;
    }
    void captureRegionDidCanceled(ZRCaptureRegionSelectionInterface*) override { m_done = true; }

    bool m_done = false;
    std::optional<quint32> m_displayId;
    QRectF m_captureRect;
};
} // namespace

Outcome pick(std::optional<quint32> displayId, Choice* choice, QString* error)
{
    // The cast also fails when no application object exists or when it is a plain
    // QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || QGuiApplication::platformName() != QLatin1String("xcb")) {
        *error = QStringLiteral("choosing a region needs an X display");
        return Outcome::Failed;
    }
    if (displayId && !Screen::screen(*displayId)) {
        QStringList ids;
        for (const Screen& s : Screen::screens())
            ids << QString::number(s.displayId());
        *error = QStringLiteral("no display with id '%1' (displays: %2; see 'zarkon displays')")
                     .arg(*displayId)
                     .arg(ids.join(QStringLiteral(", ")));
        return Outcome::Failed;
    }
    Waiter waiter;
    // Declared after the waiter, so it is destroyed first and its delegate outlives it.
    ZRCaptureRegionController controller(&waiter);
    controller.setDisplayFilter(displayId);
    controller.selectDisplayAndCaptureRegion();
    // With no overlay window nothing could set m_done, so this must come before the wait.
    if (controller.shadyWindows().empty()) {
        *error = QStringLiteral("the X server reports no display");
        return Outcome::Failed;
    }
    runMainLoopUntil([&] { return waiter.m_done; }, std::numeric_limits<int>::max());
    if (!waiter.m_displayId)
        return Outcome::Cancelled;
    // Looked up again because the display may have gone while the overlay was open.
    const auto screen = Screen::screen(*waiter.m_displayId);
    if (!screen) {
        *error = QStringLiteral("the chosen display went away");
        return Outcome::Failed;
    }
    // The region is whole points from the bottom-left corner; in pixels from the top-left
    // corner it is clipped to the display.
    const double scale = screen->backingScaleFactor() > 0 ? screen->backingScaleFactor() : 1.0;
    const QRectF topLeft = screen->systemRectToScreenRect(waiter.m_captureRect);
    // toAlignedRect rounds outwards: at scale 1.5, x 5 and width 3 span 7.5 to 12, giving x 7 and
    // width 5. The clip rectangle starts at 0,0 because the pixels are relative to this display.
    const QRect pixels = QRectF(topLeft.x() * scale, topLeft.y() * scale, topLeft.width() * scale,
                                topLeft.height() * scale)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), screen->xGeometry().size()));
    // Written on success alone; a cancelled or failed pick leaves *choice untouched.
    choice->target.displayId = *waiter.m_displayId;
    choice->target.captureRect = waiter.m_captureRect;
    choice->pixels = pixels;
    return Outcome::Chosen;
}

QString describe(const Choice& choice)
{
    const QRect& p = choice.pixels;
    return QStringLiteral("%1 %2,%3,%4,%5").arg(choice.target.displayId).arg(p.x()).arg(p.y()).arg(p.width()).arg(p.height());
}

} // namespace RegionPicker
