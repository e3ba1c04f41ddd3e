#pragma once
// Owns the capture-region frame window, switches it between its editing and capturing
// display modes, and turns the frame's move and resize notifications into calls of its
// delegate (the recording controller). Main thread; the delegate is not owned.
#include "Common/ZRControllerWindows.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <memory>
#include <vector>

class ZRCaptureRegionWindow;

class ZRCaptureRegionWindowController : public ZRCaptureRegionWindowInterface {
public:
    explicit ZRCaptureRegionWindowController(ZRCaptureRegionWindowControllerDelegate* delegate);
    ~ZRCaptureRegionWindowController() override;

    ZRCaptureRegionWindowControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRCaptureRegionWindowControllerDelegate* delegate) { m_delegate = delegate; }
    ZRCaptureRegionWindow* window() const { return m_window.get(); }

    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    void setLevel(int level) override;
    void orderFrontAgain() override;
    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;

    void setDisplayMode(qint64 mode) override;
    qint64 displayMode() const override;
    void beginCapture() override;
    void endCapture() override;

private:
    void windowDidLoad();

    ZRCaptureRegionWindowControllerDelegate* m_delegate;
    std::unique_ptr<ZRCaptureRegionWindow> m_window;
    std::vector<ZRNotificationCenter::Token> m_observerArray;
};
