// The window list read from the X server, and the window at a point.
#include "TestWindows.h"
#include "WindowTestSupport.h"

#include "Common/ZRCaptureRegion/ZRScreenWindow.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowListReader.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace WindowTest;

namespace {
std::shared_ptr<ZRScreenWindow> entryFor(const QList<std::shared_ptr<ZRScreenWindow>>& list, unsigned long id)
{
    for (const auto& w : list)
        if (w->windowId() == id)
            return w;
    return nullptr;
}

QList<quint32> idsOf(const QList<std::shared_ptr<ZRScreenWindow>>& list)
{
    QList<quint32> ids;
    for (const auto& w : list)
        ids << w->windowId();
    return ids;
}

QString ownProcessName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    comm.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}
} // namespace

// Titles in the encodings applications really use, a window without a title, owners from
// WM_CLASS or from the process, all with their bounds.
TEST(WindowListTest, EntriesCarryTitleOwnerAndBounds)
{
    struct Case {
        const char* label;
        OtherWindowOptions options;
        std::optional<QString> name;
        std::optional<QString> owner; // empty QString: this process's name
    };
    auto opts = [](std::optional<QByteArray> net, std::optional<QByteArray> wm, QByteArray cls, std::optional<long> pid) {
        OtherWindowOptions o;
        o.netWmName = std::move(net);
        o.wmName = std::move(wm);
        o.wmClassName = cls;
        o.wmClassInstance = cls.toLower();
        o.pid = pid;
        return o;
    };
    const long pid = long(getpid());
    const Case cases[] = {
        {"utf-8 title", opts(QByteArray("Caf\xc3\xa9 \xe2\x80\x94 notes"), {}, "Editor", {}),
         QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\x94 notes"), QStringLiteral("Editor")},
        {"broken utf-8, Latin-1 WM_NAME", opts(QByteArray("bad \xff\xfe"), QByteArray("caf\xe9"), "Viewer", {}),
         QString::fromLatin1("caf\xe9"), QStringLiteral("Viewer")},
        {"only broken utf-8", opts(QByteArray("bad \xff"), {}, "Broken", {}), QString::fromUtf8("bad \xff"),
         QStringLiteral("Broken")},
        {"no title", opts({}, {}, "Nameless", {}), std::nullopt, QStringLiteral("Nameless")},
        {"owner from the process", opts(QByteArray("Terminal"), {}, "", pid), QStringLiteral("Terminal"), QString()},
        {"empty title", opts(QByteArray(""), {}, "Blank", {}), QString(""), QStringLiteral("Blank")},
    };
    std::vector<std::unique_ptr<OtherWindow>> windows;
    int x = 20;
    for (const Case& c : cases) {
        OtherWindowOptions o = c.options;
        o.decorated = windows.size() % 2 == 0;
        windows.push_back(std::make_unique<OtherWindow>(QRect(x, 100, 200, 150), Qt::darkGreen, o));
        x += 260;
    }
    processEventsFor(200);
    const auto list = ZRScreenWindow::windowsList(XWindowListReader::optionOnScreenOnly);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const auto entry = entryFor(list, windows[i]->id());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name(), c.name);
        EXPECT_EQ(entry->ownerName(), c.owner && c.owner->isNull() ? std::optional<QString>(ownProcessName()) : c.owner);
        EXPECT_EQ(entry->layer(), QVariant(qint64(0)));
        // The main display is the whole test screen at scale 1: window-list space is X's pixels.
        // Decorated windows include their manager's frame.
        EXPECT_EQ(entry->frame(), QRectF(frameGeometry(windows[i]->id())));
        if (windowManagerRunning() && i % 2 == 0) {
            EXPECT_GT(entry->frame().height(), 150.0);
        }
    }
}

// Front to back as the server stacks them; our windows marked not shareable are left out,
// other windows of ours are not.
TEST(WindowListTest, OrderFollowsStackingAndLeavesOutUnshareable)
{
    OtherWindow a(QRect(0, 0, 300, 300), Qt::darkGreen);
    OtherWindow b(QRect(100, 100, 300, 300), Qt::darkBlue);
    OtherWindow c(QRect(200, 200, 300, 300), Qt::darkRed);
    ColourWindow marked(Qt::red, QRect(600, 100, 200, 200));
    XWindowTraits::makeNonActivating(&marked);
    XWindowTraits::setNotShareable(&marked, true);
    XWindowLevels::setLevel(&marked, 102);
    ColourWindow plain(Qt::blue, QRect(850, 100, 200, 200));
    ASSERT_TRUE(showAndWait(marked));
    ASSERT_TRUE(showAndWait(plain));
    // b in front, then a, then c.
    ASSERT_TRUE(c.activate());
    ASSERT_TRUE(a.activate());
    ASSERT_TRUE(b.activate());
    processEventsFor(200);

    const QList<quint32> ids = idsOf(ZRScreenWindow::windowsList(XWindowListReader::optionOnScreenOnly));
    EXPECT_FALSE(ids.contains(quint32(windowOf(&marked))));
    EXPECT_TRUE(ids.contains(quint32(windowOf(&plain))));
    const qsizetype ib = ids.indexOf(quint32(b.id())), ia = ids.indexOf(quint32(a.id())), ic = ids.indexOf(quint32(c.id()));
    ASSERT_GE(ib, 0);
    EXPECT_LT(ib, ia);
    EXPECT_LT(ia, ic);
    // The reader's own order equals the server's (front-most first).
    QList<quint32> server;
    if (windowManagerRunning()) {
        const QList<unsigned long> stacking = clientStacking();
        for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
            server << quint32(*it);
    } else {
        const QList<unsigned long> children = rootChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (isViewable(*it))
                server << quint32(*it);
    }
    QList<quint32> listed;
    for (const QVariantMap& d : XWindowListReader::windowList(XWindowListReader::optionOnScreenOnly))
        listed << d.value(XWindowListKey::number).toUInt();
    QList<quint32> serverListed;
    for (quint32 id : server)
        if (listed.contains(id))
            serverListed << id;
    EXPECT_EQ(listed, serverListed);
}

// A window that closes while the list is read is left out, with a log line, and the rest
// of the list is complete; a description of a window that is gone is none.
TEST(WindowListTest, WindowClosedDuringListing)
{
    OtherWindow first(QRect(0, 0, 200, 200), Qt::darkGreen);
    auto doomed = std::make_unique<OtherWindow>(QRect(250, 0, 200, 200), Qt::darkBlue);
    OtherWindow last(QRect(500, 0, 200, 200), Qt::darkRed);
    const quint32 doomedId = quint32(doomed->id());
    TestSupport::LogCapture log;
    XWindowListReader::setVisitHookForTesting([&](quint32 number) {
        if (number == doomedId)
            doomed->destroy();
    });
    const QList<quint32> ids = idsOf(ZRScreenWindow::windowsList(XWindowListReader::optionOnScreenOnly));
    XWindowListReader::setVisitHookForTesting({});
    EXPECT_FALSE(ids.contains(doomedId));
    EXPECT_TRUE(ids.contains(quint32(first.id())));
    EXPECT_TRUE(ids.contains(quint32(last.id())));
    EXPECT_TRUE(log.contains(QStringLiteral("went away while it was listed")));
    EXPECT_FALSE(XWindowListReader::describeWindow(doomedId).has_value());
}

// On-screen only leaves out unmapped windows and those on another desktop; desktop elements
// (dock, desktop) go when asked.
TEST(WindowListTest, OptionsSelectWhatIsListed)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "unmapped windows and desktops need a manager";
    OtherWindow shown(QRect(0, 0, 200, 200), Qt::darkGreen);
    OtherWindow hidden(QRect(250, 0, 200, 200), Qt::darkBlue);
    OtherWindow dock(QRect(500, 0, 200, 50), Qt::darkRed);
    Display* d = display();
    // A dock: its type set and the manager told by unmapping and mapping again.
    XUnmapWindow(d, dock.id());
    WindowTest::sync();
    waitUntil([&] { return !isViewable(dock.id()); });
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const long dockType = long(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False));
    XChangeProperty(d, dock.id(), type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dockType), 1);
    XMapWindow(d, dock.id());
    // Iconified: the manager unmaps it but keeps it in its list.
    XIconifyWindow(d, hidden.id(), DefaultScreen(d));
    WindowTest::sync();
    ASSERT_TRUE(waitUntil([&] { return isViewable(dock.id()) && !isViewable(hidden.id()); }));
    processEventsFor(100);

    struct Case {
        quint32 option;
        bool shown, hidden, dock;
    } cases[] = {{0, true, true, true},
                 {XWindowListReader::optionOnScreenOnly, true, false, true},
                 {XWindowListReader::optionOnScreenOnly | XWindowListReader::optionExcludeDesktopElements, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const QList<quint32> ids = idsOf(ZRScreenWindow::windowsList(c.option));
        EXPECT_EQ(ids.contains(quint32(shown.id())), c.shown);
        EXPECT_EQ(ids.contains(quint32(hidden.id())), c.hidden);
        EXPECT_EQ(ids.contains(quint32(dock.id())), c.dock);
    }
    const auto entry = entryFor(ZRScreenWindow::windowsList(0), dock.id());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->layer(), QVariant(qint64(20)));
}

// The window under a point below a given one: the overlay itself never answers, frames
// that let the pointer through do not either, and the bare desktop gives none.
TEST(WindowListTest, WindowAtPointBelowAWindow)
{
    OtherWindow back(QRect(0, 0, 600, 500), Qt::darkGreen);
    OtherWindow front(QRect(100, 100, 300, 300), Qt::darkBlue);
    ASSERT_TRUE(front.activate());
    ColourWindow frame(Qt::red, QRect(50, 50, 500, 400));
    XWindowTraits::makeNonActivating(&frame);
    XWindowLevels::setLevel(&frame, 102);
    XWindowShape::setInputRegion(&frame, QRegion(0, 0, 500, 400) - QRegion(10, 10, 480, 380));
    ColourWindow overlay(QColor(0, 0, 0), QRect(0, 0, 1920, 1080));
    XWindowTraits::makeNonActivating(&overlay);
    XWindowLevels::setLevel(&overlay, 112);
    ASSERT_TRUE(showAndWait(frame));
    ASSERT_TRUE(waitForInputShape(windowOf(&frame)));
    ASSERT_TRUE(showAndWait(overlay));
    const quint32 overlayNumber = XWindowListReader::windowNumberOf(&overlay);
    const double height = 1080; // the test screen; screen space has y up
    auto at = [&](QPoint xPoint, quint32 below) {
        return XWindowListReader::windowNumberAtPoint(QPointF(xPoint.x() + 0.5, height - xPoint.y() - 0.5), below);
    };
    struct Case {
        const char* label;
        QPoint point;
        quint32 below;
        quint32 expected;
    } cases[] = {
        {"the overlay itself when asked from the top", QPoint(1500, 800), 0, overlayNumber},
        {"inside the frame: the window beneath", QPoint(250, 250), overlayNumber, quint32(front.id())},
        {"on the frame's band: the frame", QPoint(52, 250), overlayNumber, quint32(windowOf(&frame))},
        {"below the front window", QPoint(250, 250), quint32(front.id()), quint32(back.id())},
        {"only the desktop there", QPoint(1500, 800), overlayNumber, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(at(c.point, c.below), c.expected);
    }
    // The description of the window found is what the list says of it.
    const auto description = XWindowListReader::describeWindow(quint32(front.id()));
    ASSERT_TRUE(description.has_value());
    const auto window = ZRScreenWindow::screenWindow(*description);
    EXPECT_EQ(window->frame(), QRectF(frameGeometry(front.id())));
    EXPECT_EQ(window->name(), QStringLiteral("Other application"));
}

// Descriptions as they come: missing entries, the full unsigned range of numbers, unusable
// bounds, and the sharing states the applier keeps or skips.
TEST(ZRScreenWindowTest, RecordsFromDescriptions)
{
    const QVariantMap full{{XWindowListKey::number, quint32(0xFFFFFFF0u)},
                           {XWindowListKey::name, QStringLiteral("Title")},
                           {XWindowListKey::ownerName, QStringLiteral("Owner")},
                           {XWindowListKey::layer, qint64(3)},
                           {XWindowListKey::bounds, XWindowListReader::boundsEntry(QRectF(1.5, 2, 300, 200))},
                           {XWindowListKey::sharingState, qint64(1)}};
    auto w = ZRScreenWindow::screenWindow(full);
    EXPECT_EQ(w->windowId(), 0xFFFFFFF0u);
    EXPECT_EQ(w->name(), QStringLiteral("Title"));
    EXPECT_EQ(w->ownerName(), QStringLiteral("Owner"));
    EXPECT_EQ(w->layer(), QVariant(qint64(3)));
    EXPECT_EQ(w->frame(), QRectF(1.5, 2, 300, 200));

    auto empty = ZRScreenWindow::screenWindow({});
    EXPECT_EQ(empty->windowId(), 0u);
    EXPECT_FALSE(empty->name().has_value());
    EXPECT_FALSE(empty->ownerName().has_value());
    EXPECT_FALSE(empty->layer().isValid());
    EXPECT_EQ(empty->frame(), QRectF());

    QVariantMap badBounds = full;
    badBounds[XWindowListKey::bounds] = QVariantMap{{QStringLiteral("X"), 1}, {QStringLiteral("Y"), 2}};
    EXPECT_EQ(ZRScreenWindow::screenWindow(badBounds)->frame(), QRectF());

    struct Case {
        QVariant sharing;
        bool kept;
    } cases[] = {{qint64(0), false}, {qint64(1), true}, {qint64(2), true}, {QVariant(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sharing.toString().toStdString());
        QVariantMap d = full;
        if (c.sharing.isValid())
            d[XWindowListKey::sharingState] = c.sharing;
        else
            d.remove(XWindowListKey::sharingState);
        QList<std::shared_ptr<ZRScreenWindow>> list;
        windowListApplierFunction(d, &list);
        EXPECT_EQ(list.size(), c.kept ? 1 : 0);
    }
}
