// Compositor detection follows a compositing manager that stops and starts while we run.
#include "WindowTestSupport.h"

#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/XCompositorWatcher.h"

#include <QPainter>
#include <QWidget>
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
    QObject listener; // the connection ends with the test
    QObject::connect(watcher, &XCompositorWatcher::compositingChanged, &listener, [&](bool on) { signalled << on; });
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

namespace {
class HalfBlackWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), QColor(0, 0, 0, 128));
    }
};
} // namespace

// What a translucent (ARGB) window looks like on each desktop: blended over what is beneath
// with a compositor; without one its alpha is ignored and the premultiplied colour (here
// black) shows, which is why windows shape themselves instead when none runs.
TEST(CompositorWatcherTest, TranslucencyNeedsTheCompositor)
{
    OtherWindow beneath(QRect(0, 0, 600, 500), QColor(0, 200, 0));
    HalfBlackWindow dim;
    dim.setAttribute(Qt::WA_TranslucentBackground);
    dim.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    dim.setGeometry(100, 100, 300, 200);
    dim.show();
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(&dim)); }));
    const QColor expected = compositorRunning() ? blend(QColor(0, 200, 0), Qt::black, 128 / 255.0) : QColor(Qt::black);
    EXPECT_TRUE(waitUntil([&] { return colorNear(pixelAt(grabScreen(), QPoint(250, 200)), expected, 3); }))
        << pixelAt(grabScreen(), QPoint(250, 200)).name().toStdString();
}
