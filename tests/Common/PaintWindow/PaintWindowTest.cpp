// The annotation window and its palette as a person uses them: real pointer and key input over
// the window under the window manager (with and without a compositor), results read back from
// screenshots of the root window, the window's geometry, state and shape.
#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Tools/CorePaintTextTool.h"
#include "Common/CorePaint/ZRPaintTextView.h"
#include "Common/CoreUI/ZRColorButton.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRFloatPanel.h"
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRPaintPanel.h"
#include "Common/ZRPaintWindowController.h"
#include "Common/ZRPaintingViewController.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"
#include "PaintWindowTestSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <gtest/gtest.h>

using namespace WindowTest;
using PaintTest::PaintWindowFactory;

namespace {
const QRect kRegion(200, 150, 800, 600); // X space
const QColor kBeneath(20, 40, 120);      // another application's window under the region

QPoint at(int x, int y) { return kRegion.topLeft() + QPoint(x, y); }

class PaintWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PaintWindowFactory::install()); }

    void SetUp() override
    {
        ZRSettings::sharedSettings()->setDrawingColorIndex(0);
        ZRSettings::sharedSettings()->setDrawingSizeIndex(0);
        m_beneath = std::make_unique<OtherWindow>(kRegion.adjusted(-40, -40, 40, 40), kBeneath);
        ASSERT_TRUE(m_beneath->activate());
        processEventsFor(100);
    }

    void TearDown() override
    {
        m_paint.reset();
        m_beneath.reset();
        Screen::setScreensForTesting(std::nullopt);
        processEventsFor(50);
    }

    void open()
    {
        m_paint = std::make_unique<ZRPaintWindowController>();
        m_paint->setFrame(Screen::xRectToScreenRect(kRegion));
        m_paint->showWindow();
        ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(m_paint->window())); }));
        processEventsFor(600); // the manager has placed it and the input window follows
    }

    CorePaintView* canvas() const { return m_paint->corePaintView(); }

    // Waits until the screen shows `colour` at `point` (the server and compositor lag a little).
    static bool showsColour(const QPoint& point, const QColor& colour, int tolerance = 40)
    {
        const bool shown = waitUntil(
            [&] { return colorNear(pixelAt(grabScreen(QRect(point, QSize(1, 1))), {0, 0}), colour, tolerance); }, 2000);
        const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR");
        if (!shown && !shots.isEmpty()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            saveScreenshot(shots + QStringLiteral("/failed-%1-%2.png")
                                       .arg(QString::fromLatin1(info->name()).replace('/', '_'))
                                       .arg(compositorRunning() ? "composited" : "shaped"));
        }
        return shown;
    }

    std::unique_ptr<OtherWindow> m_beneath;
    std::unique_ptr<ZRPaintWindowController> m_paint;
};

TEST_F(PaintWindowTest, LiesOverTheRegionAtLevel25OnEveryDesktopWithoutActivating)
{
    open();
    const unsigned long window = windowOf(m_paint->window());
    EXPECT_EQ(frameGeometry(window), kRegion);
    EXPECT_EQ(windowGeometry(window), kRegion);
    EXPECT_TRUE(netWmState(window).contains("_NET_WM_STATE_ABOVE"));
    const QList<long> desktop = cardinalProperty(window, "_NET_WM_DESKTOP");
    ASSERT_EQ(desktop.size(), 1);
    EXPECT_EQ(desktop[0] & 0xFFFFFFFFL, 0xFFFFFFFFL);
    // Nothing drawn: what lies beneath shows through.
    EXPECT_TRUE(showsColour(at(400, 300), kBeneath, 12));
    // A gesture leaves the other application active and its window without a press.
    drag(at(100, 100), at(300, 250), 10);
    processEventsFor(200);
    EXPECT_EQ(activeWindow(), m_beneath->id());
    EXPECT_EQ(m_beneath->buttonPresses(), 0);
    EXPECT_TRUE(showsColour(at(100, 175), Qt::red));
    EXPECT_TRUE(showsColour(at(200, 175), kBeneath, 12)); // inside the outline
}

struct ToolCase {
    int tool;
    QPoint from, to;
    QPoint probe; // region-relative point on the figure
};

class ToolDrawsTest : public PaintWindowTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolDrawsTest, AGestureShowsTheFigureInRed)
{
    const ToolCase c = GetParam();
    ZRSettings::sharedSettings()->setDrawingSizeIndex(3);
    open();
    m_paint->setCurrentTool(c.tool);
    drag(at(c.from.x(), c.from.y()), at(c.to.x(), c.to.y()), 12);
    processEventsFor(200);
    const QPoint probe = at(c.probe.x(), c.probe.y());
    if (c.tool == 5) {
        // The marker is half transparent: blended with what lies beneath under a compositor,
        // its stored (darkened) red without one.
        EXPECT_TRUE(waitUntil([&] {
            const QColor p = pixelAt(grabScreen(QRect(probe, QSize(1, 1))), {0, 0});
            return p.red() > 100 && p.green() < 60 && !colorNear(p, Qt::red, 40);
        }, 2000));
    } else {
        EXPECT_TRUE(showsColour(probe, Qt::red)) << "tool " << c.tool;
    }
    if (const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR"); !shots.isEmpty())
        saveScreenshot(shots + QStringLiteral("/paint-tool-%1%2.png").arg(c.tool).arg(compositorRunning() ? "-composited" : ""));
    // Away from the figure the window stays see-through.
    EXPECT_TRUE(showsColour(at(700, 550), kBeneath, 12));
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolDrawsTest,
                         ::testing::Values(ToolCase{0, {100, 100}, {300, 250}, {100, 175}},
                                           ToolCase{1, {100, 100}, {300, 300}, {200, 100}},
                                           ToolCase{2, {100, 100}, {300, 100}, {200, 100}},
                                           ToolCase{3, {100, 300}, {400, 300}, {250, 300}},
                                           ToolCase{4, {100, 400}, {400, 400}, {250, 400}},
                                           ToolCase{5, {100, 450}, {400, 450}, {250, 450}}));

// A shape gesture that grows far out and comes back: pressed, dragged with the button held
// through `path`, released at its end.
void shapeDrag(const QList<QPoint>& path)
{
    movePointer(at(path.front().x(), path.front().y()));
    processEventsFor(30);
    pressButton();
    processEventsFor(30);
    for (qsizetype i = 1; i < path.size(); ++i) {
        const QPoint from = path[i - 1], to = path[i];
        for (int s = 1; s <= 8; ++s) {
            movePointer(at(from.x() + (to.x() - from.x()) * s / 8, from.y() + (to.y() - from.y()) * s / 8));
            processEventsFor(8);
        }
    }
    releaseButton();
    processEventsFor(200);
}

class ShapeToolTest : public PaintWindowTest, public ::testing::WithParamInterface<int> {};

// Without a compositor the window is exactly its painted pixels (half coverage or more) after
// a gesture whose figure grew over most of the region and shrank again.
TEST_P(ShapeToolTest, TheBoundingShapeIsExactlyThePaintedPixelsAfterRelease)
{
    open();
    if (!m_paint->window()->isShaped())
        GTEST_SKIP() << "composited: the window is not shaped";
    m_paint->setCurrentTool(GetParam());
    shapeDrag({{100, 100}, {750, 560}, {420, 330}, {300, 250}});
    const QImage& image = canvas()->image();
    QRegion painted;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(row[x]) < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(row[x]) >= 128)
                ++x;
            painted += QRect(start, y, x - start, 1);
        }
    }
    ASSERT_FALSE(painted.isEmpty());
    QRegion shape;
    for (const QRect& r : shapeRectangles(windowOf(m_paint->window()), ShapeKind::Bounding))
        shape += r;
    // What the region holds outside the window's rectangle is no part of the window.
    shape &= QRect(QPoint(0, 0), kRegion.size());
    // Compared as pixel sets: the server may band the same pixels differently.
    const QRegion differing = shape.xored(painted);
    EXPECT_TRUE(differing.isEmpty()) << "differing pixels within " << differing.boundingRect().x() << ","
                                     << differing.boundingRect().y() << " " << differing.boundingRect().width() << "x"
                                     << differing.boundingRect().height() << ", " << differing.rectCount() << " rects";
    // The far corner the figure reached on the way shows what lies beneath again.
    EXPECT_TRUE(showsColour(at(750, 560), kBeneath, 12));
    EXPECT_FALSE(shape.contains(QPoint(750, 560)));
}

INSTANTIATE_TEST_SUITE_P(Tools, ShapeToolTest, ::testing::Values(0, 1, 2, 3));

// Pixels where a figure was a moment ago show the window beneath again while the drag goes
// on, with and without a compositor; the figure's new pixels show in red.
TEST_F(PaintWindowTest, PixelsBeneathAShrinkingFigureComeBackDuringTheDrag)
{
    ZRSettings::sharedSettings()->setDrawingSizeIndex(3);
    open();
    m_paint->setCurrentTool(2); // line
    movePointer(at(100, 300));
    processEventsFor(30);
    pressButton();
    processEventsFor(30);
    for (int x = 100; x <= 700; x += 60) {
        movePointer(at(x, 300));
        processEventsFor(10);
    }
    ASSERT_TRUE(showsColour(at(650, 300), Qt::red));
    for (int x = 700; x >= 300; x -= 50) {
        movePointer(at(x, 300));
        processEventsFor(10);
    }
    // Still pressed: the line now ends at 300.
    EXPECT_TRUE(showsColour(at(650, 300), kBeneath, 12));
    EXPECT_TRUE(showsColour(at(500, 300), kBeneath, 12));
    EXPECT_TRUE(showsColour(at(200, 300), Qt::red));
    releaseButton();
    processEventsFor(150);
    EXPECT_TRUE(showsColour(at(650, 300), kBeneath, 12));
    EXPECT_TRUE(showsColour(at(200, 300), Qt::red));
}

// Counts the exposures of one X window that reach Qt: native filters installed later run first,
// so one installed before the window's own sees what that one lets through.
class ExposeCounter : public QAbstractNativeEventFilter {
public:
    ExposeCounter() { qApp->installNativeEventFilter(this); }
    ~ExposeCounter() override { qApp->removeNativeEventFilter(this); }
    unsigned long window = 0;
    int count = 0;
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_EXPOSE && reinterpret_cast<const xcb_expose_event_t*>(event)->window == window)
            ++count;
        return false;
    }
};

// Without a compositor the window puts a figure's drag steps itself, in fewer rectangles than it
// repainted, and the exposures its growing shape brings do not make Qt put the figure again;
// hidden and shown again, the window is exposed as ever and shows the drawing.
TEST_F(PaintWindowTest, WhileShapedDragStepsArePutOnceAndAWindowShownAgainShowsTheDrawing)
{
    ExposeCounter exposes;
    ZRSettings::sharedSettings()->setDrawingSizeIndex(3);
    open();
    ZRPaintPanel* panel = m_paint->window();
    if (!panel->isShaped())
        GTEST_SKIP() << "composited: Qt puts every repaint";
    exposes.window = windowOf(panel);
    m_paint->setCurrentTool(1); // ellipse
    movePointer(at(100, 100));
    processEventsFor(30);
    pressButton();
    processEventsFor(30);
    const ZRPaintPanel::DirectRepaints before = panel->directRepaints();
    exposes.count = 0;
    for (int i = 1; i <= 12; ++i) {
        movePointer(at(100 + 50 * i, 100 + 34 * i));
        processEventsFor(15);
    }
    const ZRPaintPanel::DirectRepaints after = panel->directRepaints();
    if (const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR"); !shots.isEmpty())
        saveScreenshot(shots + QStringLiteral("/paint-ellipse-dragging-shaped.png"));
    EXPECT_EQ(exposes.count, 0);
    EXPECT_GT(after.rects - before.rects, 12);
    EXPECT_LT(after.puts - before.puts, after.rects - before.rects);
    releaseButton();
    processEventsFor(200);
    EXPECT_TRUE(showsColour(at(400, 100), Qt::red));
    EXPECT_TRUE(showsColour(at(400, 300), kBeneath, 12));

    panel->hide();
    processEventsFor(200);
    EXPECT_TRUE(showsColour(at(400, 100), kBeneath, 12));
    panel->show();
    processEventsFor(600);
    EXPECT_GT(exposes.count, 0);
    EXPECT_TRUE(showsColour(at(400, 100), Qt::red));
    EXPECT_TRUE(showsColour(at(400, 300), kBeneath, 12));
}

TEST_F(PaintWindowTest, TextTypedWithRealKeysIsDrawnAndEscapeEndsTheBox)
{
    open();
    m_paint->setCurrentTool(6);
    click(at(100, 100));
    processEventsFor(200);
    auto* text = dynamic_cast<CorePaintTextTool*>(canvas()->currentTool());
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->textbox(), nullptr);
    for (unsigned long key : {XK_H, XK_E, XK_L, XK_L, XK_O})
        tapKey(key);
    processEventsFor(200);
    EXPECT_EQ(text->textbox()->toPlainText(), QStringLiteral("hello"));
    tapKey(XK_Escape);
    processEventsFor(200);
    EXPECT_EQ(text->textbox(), nullptr);
    // The text went into the image, and the keys did not reach the application beneath.
    const QImage& image = canvas()->image();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(painted, 20);
    EXPECT_EQ(activeWindow(), m_beneath->id());
}

TEST_F(PaintWindowTest, KeysUndoAndRedoTheLastGesture)
{
    open();
    drag(at(100, 100), at(300, 250), 10);
    processEventsFor(150);
    if (const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR"); !shots.isEmpty())
        saveScreenshot(shots + QStringLiteral("/paint-before-undo.png"));
    ASSERT_TRUE(showsColour(at(100, 175), Qt::red));
    tapKey(XK_z, {XK_Control_L});
    if (const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR"); !shots.isEmpty())
        saveScreenshot(shots + QStringLiteral("/paint-undo.png"));
    EXPECT_TRUE(showsColour(at(100, 175), kBeneath, 12));
    tapKey(XK_z, {XK_Control_L, XK_Shift_L});
    EXPECT_TRUE(showsColour(at(100, 175), Qt::red));
}

TEST_F(PaintWindowTest, ADesktopSwitchWipesTheDrawingAndItsHistory)
{
    open();
    drag(at(100, 100), at(300, 250), 10);
    ASSERT_TRUE(showsColour(at(100, 175), Qt::red));
    ZRNotificationCenter::defaultCenter().post(ZRWorkspaceActiveSpaceDidChangeNotification);
    EXPECT_TRUE(showsColour(at(100, 175), kBeneath, 12));
    canvas()->undo();
    processEventsFor(100);
    EXPECT_TRUE(showsColour(at(100, 175), kBeneath, 12));
}

// --- the rules of the controller, on the real window -----------------------------------

TEST_F(PaintWindowTest, StoredColourAndSizeGiveAnOrangeTenPointRectangleAndThePenLikewise)
{
    ZRSettings::sharedSettings()->setDrawingColorIndex(6);
    ZRSettings::sharedSettings()->setDrawingSizeIndex(3);
    open();
    CorePaintTool* rect = canvas()->currentTool();
    ASSERT_EQ(rect, m_paint->tools().at(0).get());
    EXPECT_EQ(rect->color(), QColor::fromRgbF(1, 0.5f, 0));
    EXPECT_EQ(rect->lineSize(), QSizeF(10, 1));
    m_paint->setCurrentTool(4);
    EXPECT_EQ(canvas()->currentTool()->color(), QColor::fromRgbF(1, 0.5f, 0));
    EXPECT_EQ(canvas()->currentTool()->lineSize(), QSizeF(10, 1));
    // Coming back reuses the first instance; an index off the table leaves no tool.
    m_paint->setCurrentTool(0);
    EXPECT_EQ(canvas()->currentTool(), rect);
    m_paint->setCurrentTool(7);
    EXPECT_EQ(canvas()->currentTool(), nullptr);
    // Colour and size go to every cached tool.
    m_paint->setToolColor(Qt::blue);
    m_paint->setToolLineSize(6);
    for (const auto& [index, tool] : m_paint->tools()) {
        EXPECT_EQ(tool->color(), QColor(Qt::blue)) << index;
        EXPECT_EQ(tool->lineSize(), QSizeF(6, 1)) << index;
    }
}

struct OpenBoxCase {
    const char* name;
    int action; // 0 colour change, 1 clear, 2 undo
    bool textRemains;
    bool undoAfterwardsBringsItBack;
};

class OpenTextBoxTest : public PaintWindowTest, public ::testing::WithParamInterface<OpenBoxCase> {};

TEST_P(OpenTextBoxTest, ActsOnTheBoxAsTheRulesSay)
{
    const OpenBoxCase c = GetParam();
    open();
    m_paint->setCurrentTool(6);
    click(at(100, 100));
    processEventsFor(200);
    for (unsigned long key : {XK_W, XK_W, XK_W, XK_W})
        tapKey(key);
    processEventsFor(150);
    auto paintedPixels = [&] {
        const QImage& image = canvas()->image();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    };
    if (c.action == 0) {
        m_paint->setToolColor(Qt::green);
        // The box keeps its colour (committed in red).
        m_paint->applyTextTool();
        const QImage& image = canvas()->image();
        int green = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                green += qGreen(image.pixel(x, y)) > 200;
        EXPECT_EQ(green, 0);
        m_paint->setCurrentTool(2);
        EXPECT_EQ(canvas()->currentTool()->color(), QColor(Qt::green));
    } else {
        if (c.action == 1) {
            m_paint->clear();
        } else {
            m_paint->applyTextTool();
            m_paint->undo();
        }
        EXPECT_EQ(paintedPixels() > 0, c.textRemains) << c.name;
        m_paint->undo();
        EXPECT_EQ(paintedPixels() > 0, c.undoAfterwardsBringsItBack) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenTextBoxTest,
                         ::testing::Values(OpenBoxCase{"colour", 0, true, false},
                                           OpenBoxCase{"clear", 1, false, false},
                                           OpenBoxCase{"undo", 2, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the recording controller's side -----------------------------------------------------

TEST_F(PaintWindowTest, BeginPaintingOnADisplayRightOfTheFirstOpensOverTheRegion)
{
    const QRectF second(1920, 0, 1920, 1080);
    Screen::setScreensForTesting(QList<Screen>{Screen(1, QString(), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1.0,
                                                      QRect(0, 0, 1920, 1080)),
                                               Screen(2, QString(), second, second, 1.0, QRect(1920, 0, 1920, 1080))});
    ZRSettings::sharedSettings()->setDrawingSizeIndex(2);
    ZRRecordController controller;
    controller.setCaptureRegion(2, QRectF(100, 100, 640, 480));
    controller.beginPainting();
    auto* paint = dynamic_cast<ZRPaintWindowController*>(controller.paintWindowController());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->frame(), QRectF(2020, 100, 640, 480));
    EXPECT_EQ(paint->toolLineSize(), 8.0);
    EXPECT_TRUE(paint->isVisible());
    // End then begin: a new, empty canvas.
    paint->corePaintView()->trackingPress({10, 10});
    paint->corePaintView()->trackingRelease({100, 100});
    controller.endPainting();
    EXPECT_EQ(controller.paintWindowController(), nullptr);
    controller.beginPainting();
    paint = dynamic_cast<ZRPaintWindowController*>(controller.paintWindowController());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->corePaintView()->undoHistoryByteCount(), 0);
    controller.endPainting();
}

TEST_F(PaintWindowTest, ADisplayThatGoesAwayClosesTheWindowAndKeepsTheDrawingUntilEndPainting)
{
    const QRectF first(0, 0, 1920, 1080), second(1920, 0, 1920, 1080);
    const Screen one(1, QString(), first, first, 1.0, QRect(0, 0, 1920, 1080));
    const Screen two(2, QString(), second, second, 1.0, QRect(1920, 0, 1920, 1080));
    Screen::setScreensForTesting(QList<Screen>{one, two});
    ZRRecordController controller;
    controller.setCaptureRegion(2, QRectF(100, 100, 640, 480));
    controller.beginPainting();
    auto* paint = dynamic_cast<ZRPaintWindowController*>(controller.paintWindowController());
    ASSERT_NE(paint, nullptr);
    const unsigned long window = windowOf(paint->window());
    ASSERT_TRUE(waitUntil([&] { return isViewable(window); }));
    paint->corePaintView()->trackingPress({10, 10});
    paint->corePaintView()->trackingRelease({100, 100});
    const QImage drawing = paint->corePaintView()->image().copy();
    ASSERT_GT(paint->corePaintView()->undoHistoryByteCount(), 0);

    // Another display leaving changes nothing; the annotated one leaving closes the window.
    const Screen three(3, QString(), QRectF(3840, 0, 800, 600), QRectF(3840, 0, 800, 600), 1.0, QRect(3840, 0, 800, 600));
    Screen::setScreensForTesting(QList<Screen>{one, two, three});
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidChangeScreenParametersNotification);
    Screen::setScreensForTesting(QList<Screen>{one, two});
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidChangeScreenParametersNotification);
    processEventsFor(200);
    EXPECT_TRUE(isViewable(window));
    Screen::setScreensForTesting(QList<Screen>{one});
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidChangeScreenParametersNotification);
    EXPECT_TRUE(waitUntil([&] { return !isViewable(window); }));
    EXPECT_FALSE(paint->isVisible());
    // The controller, its canvas and its history are kept.
    ASSERT_EQ(controller.paintWindowController(), paint);
    EXPECT_EQ(paint->corePaintView()->image(), drawing);
    EXPECT_GT(paint->corePaintView()->undoHistoryByteCount(), 0);
    controller.endPainting();
    EXPECT_EQ(controller.paintWindowController(), nullptr);
}

TEST_F(PaintWindowTest, PaletteButtonsPressedForRealChangeToolColourAndSizeAndAreStored)
{
    ZRRecordController controller;
    controller.setCaptureRegion(Screen::mainScreen()->displayId(), Screen::xRectToScreenRect(kRegion).translated(0, 0));
    QWidget host;
    host.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    host.setGeometry(1200, 20, 400, 80);
    ZRPaintingViewController palette(&host, &controller);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(&host)); }));
    processEventsFor(300);
    auto clickOn = [](QWidget* w) {
        click(w->mapToGlobal(w->rect().center()));
        processEventsFor(120);
    };
    clickOn(palette.blueButn);
    clickOn(palette.tenPixButn);
    clickOn(palette.lineButn);
    EXPECT_EQ(ZRSettings::sharedSettings()->drawingColorIndex(), 3);
    EXPECT_EQ(ZRSettings::sharedSettings()->drawingSizeIndex(), 3);
    EXPECT_EQ(palette.blueButn->state(), 1);
    EXPECT_EQ(palette.lineButn->state(), 1);
    EXPECT_EQ(palette.rectButn->state(), 0);
    // The palette acted on a new controller; shown now, it draws a blue line 10 wide.
    auto* paint = dynamic_cast<ZRPaintWindowController*>(controller.paintWindowController());
    ASSERT_NE(paint, nullptr);
    paint->setFrame(Screen::xRectToScreenRect(kRegion));
    paint->showWindow();
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(paint->window())); }));
    processEventsFor(600);
    drag(at(100, 200), at(500, 200), 10);
    EXPECT_TRUE(showsColour(at(300, 196), Qt::blue));
    EXPECT_TRUE(showsColour(at(300, 204), Qt::blue));
    // Undo, then a new line and clear.
    clickOn(palette.undoButn);
    EXPECT_TRUE(showsColour(at(300, 200), kBeneath, 12));
    drag(at(100, 300), at(500, 300), 10);
    EXPECT_TRUE(showsColour(at(300, 300), Qt::blue));
    clickOn(palette.clearButn);
    EXPECT_TRUE(showsColour(at(300, 300), kBeneath, 12));
    saveScreenshot(QStringLiteral("/tmp/paint-palette.png"));
    controller.endPainting();
}
TEST_F(PaintWindowTest, ThePanelStaysAboveTheWholeScreenDrawingAndTakesClicks)
{
    const QString out = TestSupport::makeTempDir(QStringLiteral("paint-panel"));
    ZRRecordController controller;
    controller.setExportDirectory(out);
    controller.launch();
    auto* panel = dynamic_cast<ZRFloatingPanelController*>(controller.floatingPanelController());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(panel->window())); }));
    controller.setCaptureRegion(Screen::mainScreen()->displayId(), QRectF());
    controller.beginPainting();
    auto* paint = dynamic_cast<ZRPaintWindowController*>(controller.paintWindowController());
    ASSERT_NE(paint, nullptr);
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(paint->window())); }));
    processEventsFor(700);
    EXPECT_EQ(frameGeometry(windowOf(paint->window())).size(), QSize(1920, 1080));
    EXPECT_TRUE(isStackedAbove(windowOf(panel->window()), windowOf(paint->window())));
    // A click on the panel's microphone toggle reaches it, not the drawing.
    const qint64 before = controller.recordingSource();
    QWidget* mic = panel->outlets().micButn;
    click(mic->mapToGlobal(mic->rect().center()));
    EXPECT_TRUE(waitUntil([&] { return controller.recordingSource() != before; }));
    EXPECT_EQ(paint->corePaintView()->undoHistoryByteCount(), 0);
    // Drawing beside the panel still works.
    drag(QPoint(300, 200), QPoint(600, 400), 10);
    EXPECT_TRUE(showsColour(QPoint(300, 300), Qt::red));
    controller.endPainting();
    controller.finish();
}
} // namespace
