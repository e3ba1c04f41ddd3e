/*
 * Constructs the concrete window controllers behind the abstract window interfaces, so code that
 * asks for a window depends on the interface alone. Each make function builds a new object per
 * call and passes its ownership out through the unique_ptr; nothing is cached here.
 * installIfAvailable() inspects the running application first, so it has to be called after the
 * application object exists.
 */
#include "Common/ZRDesktopWindowFactory.h"

#include "Common/MediaController/ZRMediaPopoverController.h"
#include "Common/Preference/ZRPreferenceController.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionController.h"
#include "Common/ZRCaptureRegionWindowController.h"
#include "Common/ZRCountdownWindowContrller.h"
#include "Common/ZRWebCam/ZRWebcamWindowController.h"
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRPaintWindowController.h"
#include "Common/ZRRecordController.h"

#include <QApplication>
#include <QGuiApplication>

std::unique_ptr<ZRFloatingPanelInterface> ZRDesktopWindowFactory::makeFloatingPanel(ZRRecordController* controller)
{
    return std::make_unique<ZRFloatingPanelController>(controller);
}

std::unique_ptr<ZRCaptureRegionWindowInterface> ZRDesktopWindowFactory::makeCaptureRegionWindow(ZRRecordController* delegate)
{
    return std::make_unique<ZRCaptureRegionWindowController>(delegate);
}

std::unique_ptr<ZRCaptureRegionSelectionInterface>
ZRDesktopWindowFactory::makeCaptureRegionSelection(ZRRecordController* delegate)
{
    return std::make_unique<ZRCaptureRegionController>(delegate);
}

std::unique_ptr<ZRCountdownInterface> ZRDesktopWindowFactory::makeCountdown(quint32 displayId, ZRRecordController* delegate)
{
    return std::make_unique<ZRCountdownWindowContrller>(displayId, delegate);
}

std::unique_ptr<ZRWebcamWindowInterface> ZRDesktopWindowFactory::makeWebcamWindow(ZRRecordController* delegate)
{
    return std::make_unique<ZRWebcamWindowController>(delegate);
}

std::unique_ptr<ZRPaintWindowInterface> ZRDesktopWindowFactory::makePaintWindow(ZRRecordController* controller)
{
    Q_UNUSED(controller);
    return std::make_unique<ZRPaintWindowController>();
}

std::unique_ptr<ZRPreferenceWindowInterface> ZRDesktopWindowFactory::makePreferenceWindow(ZRRecordController* controller)
{
    return std::make_unique<ZRPreferenceController>(controller);
}

std::unique_ptr<ZRMediaLibraryInterface> ZRDesktopWindowFactory::makeMediaLibrary(ZRRecordController*)
{
    return std::make_unique<ZRMediaPopoverController>();
}

bool ZRDesktopWindowFactory::isAvailable()
{
    // The cast gives null when there is no application object and also when it is a
    // QCoreApplication or a plain QGuiApplication, which cannot show widgets. The platform name is
    // compared only after that; on Wayland it differs from "xcb" and the answer is false.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr
        && QGuiApplication::platformName() == QLatin1String("xcb");
}

bool ZRDesktopWindowFactory::installIfAvailable()
{
    // On false no install call is made, so the factory already in use stays.
    if (!isAvailable())
        return false;
    ZRWindowFactory::install(std::make_unique<ZRDesktopWindowFactory>());
    return true;
}
