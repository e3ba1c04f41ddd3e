// Keeping the display awake through the session's screen-saver service or the X screen
// saver, and the workspace notifications reaching the callback.
#include "Common/SystemService.h"
#include "FakeScreenSaver.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/System/WorkspaceMonitor.h"
#include "TestSupport.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/scrnsaver.h>

namespace {
using Answer = FakeScreenSaver::Answer;

// The X server's screen-saver state as another client sees it, with a 1 s timeout so
// that an idle test server blanks quickly unless something suspends it.
class ScreenSaverProbe {
public:
    ScreenSaverProbe() : m_display(XOpenDisplay(nullptr))
    {
        XSetScreenSaver(m_display, 1, 0, DontPreferBlanking, AllowExposures);
        XSync(m_display, False);
    }
    ~ScreenSaverProbe()
    {
        XSetScreenSaver(m_display, 0, 0, DontPreferBlanking, AllowExposures);
        XResetScreenSaver(m_display);
        XCloseDisplay(m_display);
    }
    // Wakes the saver, then tells whether it came on again within `ms`.
    bool activatesWithin(int ms)
    {
        XResetScreenSaver(m_display);
        XSync(m_display, False);
        return TestSupport::waitFor([this] { return state() == ScreenSaverOn; }, ms);
    }

private:
    int state()
    {
        XScreenSaverInfo info {};
        XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), &info);
        return info.state;
    }
    Display* m_display;
};

bool screenSaverServiceRegistered()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver"));
}
} // namespace

TEST(SystemService, InhibitsThroughTheSessionsScreenSaverService)
{
    FakeScreenSaverHost host;
    ASSERT_TRUE(host.registered);
    SystemService service;

    // Stop without start: true, nothing released.
    EXPECT_TRUE(service.enableSystemSleep());
    EXPECT_TRUE(host.service.calls().isEmpty());

    // Start, stop, start: each start takes a new assertion whose id is the cookie.
    EXPECT_TRUE(service.disableSystemSleep());
    EXPECT_EQ(service.displaySleepAssertionID(), 41u);
    EXPECT_TRUE(service.enableSystemSleep());
    EXPECT_EQ(service.displaySleepAssertionID(), 0u);
    EXPECT_TRUE(service.disableSystemSleep());
    EXPECT_EQ(service.displaySleepAssertionID(), 42u);

    // Two starts: the second is refused and asks for nothing.
    EXPECT_FALSE(service.disableSystemSleep());
    EXPECT_EQ(service.displaySleepAssertionID(), 42u);
    EXPECT_TRUE(service.enableSystemSleep());
    EXPECT_TRUE(service.enableSystemSleep());

    const QList<FakeScreenSaver::Call> calls = host.service.calls();
    const QStringList expected {"Inhibit 41", "UnInhibit 41", "Inhibit 42", "UnInhibit 42"};
    QStringList seen;
    for (const auto& c : calls)
        seen << QStringLiteral("%1 %2").arg(c.method).arg(c.cookie);
    EXPECT_EQ(seen, expected);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first().application, HostResources::applicationDisplayName());
    EXPECT_FALSE(calls.first().application.isEmpty());
    EXPECT_FALSE(calls.first().reason.isEmpty());
}

TEST(SystemService, UnusableAnswersFallBackToTheXScreenSaver)
{
    struct Case {
        const char* label;
        Answer answer;
        QStringList calls; // what the service sees over one start and stop
    };
    const Case cases[] = {
        {"service refuses", Answer::Error, {"Inhibit 0"}},
        // Cookie 0 is given back at once: it could not be told from "none held".
        {"cookie 0", Answer::ZeroCookie, {"Inhibit 0", "UnInhibit 0"}},
    };
    for (const Case& c : cases) {
        FakeScreenSaverHost host;
        ASSERT_TRUE(host.registered);
        host.service.setAnswer(c.answer);
        SystemService service;
        EXPECT_TRUE(service.disableSystemSleep()) << c.label;
        EXPECT_EQ(service.displaySleepAssertionID(), DisplaySleepInhibitor::screenSaverSuspendId) << c.label;
        EXPECT_TRUE(service.enableSystemSleep()) << c.label;
        QStringList seen;
        for (const auto& call : host.service.calls())
            seen << QStringLiteral("%1 %2").arg(call.method).arg(call.cookie);
        EXPECT_EQ(seen, c.calls) << c.label;
    }
}

TEST(SystemService, WithoutAServiceSuspendsTheXScreenSaver)
{
    ASSERT_FALSE(screenSaverServiceRegistered());
    ScreenSaverProbe probe;
    // The probe itself works: an idle server blanks after its 1 s timeout.
    ASSERT_TRUE(probe.activatesWithin(4000));

    SystemService service;
    EXPECT_TRUE(service.enableSystemSleep());
    EXPECT_TRUE(service.disableSystemSleep());
    EXPECT_EQ(service.displaySleepAssertionID(), DisplaySleepInhibitor::screenSaverSuspendId);
    EXPECT_FALSE(probe.activatesWithin(2500));
    // A second start neither takes nor stacks a second suspension: one stop ends it.
    EXPECT_FALSE(service.disableSystemSleep());
    EXPECT_TRUE(service.enableSystemSleep());
    EXPECT_EQ(service.displaySleepAssertionID(), 0u);
    EXPECT_TRUE(probe.activatesWithin(4000));

    // Start, stop, start.
    EXPECT_TRUE(service.disableSystemSleep());
    EXPECT_FALSE(probe.activatesWithin(2500));
    EXPECT_TRUE(service.enableSystemSleep());
    EXPECT_TRUE(probe.activatesWithin(4000));
}

TEST(SystemService, DesktopChangesReachTheCallback)
{
    SystemService service;
    QStringList names;
    service.setCallback([&](const QString& name, const ZRNotification& n) {
        EXPECT_EQ(n.name, name);
        names << name;
    });
    EXPECT_EQ(service.observerArray().size(), 3);

    Display* x = XOpenDisplay(nullptr);
    const Atom atom = XInternAtom(x, "_NET_CURRENT_DESKTOP", False);
    auto setDesktop = [&](long desktop) {
        XChangeProperty(x, DefaultRootWindow(x), atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        XSync(x, False);
    };
    setDesktop(3);
    ASSERT_TRUE(TestSupport::waitFor([&] { return names.size() >= 1; }, 3000));
    EXPECT_EQ(names, QStringList {ZRWorkspaceActiveSpaceDidChangeNotification});
    // The same desktop written again is no change.
    setDesktop(3);
    TestSupport::waitFor([] { return false; }, 300);
    EXPECT_EQ(names.size(), 1);
    setDesktop(4);
    ASSERT_TRUE(TestSupport::waitFor([&] { return names.size() >= 2; }, 3000));

    // Without a callback nothing is called, and nothing breaks.
    service.setCallback({});
    setDesktop(5);
    TestSupport::waitFor([] { return false; }, 300);
    EXPECT_EQ(names.size(), 2);
    XDeleteProperty(x, DefaultRootWindow(x), atom);
    XCloseDisplay(x);
}

TEST(SystemService, SleepAndWakeFromLogindReachTheCallback)
{
    // A private bus stands in for the system bus; a client on it owns logind's name.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return daemon.canReadLine(); }, 5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        QDBusConnection systemBus = QDBusConnection::connectToBus(address, QStringLiteral("zr-test-system"));
        QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("zr-test-logind"));
        QDBusConnection stranger = QDBusConnection::connectToBus(address, QStringLiteral("zr-test-stranger"));
        ASSERT_TRUE(systemBus.isConnected() && logind.isConnected() && stranger.isConnected());
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        WorkspaceMonitor monitor(systemBus);
        EXPECT_TRUE(monitor.watchesSleep());
        QStringList names;
        const auto observe = [&](const QString& name) {
            return ZRNotificationCenter::defaultCenter().addObserver(name, &monitor, [&names](const ZRNotification& n) {
                names << n.name;
            });
        };
        const auto sleepToken = observe(ZRWorkspaceWillSleepNotification);
        const auto wakeToken = observe(ZRWorkspaceDidWakeNotification);
        auto prepareForSleep = [](QDBusConnection& from, bool start) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << start;
            from.send(signal);
        };

        prepareForSleep(logind, true);
        ASSERT_TRUE(TestSupport::waitFor([&] { return names.size() >= 1; }, 3000));
        prepareForSleep(logind, false);
        ASSERT_TRUE(TestSupport::waitFor([&] { return names.size() >= 2; }, 3000));
        EXPECT_EQ(names, (QStringList {ZRWorkspaceWillSleepNotification, ZRWorkspaceDidWakeNotification}));
        // Only logind itself is believed.
        prepareForSleep(stranger, true);
        TestSupport::waitFor([] { return false; }, 400);
        EXPECT_EQ(names.size(), 2);

        ZRNotificationCenter::defaultCenter().removeObserver(sleepToken);
        ZRNotificationCenter::defaultCenter().removeObserver(wakeToken);
    }
    for (const char* name : {"zr-test-system", "zr-test-logind", "zr-test-stranger"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    daemon.terminate();
    daemon.waitForFinished(5000);
}

TEST(SystemService, WithoutASystemBusLogsOneLineAndGoesOn)
{
    TestSupport::LogCapture log;
    {
        WorkspaceMonitor monitor(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zr-bus"),
                                                               QStringLiteral("zr-test-nobus")));
        EXPECT_FALSE(monitor.watchesSleep());
        EXPECT_TRUE(monitor.watchesDesktops());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("zr-test-nobus"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("no system bus")).size(), 1);

    // The shared service comes up all the same in this environment (no system bus here).
    SystemService* shared = SystemService::defualtSystemService();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(SystemService::defualtSystemService(), shared);
    EXPECT_EQ(shared->displaySleepAssertionID(), 0u);
    EXPECT_EQ(shared->observerArray().size(), 3);
}
