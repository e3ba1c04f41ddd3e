#pragma once
// Runs one region selection: one dimmed overlay per display, then the chosen display and
// rectangle (or the cancel) to its delegate, the overlays closed. Escape reaches the
// overlays through one keyboard grab held while they are up. A display that goes away
// takes its overlay along; with none left the selection ends as a cancel.
// Main thread; owns the overlay windows; the delegate is not owned.
#include "Common/ZRCaptureRegion/ZRRegionSelectionView.h"
#include "Common/ZRControllerWindows.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <QPointer>
#include <QRectF>
#include <memory>
#include <optional>
#include <vector>

class XKeyboardGrab;
class ZRRegionSelectionWindow;

class ZRCaptureRegionController : public ZRCaptureRegionSelectionInterface, public ZRRegionSelectionViewDelegate {
public:
    explicit ZRCaptureRegionController(ZRCaptureRegionControllerDelegate* delegate = nullptr);
    ~ZRCaptureRegionController() override;

    ZRCaptureRegionControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRCaptureRegionControllerDelegate* delegate) { m_delegate = delegate; }
    const std::vector<QPointer<ZRRegionSelectionWindow>>& shadyWindows() const { return m_shadyWindows; }

    // Opens the overlays and returns at once; the result comes through the delegate.
    void selectDisplayAndCaptureRegion() override;
    // Only this display gets an overlay (the command line's --display); none: every display.
    void setDisplayFilter(std::optional<quint32> displayId) { m_displayFilter = displayId; }

    void regionSelectionViewDidSelected(ZRRegionSelectionView* view, const QRectF& rect) override;
    void regionSelectionViewDidCancel(ZRRegionSelectionView* view) override;

private:
    void closeShadyWindows();
    void screenParametersDidChange();
    void keyPressed(const XKeyEventInfo& key);

    ZRCaptureRegionControllerDelegate* m_delegate;
    std::vector<QPointer<ZRRegionSelectionWindow>> m_shadyWindows; // owned; deleted later, never inside their own events
    std::unique_ptr<XKeyboardGrab> m_keyboardGrab;
    ZRNotificationCenter::Token m_screenObserver = 0;
    std::optional<quint32> m_displayFilter;
};
