/*
 * Exercises the serial queue, main-thread dispatch, notifications, property observation and host
 * resources. Work crosses threads both ways: from the test thread to a SerialQueue's worker, and
 * from a worker or a plain std::thread back to main. What lands on main later is awaited with
 * TestSupport::waitFor, while queued work is awaited with drain(), sync() or the queue's
 * destruction. Callbacks capture locals by reference, so they have to finish, or be removed,
 * before the test returns.
 */
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/Foundation/SerialQueue.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "TestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

TEST(SerialQueue, RunsTasksInOrderOnOneNamedThread)
{
    SerialQueue queue("zr.test");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            // The first task records the worker's id and the later ones compare with it; drain()
            // returns before the test thread reads it.
            if (i == 0)
                worker = std::this_thread::get_id();
            EXPECT_EQ(worker, std::this_thread::get_id());
            EXPECT_TRUE(queue.isCurrent());
            order.push_back(i);
        });
    queue.drain();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, SyncFromInsideTheQueueRunsInline)
{
    SerialQueue queue("zr.test");
    bool ran = false;
    // The inner sync() is called on the queue's own thread; if it waited for its turn instead of
    // running inline, it would wait for itself forever.
    queue.sync([&] { queue.sync([&] { ran = true; }); });
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, DestructionRunsWhatIsQueued)
{
    std::atomic<int> count{0};
    {
        SerialQueue queue("zr.test");
        // count outlives the queue, whose destruction at the closing brace must run the tasks
        // still waiting rather than discard them.
        for (int i = 0; i < 50; ++i)
            queue.async([&] { count++; });
    }
    EXPECT_EQ(count.load(), 50);
}

TEST(MainQueue, DispatchFromAnotherThreadRunsOnMain)
{
    SerialQueue queue("zr.test");
    bool onMain = false;
    bool ran = false;
    // Both flags are set on main, the thread that polls them, and onMain comes first, so it is
    // final once ran is seen.
    queue.async([&] { dispatchMain([&] { onMain = isMainThread(); ran = true; }); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return ran; }));
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, DispatchAfterWaitsAtLeastTheDelay)
{
    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    dispatchMainAfter(50, [&] { firedAt = clock.elapsed(); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return firedAt >= 0; }));
    // The 5 ms of slack allows for a timer that fires slightly early.
    EXPECT_GE(firedAt, 45);
}

TEST(NotificationCenter, DeliversByNameAndSenderAndStopsAfterRemoval)
{
    auto& center = ZRNotificationCenter::defaultCenter();
    int sender = 0, other = 0;
    int any = 0, fromSender = 0;
    // A null sender means posts from anyone: t1 counts those of sender and other (2), t2 only
    // those of &sender (1), and zr.test.b reaches neither.
    const auto t1 = center.addObserver(QStringLiteral("zr.test.a"), nullptr, [&](const ZRNotification&) { any++; });
    const auto t2 = center.addObserver(QStringLiteral("zr.test.a"), &sender, [&](const ZRNotification&) { fromSender++; });
    center.post(QStringLiteral("zr.test.a"), &sender);
    center.post(QStringLiteral("zr.test.a"), &other);
    center.post(QStringLiteral("zr.test.b"), &sender);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(fromSender, 1);
    center.removeObserver(t1);
    center.removeObserver(t2);
    center.post(QStringLiteral("zr.test.a"), &sender);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(fromSender, 1);
}

TEST(NotificationCenter, PostFromAnotherThreadIsDeliveredOnMain)
{
    auto& center = ZRNotificationCenter::defaultCenter();
    bool onMain = false;
    bool got = false;
    const auto token = center.addObserver(QStringLiteral("zr.test.thread"), nullptr, [&](const ZRNotification& n) {
        onMain = isMainThread();
        got = n.userInfo.value(QStringLiteral("k")).toInt() == 7;
    });
    // join() only shows that post() has returned; the delivery on main still has to be waited for.
    std::thread([&] { center.post(QStringLiteral("zr.test.thread"), nullptr, {{QStringLiteral("k"), 7}}); }).join();
    ASSERT_TRUE(TestSupport::waitFor([&] { return got; }));
    EXPECT_TRUE(onMain);
    center.removeObserver(token);
}

class Observed : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
public:
    int value() const { return m_value; }
    void setValue(int v) { m_value = v; emit valueChanged(); }
signals:
    void valueChanged();
private:
    int m_value = 5;
};

TEST(Observe, DeliversTheCurrentValueAtRegistrationThenChanges)
{
    Observed object;
    std::vector<int> seen;
    // The lambda gets 5 during registration. The signal carries no argument, so the 6 comes from
    // reading value() again, and both arrive without any waiting.
    observe(&object, &Observed::value, &Observed::valueChanged, &object, [&](int v) { seen.push_back(v); });
    object.setValue(6);
    EXPECT_EQ(seen, (std::vector<int>{5, 6}));
}

TEST(HostResources, StringsTableAndIdentity)
{
    EXPECT_EQ(HostResources::localizedString(QStringLiteral("IDS_OK")), QStringLiteral("OK"));
    EXPECT_TRUE(HostResources::localizedString(QStringLiteral("IDS_NOT_A_KEY")).isEmpty());
    EXPECT_EQ(HostResources::applicationId(), QStringLiteral("io.zarkon.Zarkon"));
    EXPECT_EQ(HostResources::applicationDisplayName(), QStringLiteral("Zarkon"));
}

TEST(HostResources, ImageWithABundleThatLacksItIsNull)
{
    const QString bundle = QStringLiteral(":/no-such-bundle");
    EXPECT_TRUE(HostResources::imageNamed(QStringLiteral("icon_pen"), &bundle).isNull());
    EXPECT_TRUE(HostResources::imageNamed(QStringLiteral("no_such_image")).isNull());
}

#include "FoundationTest.moc"
