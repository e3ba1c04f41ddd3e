/*
 * Supplies the default window factory and the single slot that holds the factory in use. Its
 * windows display nothing: they keep at most a visible flag and a frame, and the preference and
 * library windows are null. Installing a factory changes only windows made afterwards; those
 * already handed out stay with their owners.
 */
#include "Common/ZRControllerWindows.h"

namespace {
// Invisible stand-ins: they remember what a window would show so the flow stays
// consistent (a panel "shown" reports itself visible).
template <class Base>
class StandInWindow : public Base {
public:
    void showWindow() override { m_visible = true; }
    void close() override { m_visible = false; }
    bool isVisible() const override { return m_visible; }
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF& frame) override { m_frame = frame; }

private:
    bool m_visible = false;
    QRectF m_frame;
};

class StandInPanel : public StandInWindow<ZRFloatingPanelInterface> {
public:
    // The interface's own finish does nothing, which would leave a finished panel reporting itself
    // visible.
    void finish() override { close(); }
};

std::unique_ptr<ZRWindowFactory>& installed()
{
    // Created on the first call, so shared works before anything is installed. Returned by
    // reference so that install can replace the content.
    static std::unique_ptr<ZRWindowFactory> factory = std::make_unique<ZRWindowFactory>();
    return factory;
}
} // namespace

std::unique_ptr<ZRFloatingPanelInterface> ZRWindowFactory::makeFloatingPanel(ZRRecordController*)
{
    return std::make_unique<StandInPanel>();
}

std::unique_ptr<ZRCaptureRegionWindowInterface> ZRWindowFactory::makeCaptureRegionWindow(ZRRecordController*)
{
    return std::make_unique<StandInWindow<ZRCaptureRegionWindowInterface>>();
}

std::unique_ptr<ZRCaptureRegionSelectionInterface> ZRWindowFactory::makeCaptureRegionSelection(ZRRecordController*)
{
    // The interface class itself serves here: its selection call does nothing and reports nothing
    // to the controller.
    return std::make_unique<ZRCaptureRegionSelectionInterface>();
}

std::unique_ptr<ZRCountdownInterface> ZRWindowFactory::makeCountdown(quint32, ZRRecordController*)
{
    return std::make_unique<StandInWindow<ZRCountdownInterface>>();
}

std::unique_ptr<ZRPaintWindowInterface> ZRWindowFactory::makePaintWindow(ZRRecordController*)
{
    return std::make_unique<StandInWindow<ZRPaintWindowInterface>>();
}

std::unique_ptr<ZRWebcamWindowInterface> ZRWindowFactory::makeWebcamWindow(ZRRecordController*)
{
    return std::make_unique<StandInWindow<ZRWebcamWindowInterface>>();
}

std::unique_ptr<ZRPreferenceWindowInterface> ZRWindowFactory::makePreferenceWindow(ZRRecordController*)
{
    return nullptr;
}

std::unique_ptr<ZRMediaLibraryInterface> ZRWindowFactory::makeMediaLibrary(ZRRecordController*)
{
    return nullptr;
}

ZRWindowFactory& ZRWindowFactory::shared()
{
    // The reference holds only until the next install, which destroys the previous factory.
    return *installed();
}

void ZRWindowFactory::install(std::unique_ptr<ZRWindowFactory> factory)
{
    installed() = factory ? std::move(factory) : std::make_unique<ZRWindowFactory>();
}
