#pragma once
// What the frame and overlay tests share: a recording controller whose frame window and
// region selection are the real ones (the other windows stay invisible stand-ins), a
// full-screen window of "another application" as the scene, and pixel helpers.
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionController.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Common/ZRCaptureRegionWindowController.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>

class RegionWindowsFactory : public ZRWindowFactory {
public:
    std::unique_ptr<ZRCaptureRegionWindowInterface> makeCaptureRegionWindow(ZRRecordController* delegate) override
    {
        return std::make_unique<ZRCaptureRegionWindowController>(delegate);
    }
    std::unique_ptr<ZRCaptureRegionSelectionInterface> makeCaptureRegionSelection(ZRRecordController* delegate) override
    {
        return std::make_unique<ZRCaptureRegionController>(delegate);
    }
};

class RegionWindowsTest : public ::testing::Test {
protected:
    static inline const QColor kScene{40, 120, 200};

    void SetUp() override
    {
        ZRWindowFactory::install(std::make_unique<RegionWindowsFactory>());
        const auto main = Screen::mainScreen();
        ASSERT_TRUE(main.has_value());
        mainScreen = *main;
        // One pixel short of the display: a manager puts an undecorated window of the display's
        // size in its full-screen layer, above every other.
        scene = std::make_unique<WindowTest::OtherWindow>(mainScreen.xGeometry().adjusted(0, 0, -1, -1), kScene);
        scene->activate();
        WindowTest::waitUntil([&] { return !WindowTest::windowManagerRunning() || WindowTest::activeWindow() == scene->id(); });
        WindowTest::movePointer(QPoint(5, 5));
    }
    void TearDown() override
    {
        controller.reset();
        scene.reset();
        ZRWindowFactory::install(nullptr);
        Screen::setScreensForTesting(std::nullopt);
        ScreenRecordPresetMgr::defaultManager()->reload();
        WindowTest::processEventsFor(50);
    }
    ZRRecordController& makeController()
    {
        controller = std::make_unique<ZRRecordController>();
        return *controller;
    }
    // Saves a screenshot under the build folder for people to look at.
    static void keepScreenshot(const QString& name)
    {
        const QString dir = QStringLiteral(ZARKON_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        const QString suffix = WindowTest::compositorRunning() ? QStringLiteral("_composited") : QString();
        WindowTest::saveScreenshot(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
    }
    // A screen-space rectangle as root-window pixels.
    static QRect xRect(const QRectF& screenRect) { return Screen::screenRectToXRect(screenRect); }

    Screen mainScreen;
    std::unique_ptr<WindowTest::OtherWindow> scene;
    std::unique_ptr<ZRRecordController> controller;
};
