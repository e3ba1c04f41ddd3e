/*
 * Runs a real recording controller for each test and drives its panel with pointer clicks at the
 * widgets' screen positions. Set-up launches the controller and waits until the X server shows the
 * panel; the helpers then click, let events run and poll for the outcome. Tear-down stops a
 * running recording before finishing the controller. The panel pointer is borrowed from the
 * current controller, so it must be fetched again after every launch.
 */
#include "PanelTestSupport.h"

#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRFloatPanel.h"
#include "Common/ZRSettings.h"
#include "Common/ZRTipsPopover.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

using namespace WindowTest;

// Runs once per suite, before a controller exists, so that the controllers launched later get the
// desktop's windows.
void PanelTest::SetUpTestSuite()
{
    ASSERT_TRUE(ZRDesktopWindowFactory::installIfAvailable());
}

void PanelTest::SetUp()
{
    m_outputDirectory = TestSupport::makeTempDir(QStringLiteral("panel-output"));
    // The settings object is shared by the whole process, so a lock left on by an earlier test
    // would carry over.
    ZRSettings::sharedSettings()->setCaptureRegionScaleLocked(false);
    launch();
}

void PanelTest::launch()
{
    // A test may launch again midway; the old controller is finished and destroyed before its
    // successor is built. Pointers taken from panel() or ui() before that are stale afterwards.
    if (m_controller) {
        m_controller->finish();
        m_controller.reset();
    }
    m_controller = std::make_unique<ZRRecordController>();
    m_controller->setExportDirectory(m_outputDirectory);
    m_controller->setAudioDeviceId(QStringLiteral("sine"));
    m_controller->launch();
    m_panel = dynamic_cast<ZRFloatingPanelController*>(m_controller->floatingPanelController());
    ASSERT_NE(m_panel, nullptr);
    // Clicks go to screen coordinates, so they would miss a panel whose window is not yet mapped.
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(m_panel->window())); }));
    processEventsFor(120);
}

void PanelTest::TearDown()
{
    if (auto* tip = ZRTipsPopover::current())
        tip->close();
    if (m_controller && m_controller->recordingState() != ZRRecordingStateStopped) {
        bool done = false;
        // Both the callback and the stopped state are awaited, for up to ten seconds, so that
        // finish() does not cut into a recording still being written.
        m_controller->stopRecording([&](bool, const std::optional<QString>&) { done = true; });
        waitUntil([&] { return done && m_controller->recordingState() == ZRRecordingStateStopped; }, 10000);
    }
    if (m_controller)
        m_controller->finish();
    m_controller.reset();
    m_panel = nullptr;
    processEventsFor(50);
}

QPoint PanelTest::centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

void PanelTest::clickOn(QWidget* widget)
{
    click(centreOf(widget));
    processEventsFor(60);
}

void PanelTest::clickAt(QWidget* widget, const QPoint& offset)
{
    click(widget->mapToGlobal(offset));
    processEventsFor(60);
}

QRect PanelTest::panelGeometry() const
{
    return frameGeometry(windowOf(m_panel->window()));
}

bool PanelTest::waitForPanelHeight(int height, int timeoutMs) const
{
    // The height is read from the X server, which applies a resize some time after it is
    // requested, hence the polling.
    return waitUntil([&] { return panelGeometry().height() == height; }, timeoutMs);
}

void PanelTest::startRecordingByButton()
{
    clickOn(ui().recordButn);
    ASSERT_TRUE(waitUntil([&] { return m_controller->recordingState() == ZRRecordingStateRecording; }, 10000));
    processEventsFor(100);
}

QString PanelTest::stopRecordingByButton()
{
    // Video and audio recordings have separate stop buttons, and only the one on show can be
    // clicked.
    QWidget* stop = ui().videoRecordingView->isVisible() ? static_cast<QWidget*>(ui().stopButn)
                                                          : static_cast<QWidget*>(ui().stopAudioButn);
    // Counted before the click, so that a larger count proves a new entry: with 3 recordings
    // stored, the wait ends at 4. The stopped state alone would not show that the file had been
    // registered.
    const int before = ZRMediaDatabase::sharedDB()->queryMediaNewestFirst().size();
    clickOn(stop);
    if (!waitUntil([&] {
            return m_controller->recordingState() == ZRRecordingStateStopped
                && ZRMediaDatabase::sharedDB()->queryMediaNewestFirst().size() > before;
        }, 15000))
        return {};
    // The query lists the newest first, so the first row is the recording just stopped.
    return ZRMediaDatabase::sharedDB()->queryMediaNewestFirst().first().at(ZRMediaDatabase::MediaColumnPath).toString();
}
