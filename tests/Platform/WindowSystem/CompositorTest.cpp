// Compositor detection follows a compositing manager that stops and starts while we run.
#include "WindowTestSupport.h"

#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/XCompositorWatcher.h"

#include <gtest/gtest.h>

using namespace WindowTest;

TEST(CompositorWatcherTest, FollowsTheCompositingManager)
{
    const bool environmentHasOne = qgetenv("ZARKON_TEST_COMPOSITOR") == "1";
    XCompositorWatcher* watcher = XCompositorWatcher::shared();
    EXPECT_EQ(watcher->isCompositing(), environmentHasOne);
    EXPECT_EQ(XCompositorWatcher::queryCompositing(), compositorRunning());

    QList<bool> signalled;
    QList<bool> posted;
    QObject::connect(watcher, &XCompositorWatcher::compositingChanged, [&](bool on) { signalled << on; });
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        ZRCompositingDidChangeNotification, nullptr,
        [&](const ZRNotification& n) { posted << n.userInfo.value(QStringLiteral("compositing")).toBool(); });

    // Flip it twice, whichever way the environment started.
    for (int round = 0; round < 2; ++round) {
        const bool want = !watcher->isCompositing();
        SCOPED_TRACE(want ? "start" : "stop");
        ASSERT_TRUE(want ? startCompositor() : stopCompositor());
        EXPECT_TRUE(waitUntil([&] { return watcher->isCompositing() == want; }, 5000));
    }
    EXPECT_EQ(signalled, (QList<bool>{!environmentHasOne, environmentHasOne}));
    EXPECT_EQ(posted, signalled);
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}
