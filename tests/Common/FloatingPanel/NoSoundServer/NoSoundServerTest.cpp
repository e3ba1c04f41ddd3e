// Without a sound server the audio menu says so instead of listing nothing.
#include "Common/ZRCaptureSourceMenus.h"
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRRecordController.h"
#include "Platform/Foundation/HostResources.h"

#include <QAction>
#include <QElapsedTimer>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
// Before anything connects: this process's sound server is one that is not there.
const bool kNoServer = [] { return setenv("PULSE_SERVER", "unix:/nonexistent/zarkon-test/native", 1) == 0; }();

TEST(NoSoundServer, TheAudioMenuSaysThereIsNoServer)
{
    ASSERT_TRUE(kNoServer);
    ZRRecordController controller;
    ZRFloatingPanelController panel(&controller);
    EXPECT_FALSE(ZRCaptureSourceMenus::soundServerIsRunning());
    QElapsedTimer timer;
    timer.start();
    const auto menu = ZRCaptureSourceMenus::audioMenu(&panel);
    EXPECT_LT(timer.elapsed(), 500);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions.at(2)->isSeparator());
    EXPECT_EQ(actions.at(3)->text(), HostResources::localizedString("IDS_NO_SOUND_SERVER"));
    EXPECT_FALSE(actions.at(3)->isEnabled());
}
} // namespace
