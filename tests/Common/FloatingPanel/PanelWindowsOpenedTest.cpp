// The panel's library and preferences buttons open the real windows, pressed as a person
// presses them.
#include "PanelTestSupport.h"

#include "Common/MediaController/ZRMediaViewController.h"
#include "Common/Preference/ZRPreferencePane.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "Common/ZRCaptureRegionWindowController.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <utility>

using namespace WindowTest;

namespace {
QWidget* visibleTopLevel(const QString& objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

TEST_F(PanelTest, LibraryButtonOpensThePopoverAtTheButton)
{
    clickOn(ui().mediaButn);
    QWidget* popover = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (popover = visibleTopLevel(QStringLiteral("mediaPopover"))) != nullptr; }, 3000));
    TestSupport::waitFor([&] { return popover->isActiveWindow(); }, 2000);
    const QRect button(ui().mediaButn->mapToGlobal(QPoint(0, 0)), ui().mediaButn->size());
    const QRect frame = popover->frameGeometry();
    // Hanging from the button, or standing on it when there is no room below.
    EXPECT_TRUE(frame.top() == button.bottom() + 1 || frame.bottom() == button.top() - 1)
        << frame.top() << " " << frame.bottom() << " button " << button.top() << "-" << button.bottom();
    EXPECT_NE(popover->findChild<QWidget*>(QStringLiteral("browserView")), nullptr);
    // Pressed again: the same popover, not a second one.
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(TestSupport::waitFor([&] { return !popover->isVisible(); }, 2000));
    clickOn(ui().mediaButn);
    ASSERT_TRUE(TestSupport::waitFor([&] { return popover->isVisible(); }, 3000));
}

TEST_F(PanelTest, PreferencesButtonOpensThePreferencesWindow)
{
    clickOn(ui().preferenceButn);
    QWidget* window = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (window = visibleTopLevel(QStringLiteral("preferenceWindow"))) != nullptr; }, 3000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences"));
    EXPECT_NE(window->findChild<ZRPreferencePane*>(QStringLiteral("GENERAL_PANEL")), nullptr);
    int exitCode = 0;
    const QString found = TestSupport::runProgram(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Preferences")}, &exitCode);
    EXPECT_FALSE(found.trimmed().isEmpty()) << "the X server shows it";
}


// The windows a person opens from the panel are never covered by the region's frame, which
// stays above the other application's window all the while.
TEST_F(PanelTest, WindowsOpenedFromThePanelAreNotCoveredByTheFrame)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "layers are the window manager's";
    const auto main = Screen::mainScreen();
    ASSERT_TRUE(main);
    const QRect screen = Screen::screenRectToXRect(main->frame());
    OtherWindowOptions decorated;
    decorated.decorated = true;
    OtherWindow other(screen.adjusted(0, 0, 0, -100), QColor(40, 90, 40), decorated);
    ASSERT_TRUE(other.activate());
    auto* frameController = dynamic_cast<ZRCaptureRegionWindowController*>(controller()->captureRegionWindowController());
    ASSERT_NE(frameController, nullptr);
    // Out of the way in the top-left corner first.
    const auto regionAt = [&](const QRect& xCapture) {
        controller()->setCaptureRegion(main->displayId(), Screen::xRectToScreenRect(xCapture).translated(-main->frame().topLeft()));
    };
    regionAt(QRect(20, 20, 200, 150));
    const unsigned long frame = windowOf(frameController->window());
    ASSERT_TRUE(waitUntil([&] { return isViewable(frame) && isStackedAbove(frame, other.id()); }));

    struct Case {
        const char* name;
        QWidget* button;
        std::function<QWidget*()> window;
    } cases[] = {
        {"library", ui().mediaButn, [] { return visibleTopLevel(QStringLiteral("mediaPopover")); }},
        {"preferences", ui().preferenceButn, [] { return visibleTopLevel(QStringLiteral("preferenceWindow")); }},
        {"folder chooser", ui().recordButn, [this] { return panel()->folderChooser(); }},
    };
    controller()->setExportDirectory(QDir(m_outputDirectory).filePath(QStringLiteral("gone")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        regionAt(QRect(20, 20, 200, 150));
        processEventsFor(200);
        clickOn(c.button);
        QWidget* window = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (window = c.window()) && window->isVisible() && window->isActiveWindow(); }, 5000));
        const unsigned long id = windowOf(window);
        const QRect area = frameGeometry(id);
        movePointer(QPoint(screen.right() - 5, screen.bottom() - 5));
        ASSERT_TRUE(waitUntil([&] { return isStackedAbove(id, frame); }));
        // The region's outline is about to run down the middle of the window: that strip,
        // once its content has settled (the library fills its thumbnails as they come).
        // (Not the library's arrow strip: the part beside its arrow is see-through.)
        const QRect strip(area.center().x() - 12, area.top() + 24, 24, area.height() - 48);
        QImage before = grabScreen(strip);
        ASSERT_TRUE(waitUntil([&] {
            processEventsFor(300);
            const QImage now = grabScreen(strip);
            return std::exchange(before, now) == now;
        }, 10000));

        // The outline now runs right across the window, and round it on the other
        // application's window.
        const QRect across(area.center().x(), area.top() - 60, area.width(), area.height() + 120);
        regionAt(across);
        ASSERT_TRUE(waitUntil([&] { return frameGeometry(frame).contains(across); }));
        processEventsFor(300);
        EXPECT_TRUE(waitUntil([&] { return isStackedAbove(id, frame); }));
        EXPECT_TRUE(isStackedAbove(frame, other.id()));
        EXPECT_TRUE(waitUntil([&] { return differingPixels(grabScreen(strip), before, 6) == 0; }))
            << differingPixels(grabScreen(strip), before, 6) << " pixels of the window are covered";
        const QPoint outlineOutside(across.left() - 1, area.top() - 30);
        EXPECT_FALSE(colorNear(pixelAt(grabScreen(), outlineOutside), QColor(40, 90, 40), 10)) << "the outline shows";
        if (const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR"); !shots.isEmpty())
            saveScreenshot(shots + QStringLiteral("/panel-window-over-frame-%1%2.png")
                                       .arg(QString::fromLatin1(c.name).replace(' ', '-'))
                                       .arg(compositorRunning() ? "-composited" : ""));
        window->close();
        ASSERT_TRUE(waitUntil([&] { return !isViewable(id); }));
    }
}
} // namespace
