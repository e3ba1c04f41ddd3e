#pragma once
// The factory of the real windows on an X11 desktop. The launcher installs it when the
// framework runs inside a GUI application on X (the command line keeps the invisible
// stand-ins unless a command needs a window). Each make… returns the window controller
// for one kind of window; a kind whose window is not built yet falls back to the stand-in.
// Main thread only; the controller owns what it returns.
#include "Common/ZRControllerWindows.h"

class ZRDesktopWindowFactory : public ZRWindowFactory {
public:
    std::unique_ptr<ZRFloatingPanelInterface> makeFloatingPanel(ZRRecordController* controller) override;
    std::unique_ptr<ZRCaptureRegionWindowInterface> makeCaptureRegionWindow(ZRRecordController* delegate) override;
    std::unique_ptr<ZRCaptureRegionSelectionInterface> makeCaptureRegionSelection(ZRRecordController* delegate) override;
    std::unique_ptr<ZRCountdownInterface> makeCountdown(quint32 displayId, ZRRecordController* delegate) override;
    std::unique_ptr<ZRPaintWindowInterface> makePaintWindow(ZRRecordController* controller) override;
    std::unique_ptr<ZRWebcamWindowInterface> makeWebcamWindow(ZRRecordController* delegate) override;
    // The panel's preferences window and library popover.
    std::unique_ptr<ZRPreferenceWindowInterface> makePreferenceWindow(ZRRecordController* controller) override;
    std::unique_ptr<ZRMediaLibraryInterface> makeMediaLibrary(ZRRecordController* controller) override;

    // True when real windows can be shown: a QApplication (widgets) on the xcb platform.
    static bool isAvailable();
    // Installs this factory when isAvailable(); returns whether it did.
    static bool installIfAvailable();
};
