// The weak proxy forwards to a live target, drops calls once the target is gone, and
// answers identity queries for the target.
#include "Common/ZRWeakProxy.h"
#include "TestSupport.h"
#include "TickTarget.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

TEST(ZRWeakProxy, TimerThroughTheProxyStopsReachingADestroyedTarget)
{
    // Neither object gets a parent, so the test sets the order of destruction itself: the target
    // first, the timer after.
    auto* target = new TickTarget;
    auto* timer = new QTimer;
    timer->setInterval(10);
    // QPointer goes null when the proxy is destroyed, so the last check can see that without
    // touching freed memory.
    QPointer<ZRWeakProxy> proxy = ZRWeakProxy::proxyWithTarget(target, timer);
    proxy->forward(timer, &QTimer::timeout, "tick");
    int fired = 0;
    // This connection bypasses the proxy, so it keeps counting timeouts after the target is gone.
    QObject::connect(timer, &QTimer::timeout, [&] { ++fired; });
    timer->start();

    ASSERT_TRUE(TestSupport::waitFor([&] { return target->ticks >= 3; }, 3000));
    // The proxy does not keep its target alive.
    delete target;
    EXPECT_EQ(proxy->target(), nullptr);
    // Three more timeouts after this count give the connected proxy several chances to forward
    // with its target gone.
    const int firedAtDeath = fired;
    ASSERT_TRUE(TestSupport::waitFor([&] { return fired >= firedAtDeath + 3; }, 3000)); // the timer goes on, harmlessly
    EXPECT_FALSE(proxy->invoke("tick"));

    // The timer owns the proxy.
    delete timer;
    EXPECT_TRUE(proxy.isNull());
}

TEST(ZRWeakProxy, ForwardsCallsTheTargetAnswersAndDropsTheRest)
{
    TickTarget target;
    ZRWeakProxy proxy(&target);
    EXPECT_TRUE(proxy.invoke("tick"));
    EXPECT_EQ(target.ticks, 1);
    EXPECT_TRUE(proxy.invoke("remember", QStringLiteral("three")));
    EXPECT_EQ(target.lastText, QStringLiteral("three"));
    // An optional keeps a real result apart from a failed call: 2 + 3 comes back as 5, while a
    // refusal gives std::nullopt.
    EXPECT_EQ(proxy.call<int>("add", 2, 3), std::optional<int>(5));
    EXPECT_TRUE(proxy.respondsToSelector("tick"));

    struct Case {
        const char* label;
        std::function<bool()> attempt;
    };
    // QObject does have a destroyed() signal that needs no argument, so the last case is refused
    // for being a signal, not for its name or its arguments. The number 3 is not converted to a
    // QString.
    const Case dropped[] = {
        {"unknown method", [&] { return proxy.invoke("tock"); }},
        {"argument of another type", [&] { return proxy.invoke("remember", 3); }},
        {"too many arguments", [&] { return proxy.invoke("tick", 1); }},
        {"too few arguments", [&] { return proxy.invoke("add", 1); }},
        {"result of another type", [&] { return proxy.call<QString>("add", 2, 3).has_value(); }},
        {"a signal is not a call", [&] { return proxy.invoke("destroyed"); }},
    };
    for (const Case& c : dropped)
        EXPECT_FALSE(c.attempt()) << c.label;
    // Both values are still those of the accepted calls, so no refused tick or remember ran before
    // false came back.
    EXPECT_EQ(target.ticks, 1);
    EXPECT_EQ(target.lastText, QStringLiteral("three"));
    EXPECT_FALSE(proxy.respondsToSelector("tock"));

    // The target's most derived method runs.
    LoudTickTarget loud;
    ZRWeakProxy loudProxy(&loud);
    EXPECT_TRUE(loudProxy.invoke("tick"));
    EXPECT_EQ(loud.ticks, 10);
}

TEST(ZRWeakProxy, AnswersIdentityQueriesForTheTarget)
{
    // Ownership sits in a unique_ptr so that the target can be destroyed halfway while the proxy
    // lives on.
    auto target = std::make_unique<LoudTickTarget>();
    target->setObjectName(QStringLiteral("countdown"));
    ZRWeakProxy proxy(target.get());
    EXPECT_TRUE(proxy.isProxy());
    EXPECT_EQ(proxy.target(), target.get());
    EXPECT_EQ(proxy.metaClass(), &LoudTickTarget::staticMetaObject);
    EXPECT_EQ(proxy.superclass(), &TickTarget::staticMetaObject);
    EXPECT_STREQ(proxy.className(), "LoudTickTarget");
    EXPECT_TRUE(proxy.isKindOfClass(&TickTarget::staticMetaObject));
    EXPECT_TRUE(proxy.isKindOfClass(&QObject::staticMetaObject));
    EXPECT_FALSE(proxy.isKindOfClass(&QTimer::staticMetaObject));
    // The proxy denies its own class, because the queries look at the target's meta-object. A kind
    // check accepts ancestors as well; a member check accepts the exact class alone, so TickTarget
    // passes the first and fails the second.
    EXPECT_FALSE(proxy.isKindOfClass(&ZRWeakProxy::staticMetaObject));
    EXPECT_TRUE(proxy.isMemberOfClass(&LoudTickTarget::staticMetaObject));
    EXPECT_FALSE(proxy.isMemberOfClass(&TickTarget::staticMetaObject));
    EXPECT_TRUE(proxy.inherits("TickTarget"));
    EXPECT_FALSE(proxy.inherits("ZRWeakProxy"));
    EXPECT_TRUE(proxy.conformsToProtocol("io.zarkon.test.Ticking"));
    EXPECT_FALSE(proxy.conformsToProtocol("io.zarkon.test.Other"));
    EXPECT_EQ(proxy.hash(), qHash(quintptr(target.get())));
    EXPECT_TRUE(proxy.description().contains(QStringLiteral("LoudTickTarget")));
    EXPECT_TRUE(proxy.description().contains(QStringLiteral("countdown")));
    EXPECT_EQ(proxy.debugDescription(), proxy.description());

    // From here each query about the target must give its empty answer: null, false, 0 or
    // "(null)". isProxy() stays true as it concerns the proxy itself.
    target.reset();
    EXPECT_EQ(proxy.target(), nullptr);
    EXPECT_EQ(proxy.metaClass(), nullptr);
    EXPECT_EQ(proxy.superclass(), nullptr);
    EXPECT_EQ(proxy.className(), nullptr);
    EXPECT_FALSE(proxy.isKindOfClass(&QObject::staticMetaObject));
    EXPECT_FALSE(proxy.isMemberOfClass(&LoudTickTarget::staticMetaObject));
    EXPECT_FALSE(proxy.inherits("QObject"));
    EXPECT_FALSE(proxy.conformsToProtocol("io.zarkon.test.Ticking"));
    // The hash follows the target's address and drops to 0 with it, so it is not stable over the
    // proxy's life.
    EXPECT_EQ(proxy.hash(), 0u);
    EXPECT_EQ(proxy.description(), QStringLiteral("(null)"));
    EXPECT_FALSE(proxy.respondsToSelector("tick"));
    EXPECT_EQ(proxy.call<int>("add", 1, 2), std::nullopt);
    EXPECT_TRUE(proxy.isProxy());
}

TEST(ZRWeakProxy, ProxyOfNoTarget)
{
    // A null target from the start gives the same answers as one that has died.
    ZRWeakProxy proxy(nullptr);
    EXPECT_EQ(proxy.target(), nullptr);
    EXPECT_FALSE(proxy.invoke("tick"));
    EXPECT_EQ(proxy.className(), nullptr);
}
