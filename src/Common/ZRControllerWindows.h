#pragma once
// The windows the recording controller creates and drives: the floating panel, the
// capture-region frame, region selection, countdown, paint and webcam windows.
// The controller reaches them only through these interfaces, and gets them from the
// installed ZRWindowFactory (the user interface installs its own; until then a
// factory of invisible stand-ins lets the controller and the command line run).
// Main thread only. The controller owns what the factory returns.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <memory>

class ZRRecordController;

// Window levels, high to low, as the controller uses them.
namespace ZRWindowLevel {
constexpr int SelectionOverlay = 112;
constexpr int QuitWarning = 103; // above every other window of ours that a person must reach past
constexpr int CaptureRegionFrame = 102;
constexpr int WebcamWindow = 101;
constexpr int FloatingPanelWhileAnnotating = 26;
constexpr int Normal = 0;
constexpr int Parked = -1;
} // namespace ZRWindowLevel

// What every controller window offers.
class ZRWindowControllerInterface {
public:
    virtual ~ZRWindowControllerInterface() = default;
    virtual void showWindow() {}
    virtual void close() {}
    virtual bool isVisible() const { return false; }
    virtual void setLevel(int level) { Q_UNUSED(level); }
    // Orders the window out and back to the front so a new level takes effect.
    virtual void orderFrontAgain() {}
    virtual QRectF frame() const { return {}; }
    virtual void setFrame(const QRectF& frame) { Q_UNUSED(frame); }
};

class ZRFloatingPanelInterface : public ZRWindowControllerInterface {
public:
    virtual void finish() {}
    virtual void setCaptureSize(double width, double height) { Q_UNUSED(width); Q_UNUSED(height); }
};

class ZRCaptureRegionWindowInterface : public ZRWindowControllerInterface {
public:
    virtual void beginCapture() {}
    virtual void endCapture() {}
    // 0 none, 1 editable region, 2 editable full screen, 3 region while capturing, 4 full screen while capturing.
    virtual void setDisplayMode(qint64 mode) { m_displayMode = mode; }
    virtual qint64 displayMode() const { return m_displayMode; }

private:
    qint64 m_displayMode = 0;
};

class ZRCaptureRegionSelectionInterface {
public:
    virtual ~ZRCaptureRegionSelectionInterface() = default;
    virtual void selectDisplayAndCaptureRegion() {}
};

// What the frame window's controller tells its delegate; every operation optional.
class ZRCaptureRegionWindowControllerDelegate {
public:
    virtual ~ZRCaptureRegionWindowControllerDelegate() = default;
    virtual void windowWillMove(ZRCaptureRegionWindowInterface* controller) { Q_UNUSED(controller); }
    virtual void windowDidMove(ZRCaptureRegionWindowInterface* controller) { Q_UNUSED(controller); }
    virtual void windowDidResize(ZRCaptureRegionWindowInterface* controller) { Q_UNUSED(controller); }
    virtual void windowDidFinishMove(ZRCaptureRegionWindowInterface* controller) { Q_UNUSED(controller); }
};

// What a region selection tells its delegate; every operation optional. Rectangles as in
// captureRegionDidSelected of the recording controller.
class ZRCaptureRegionControllerDelegate {
public:
    virtual ~ZRCaptureRegionControllerDelegate() = default;
    virtual void captureRegionWillSelected(ZRCaptureRegionSelectionInterface* controller) { Q_UNUSED(controller); }
    virtual void captureRegionDidSelected(ZRCaptureRegionSelectionInterface* controller, quint32 displayId,
                                          const QRectF& globalRect, const QRectF& captureRect)
    {
        Q_UNUSED(controller); Q_UNUSED(displayId); Q_UNUSED(globalRect); Q_UNUSED(captureRect);
    }
    virtual void captureRegionDidCanceled(ZRCaptureRegionSelectionInterface* controller) { Q_UNUSED(controller); }
};

class ZRCountdownInterface : public ZRWindowControllerInterface {};

// What the countdown tells its delegate; both optional.
class ZRCountdownWindowContrllerDelegate {
public:
    virtual ~ZRCountdownWindowContrllerDelegate() = default;
    virtual void countdownDidFinished(ZRCountdownInterface* controller) { Q_UNUSED(controller); }
    virtual void countdownDidCancel(ZRCountdownInterface* controller) { Q_UNUSED(controller); }
};

// The annotation window over the capture region. Tool indices 0 to 6 as the palette's tags;
// line widths in points.
class ZRPaintWindowInterface : public ZRWindowControllerInterface {
public:
    virtual void setToolColor(const QColor& color) { Q_UNUSED(color); }
    virtual void setToolLineSize(double lineSize) { Q_UNUSED(lineSize); }
    virtual void setCurrentTool(qint64 index) { Q_UNUSED(index); }
    // Commits an open text box, then wipes the drawing and its undo history.
    virtual void clear() {}
    // Commits an open text box as one undo step.
    virtual void applyTextTool() {}
    // One step back in the canvas's undo history.
    virtual void undo() {}
};

class ZRWebcamWindowControllerDelegate;

class ZRWebcamWindowInterface : public ZRWindowControllerInterface {
public:
    // The camera's unique id (the name is as the controller has always called it).
    virtual void setDeivceId(const QString& uniqueId) { Q_UNUSED(uniqueId); }
    virtual void setDelegate(ZRWebcamWindowControllerDelegate* delegate) { Q_UNUSED(delegate); }
};

// What the webcam window tells its delegate; every operation optional.
class ZRWebcamWindowControllerDelegate {
public:
    virtual ~ZRWebcamWindowControllerDelegate() = default;
    virtual void webcamWindowDidMove(ZRWebcamWindowInterface* controller) { Q_UNUSED(controller); }
    virtual void webcamWindowDidShown(ZRWebcamWindowInterface* controller) { Q_UNUSED(controller); }
    virtual void webcamWindowDidClosed(ZRWebcamWindowInterface* controller) { Q_UNUSED(controller); }
};

// The preferences window, opened from the panel's preferences button.
class ZRPreferenceWindowInterface : public ZRWindowControllerInterface {
public:
    virtual void showPreferencePanel() { showWindow(); }
    virtual void closePreferencePanel() { close(); }
};

// The media library, shown beside the panel's library button.
class ZRMediaLibraryInterface : public ZRWindowControllerInterface {
public:
    // `anchor`: the button, global screen space (points, y up).
    virtual void showRelativeTo(const QRectF& anchor) { Q_UNUSED(anchor); showWindow(); }
};

// Creates the controller's windows on first use.
class ZRWindowFactory {
public:
    virtual ~ZRWindowFactory() = default;
    virtual std::unique_ptr<ZRFloatingPanelInterface> makeFloatingPanel(ZRRecordController* controller);
    virtual std::unique_ptr<ZRCaptureRegionWindowInterface> makeCaptureRegionWindow(ZRRecordController* delegate);
    virtual std::unique_ptr<ZRCaptureRegionSelectionInterface> makeCaptureRegionSelection(ZRRecordController* delegate);
    virtual std::unique_ptr<ZRCountdownInterface> makeCountdown(quint32 displayId, ZRRecordController* delegate);
    virtual std::unique_ptr<ZRPaintWindowInterface> makePaintWindow(ZRRecordController* controller);
    virtual std::unique_ptr<ZRWebcamWindowInterface> makeWebcamWindow(ZRRecordController* delegate);
    // The panel's library and preferences windows; null while the desktop has none yet
    // (the panel then says so in a tip).
    virtual std::unique_ptr<ZRPreferenceWindowInterface> makePreferenceWindow(ZRRecordController* controller);
    virtual std::unique_ptr<ZRMediaLibraryInterface> makeMediaLibrary(ZRRecordController* controller);

    // The installed factory.
    static ZRWindowFactory& shared();
    // Installs `factory`; null restores the stand-ins.
    static void install(std::unique_ptr<ZRWindowFactory> factory);
};
