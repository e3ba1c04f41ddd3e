// The webcam menu with a camera that another program holds: opened by its button with real
// pointer input, read from the menu shown. The test camera is exclusive as a V4L2 camera is
// (one opener at a time, held through a lock file), and the other program is flock(1).
#include "PanelTestSupport.h"

#include "Common/ZRWebCam/ZRWebCamViewController.h"
#include "Common/ZRWebCam/ZRWebcamWindowController.h"
#include "Platform/Capture/CaptureVideoPreviewLayer.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <X11/keysym.h>

using namespace WindowTest;

namespace {
QString ids(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

const QString kDeskId = QStringLiteral("zr-menu-desk-camera");
const QString kFrontId = QStringLiteral("zr-menu-front-camera");

class PanelWebcamMenuTest : public PanelTest {
protected:
    void SetUp() override
    {
        const QString folder = TestSupport::makeTempDir(QStringLiteral("menu-camera"));
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(40, 160, 60));
        const QString file = folder + QStringLiteral("/frame.jpg");
        ASSERT_TRUE(picture.save(file, "JPEG", 95));
        lockFile = folder + QStringLiteral("/desk.lock");
        desk = std::make_shared<RecordedCameraProvider>(kDeskId, QStringLiteral("Desk Camera"), QSize(320, 240), QStringList{file}, 30);
        desk->setLockFile(lockFile);
        front = std::make_shared<RecordedCameraProvider>(kFrontId, QStringLiteral("Front Camera"), QSize(320, 240), QStringList{file}, 30);
        CameraProvider::registerProvider(front);
        CameraProvider::registerProvider(desk);
        PanelTest::SetUp();
        controller()->setWebcamDeviceId(kFrontId);
    }
    void TearDown() override
    {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
        PanelTest::TearDown();
        CameraProvider::unregisterProvider(desk);
        CameraProvider::unregisterProvider(front);
    }
    // Another program takes the camera and keeps it until killed.
    void holdElsewhere()
    {
        // One process that takes the lock and keeps it: killing it lets go.
        other.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>\"$0\"; flock 9; exec sleep 60"), lockFile});
        ASSERT_TRUE(other.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return desk->isBusy(desk->cameras().first()); }));
    }
    QMenu* openMenu()
    {
        clickOn(ui().webCamSettingButn);
        if (!waitUntil([&] { return panel()->openMenu() && panel()->openMenu()->isVisible(); }))
            return nullptr;
        processEventsFor(100);
        return panel()->openMenu();
    }
    static QAction* itemStartingWith(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions())
            if (action->text().startsWith(title))
                return action;
        return nullptr;
    }
    static void closeMenu(QMenu* menu)
    {
        QPointer<QMenu> open(menu);
        tapKey(XK_Escape);
        waitUntil([&] { return !open || !open->isVisible(); });
        processEventsFor(60);
    }
    // Whether anyone outside could take the camera now.
    bool freeForOthers() const
    {
        int code = -1;
        TestSupport::runProgram(QStringLiteral("flock"), {QStringLiteral("-n"), lockFile, QStringLiteral("true")}, &code);
        return code == 0;
    }

    QString lockFile;
    std::shared_ptr<RecordedCameraProvider> desk, front;
    QProcess other;
};

TEST_F(PanelWebcamMenuTest, ACameraHeldByAnotherProgramIsUnavailableUntilItIsLetGo)
{
    holdElsewhere();
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* busy = itemStartingWith(menu, QStringLiteral("Desk Camera"));
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->text(), ids("IDS_CAMERA_UNAVAILABLE").arg("Desk Camera"));
    EXPECT_FALSE(busy->isEnabled());
    EXPECT_FALSE(busy->isChecked());
    const QString shots = QStringLiteral(ZARKON_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    saveScreenshot(shots + QStringLiteral("/webcam-menu-busy%1.png").arg(compositorRunning() ? "_composited" : ""),
                   menu->geometry().united(ui().webCamSettingButn->window()->geometry()).adjusted(-20, -20, 20, 20));
    QAction* chosen = itemStartingWith(menu, QStringLiteral("Front Camera"));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(), QStringLiteral("Front Camera"));
    EXPECT_TRUE(chosen->isChecked());
    // A click on it chooses nothing.
    click(menu->mapToGlobal(menu->actionGeometry(busy).center()));
    processEventsFor(150);
    EXPECT_EQ(controller()->webcamDeviceId(), kFrontId);
    if (menu == panel()->openMenu() && menu->isVisible())
        closeMenu(menu);

    // Let go: the menu, built afresh, offers it again and it can be chosen.
    other.kill();
    other.waitForFinished();
    ASSERT_TRUE(waitUntil([&] { return freeForOthers(); }));
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* free = itemStartingWith(menu, QStringLiteral("Desk Camera"));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->text(), QStringLiteral("Desk Camera"));
    EXPECT_TRUE(free->isEnabled());
    click(menu->mapToGlobal(menu->actionGeometry(free).center()));
    EXPECT_TRUE(waitUntil([&] { return controller()->webcamDeviceId() == kDeskId; }));
}

TEST_F(PanelWebcamMenuTest, TheCameraWeShowOurselvesIsAvailableAndKeepsRunning)
{
    controller()->setWebcamDeviceId(kDeskId);
    clickOn(ui().webCamButn);
    ASSERT_TRUE(waitUntil([&] { return controller()->webcamWindowController() != nullptr; }));
    auto* webcam = dynamic_cast<ZRWebcamWindowController*>(controller()->webcamWindowController());
    ASSERT_NE(webcam, nullptr);
    CaptureVideoPreviewLayer* preview = webcam->webcamViewController()->previewLayer();
    ASSERT_TRUE(waitUntil([&] { return !preview->currentImage().isNull(); }, 3000));
    // We hold it: nobody else could take it, yet the menu offers it as the chosen camera.
    EXPECT_FALSE(freeForOthers());
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* ours = itemStartingWith(menu, QStringLiteral("Desk Camera"));
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->text(), QStringLiteral("Desk Camera"));
    EXPECT_TRUE(ours->isEnabled());
    EXPECT_TRUE(ours->isChecked());
    closeMenu(menu);
    // Building the menu did not disturb the picture: it still arrives.
    const qint64 before = preview->currentImage().cacheKey();
    EXPECT_TRUE(waitUntil([&] { return preview->currentImage().cacheKey() != before; }, 2000));
    EXPECT_TRUE(webcam->videoDeviceController() != nullptr);

    // Turned off: the camera is free for others at once.
    clickOn(ui().webCamButn);
    ASSERT_TRUE(waitUntil([&] { return controller()->webcamWindowController() == nullptr; }));
    EXPECT_TRUE(freeForOthers());
}
} // namespace
