// The canvas's gesture protocol, undo history, clearing, tool switching and resizing, driven
// by real mouse events on the test X server.
#include "CanvasTestSupport.h"

#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/Tools/CorePaintToolFactory.h"
#include "Common/CorePaint/ZRUndoManager.h"

#include <QPainter>
#include <QStringList>
#include <gtest/gtest.h>

using namespace CanvasTest;

namespace {

// Records every callback with its drawing target and positions; follows the pointer in the
// temporary callback only, like the shape tools.
class RecordingTool : public CorePaintTool {
public:
    using CorePaintTool::CorePaintTool;
    QStringList calls;
    std::vector<QPointF> froms;

    // The painter's device is compared by address with the canvas's two images, so the answer
    // holds only during the callback that asks. No painter means that the canvas has set no
    // drawing target, as expected at the start and the end of a gesture.
    QString target() const
    {
        QPainter* p = painter();
        if (!p)
            return QStringLiteral("none");
        if (p->device() == &ownerView()->tempTrackImage())
            return QStringLiteral("overlay");
        if (p->device() == &ownerView()->image())
            return QStringLiteral("image");
        return QStringLiteral("other");
    }
    void note(const char* name, QPointF from)
    {
        // Both lists grow by one here, so froms[i] is the start position that came with calls[i].
        calls << QStringLiteral("%1@%2").arg(QLatin1String(name), target());
        froms.push_back(from);
    }
    // The callbacks without positions store (-1, -1) to keep the two lists aligned.
    void trackingWillStart() override { note("willStart", QPointF(-1, -1)); }
    void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to) override
    {
        // Noted before the assignment, so froms holds the incoming value. The assignment goes
        // through the reference and is what the following tracking callback receives.
        note("temporary", from);
        from = to;
    }
    void drawTrackingToolShapeFrom(QPointF& from, QPointF) override { note("tracking", from); }
    void drawDisposableToolShapeFrom(QPointF& from, QPointF) override { note("disposable", from); }
    void drawFinalToolShapeFrom(QPointF& from, QPointF) override { note("final", from); }
    void trackingDidEnd() override { note("didEnd", QPointF(-1, -1)); }
};

class RecordingDelegate : public CorePaintViewDelegate {
public:
    QStringList calls;
    const CorePaintView* canvas = nullptr;
    int opaqueAtWillChange = -1;
    void paintViewImageDidChange(CorePaintView*) override { calls << "imageDidChange"; }
    void paintViewWillBecomeCurrent(CorePaintView*) override { calls << "willBecomeCurrent"; }
    void paintViewToolWillChange(CorePaintView* view) override
    {
        calls << "toolWillChange";
        opaqueAtWillChange = opaquePixels(view->image());
    }
    void paintViewToolDidChange(CorePaintView*) override { calls << "toolDidChange"; }
};

} // namespace

// A gesture of three points makes ten callbacks: three for the press, two for each of the two
// drags and three for the release, which repeats the last point. Only the drawing callbacks have a
// painter: the preview ones on the overlay, the lasting ones on the image.
TEST(CorePaintViewGesture, CallsTheSixCallbacksInOrderOnTheirTargets)
{
    auto canvas = shownCanvas();
    RecordingTool tool(canvas.get());
    canvas->setCurrentTool(&tool);

    gesture(*canvas, { { 10, 20 }, { 30, 40 }, { 50, 60 } });

    const QStringList expected = {
        "willStart@none",  "temporary@overlay", "tracking@image",   // press
        "temporary@overlay", "tracking@image",                       // drag to (30, 40)
        "temporary@overlay", "tracking@image",                       // drag to (50, 60)
        "disposable@overlay", "final@image", "didEnd@none",         // release
    };
    EXPECT_EQ(tool.calls, expected);
    // Half-point adjustment, and lastPos as the previous callback left it.
    EXPECT_EQ(canvas->initialPos(), QPointF(10.5, 20.5));
    // Index 0 is willStart, 1 and 2 the press, 3 to 6 the two drags and 7 to 9 the release. The
    // size check is fatal because the reads below would otherwise run past the end.
    ASSERT_EQ(tool.froms.size(), size_t(10));
    EXPECT_EQ(tool.froms[1], QPointF(10.5, 20.5)); // press: temporary gets the press point
    EXPECT_EQ(tool.froms[2], QPointF(10.5, 20.5)); // tracking sees what temporary stored
    EXPECT_EQ(tool.froms[3], QPointF(10.5, 20.5));
    EXPECT_EQ(tool.froms[4], QPointF(30.5, 40.5));
    EXPECT_EQ(tool.froms[7], QPointF(50.5, 60.5));
    EXPECT_FALSE(canvas->isTracking());
}

TEST(CorePaintViewGesture, PlainToolDrawsNothingButLeavesOneUndoStep)
{
    auto canvas = shownCanvas();
    auto tool = CorePaintTool::paintToolWithPaintView(canvas.get());
    RecordingDelegate delegate;
    canvas->setDelegate(&delegate);
    canvas->setCurrentTool(tool.get());
    delegate.calls.clear();

    gesture(*canvas, { { 5, 5 }, { 100, 100 }, { 200, 150 } });

    EXPECT_EQ(opaquePixels(canvas->image()), 0);
    EXPECT_EQ(opaquePixels(canvas->tempTrackImage()), 0);
    // The step is recorded per gesture, not per changed pixel, so even a gesture that draws
    // nothing can be undone.
    EXPECT_EQ(canvas->undoManager()->undoCount(), 1);
    EXPECT_EQ(delegate.calls, QStringList { "imageDidChange" });
}

// Every tool of the palette, and the eraser on a drawn canvas: a gesture is one undo step,
// undo gives back the exact bits, redo the gesture's bits, and undo again the exact bits.
TEST(CorePaintViewUndo, UndoRedoUndoIsBitForBitForEveryTool)
{
    struct Case {
        const char* name;
        int index; // -1: eraser
        std::vector<QPointF> points;
    };
    const Case cases[] = {
        { "rounded rectangle", CorePaintToolFactory::RoundedRectangle, { { 20, 20 }, { 80, 60 }, { 150, 120 } } },
        { "ellipse", CorePaintToolFactory::Ellipse, { { 30, 30 }, { 200, 100 } } },
        { "line", CorePaintToolFactory::Line, { { 10, 250 }, { 300, 20 } } },
        { "arrow", CorePaintToolFactory::Arrow, { { 50, 50 }, { 120, 80 }, { 300, 200 } } },
        { "pen", CorePaintToolFactory::Pen, { { 40, 40 }, { 60, 70 }, { 90, 60 }, { 120, 140 } } },
        { "marker", CorePaintToolFactory::Marker, { { 40, 200 }, { 200, 210 }, { 60, 190 } } },
        { "click with the rounded rectangle", CorePaintToolFactory::RoundedRectangle, { { 77, 77 } } },
        { "eraser", -1, { { 0, 150 }, { 399, 150 }, { 200, 10 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = shownCanvas();
        // Something to erase, and something that an undo must not disturb.
        auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, canvas.get(), Qt::blue, 10.0);
        canvas->setCurrentTool(pen.get());
        gesture(*canvas, { { 0, 140 }, { 399, 160 } });
        // Forgets the pen stroke's step, so the count of one and the final canUndo() check below
        // concern the tested gesture alone.
        canvas->undoManager()->removeAllActions();

        auto tool = c.index >= 0 ? CorePaintToolFactory::paintTool(c.index, canvas.get(), Qt::red, 6.0)
                                 : CorePaintToolFactory::eraserTool(canvas.get(), Qt::red, 6.0);
        canvas->setCurrentTool(tool.get());
        const QImage before = canvas->image().copy();
        gesture(*canvas, c.points);
        const QImage after = canvas->image().copy();

        // Without a visible change the comparisons after it would pass even if undo and redo did
        // nothing.
        EXPECT_FALSE(sameBits(before, after)) << "the gesture drew nothing";
        EXPECT_EQ(opaquePixels(canvas->tempTrackImage()), 0) << "the overlay is empty after the release";
        EXPECT_EQ(canvas->undoManager()->undoCount(), 1);

        canvas->undo();
        EXPECT_TRUE(sameBits(canvas->image(), before));
        canvas->redo();
        EXPECT_TRUE(sameBits(canvas->image(), after));
        // The second undo relies on the step that redo put back into the history, not on the one
        // the gesture recorded.
        canvas->undo();
        EXPECT_TRUE(sameBits(canvas->image(), before));
        EXPECT_FALSE(canvas->undoManager()->canUndo());
    }
}

TEST(CorePaintViewUndo, StepsStayExactAcrossUndoSetImageAndACommittedSelection)
{
    // Gestures take their steps from a copy of the image kept between them: every other way the
    // image changes must keep that copy true.
    auto canvas = shownCanvas();
    auto rect = CorePaintToolFactory::paintTool(CorePaintToolFactory::RoundedRectangle, canvas.get(), Qt::red, 6.0);
    auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, canvas.get(), Qt::blue, 10.0);
    auto line = CorePaintToolFactory::paintTool(CorePaintToolFactory::Line, canvas.get(), Qt::green, 8.0);
    auto eraser = CorePaintToolFactory::eraserTool(canvas.get(), Qt::red, 10.0);
    // states[0] is the blank canvas; each keep() appends the image after one more step that can be
    // undone.
    std::vector<QImage> states { canvas->image().copy() };
    // Each action is an event of its own, as a person's are: each ends its undo group.
    auto keep = [&] {
        states.push_back(canvas->image().copy());
        QCoreApplication::processEvents();
    };

    canvas->setCurrentTool(rect.get());
    gesture(*canvas, { { 20, 20 }, { 150, 120 } });
    QCoreApplication::processEvents();
    canvas->undo(); // back to blank; the pen below starts from there
    canvas->setCurrentTool(pen.get());
    // If the kept copy still held the rectangle, undoing the pen's step would bring it back
    // instead of the blank canvas.
    gesture(*canvas, { { 30, 200 }, { 120, 220 }, { 250, 180 } });
    keep();
    QImage picture(400, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter(&picture).fillRect(QRect(200, 20, 100, 60), Qt::yellow);
    canvas->setImage(picture);
    keep();
    canvas->setCurrentTool(line.get());
    gesture(*canvas, { { 10, 290 }, { 390, 10 } });
    keep();
    canvas->selectAll(); // lifts the drawing (one step)...
    keep();
    // No keep() here: the move gets no state of its own and counts as part of the step that
    // deselectAll() commits.
    canvas->moveRight();
    canvas->deselectAll(); // ...and commits it one point to the right (another)
    keep();
    canvas->setCurrentTool(eraser.get());
    gesture(*canvas, { { 0, 200 }, { 399, 200 } });
    keep();
    // The decrement happens in the test: seven states start i at 6, the body runs with 5 down to
    // 0, and the unsigned counter stops before it could be used below zero. The newest state is
    // skipped because it is the current image.
    for (size_t i = states.size() - 1; i-- > 0;) {
        canvas->undo();
        EXPECT_TRUE(sameBits(canvas->image(), states[i])) << "after undoing back to state " << i;
    }
}

TEST(CorePaintViewUndo, GesturesUndoOneAtATimeNewestFirst)
{
    auto canvas = shownCanvas();
    auto tool = CorePaintToolFactory::paintTool(CorePaintToolFactory::Line, canvas.get(), Qt::green, 4.0);
    canvas->setCurrentTool(tool.get());
    // states[n] is the image after n gestures, which serves both loops below: undoing gesture 3,
    // the fourth, must give states[3], and the first redo states[1].
    std::vector<QImage> states { canvas->image().copy() };
    for (int i = 0; i < 4; ++i) {
        gesture(*canvas, { { 10.0 + 40 * i, 10 }, { 30.0 + 40 * i, 200 }, { 40.0 + 40 * i, 280 } });
        states.push_back(canvas->image().copy());
    }
    EXPECT_EQ(canvas->undoManager()->undoCount(), 4);
    for (int i = 3; i >= 0; --i) {
        canvas->undo();
        EXPECT_TRUE(sameBits(canvas->image(), states[size_t(i)])) << "after undoing gesture " << i;
    }
    for (int i = 1; i <= 4; ++i) {
        canvas->redo();
        EXPECT_TRUE(sameBits(canvas->image(), states[size_t(i)])) << "after redoing gesture " << i;
    }
}

TEST(CorePaintViewUndo, ClearLeavesNothingToUndo)
{
    auto canvas = shownCanvas();
    auto tool = CorePaintToolFactory::paintTool(CorePaintToolFactory::Ellipse, canvas.get(), Qt::red, 4.0);
    canvas->setCurrentTool(tool.get());
    gesture(*canvas, { { 20, 20 }, { 200, 200 } });
    gesture(*canvas, { { 50, 20 }, { 300, 100 } });
    ASSERT_GT(opaquePixels(canvas->image()), 0);

    // clear() is not a step itself and drops the steps before it. The undo() that follows runs on
    // an empty history: it must neither bring a figure back nor produce something to redo.
    canvas->clear();
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
    EXPECT_FALSE(canvas->undoManager()->canUndo());
    canvas->undo();
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
    EXPECT_FALSE(canvas->undoManager()->canRedo());
}

TEST(CorePaintViewUndo, SetImageIsUndoableAndRedoable)
{
    auto canvas = shownCanvas(QSize(64, 48));
    QImage red(64, 48, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    RecordingDelegate delegate;
    canvas->setDelegate(&delegate);

    canvas->setImage(red);
    EXPECT_EQ(canvas->image().pixel(10, 10), QColor(Qt::red).rgba());
    EXPECT_EQ(delegate.calls, QStringList { "imageDidChange" });
    QCoreApplication::processEvents(); // the event's undo group closes
    canvas->undo();
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
    canvas->redo();
    EXPECT_EQ(canvas->image().pixel(63, 47), QColor(Qt::red).rgba());
}

TEST(CorePaintViewTools, SwitchingNotifiesInOrderAndTheSameToolIsANoOp)
{
    auto canvas = shownCanvas();
    RecordingDelegate delegate;
    canvas->setDelegate(&delegate);
    RecordingTool a(canvas.get());
    RecordingTool b(canvas.get());

    canvas->setCurrentTool(&a);
    EXPECT_EQ(delegate.calls, (QStringList { "toolWillChange", "toolDidChange" }));
    // The canvas accepts keyboard focus only while it has a tool: the policy goes back to NoFocus
    // when the tool is set to null.
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus);
    delegate.calls.clear();
    // Setting the tool that is already current must return before the first notification.
    canvas->setCurrentTool(&a);
    EXPECT_TRUE(delegate.calls.isEmpty());
    canvas->setCurrentTool(&b);
    EXPECT_EQ(delegate.calls, (QStringList { "toolWillChange", "toolDidChange" }));
    EXPECT_EQ(canvas->currentTool(), &b);
    canvas->setCurrentTool(nullptr);
    EXPECT_EQ(canvas->focusPolicy(), Qt::NoFocus);
}

TEST(CorePaintViewTools, ADestroyedToolLeavesTheCanvasWithoutATool)
{
    auto canvas = shownCanvas();
    {
        // The test owns the tool and the canvas was given only a bare pointer, so the end of this
        // block destroys the tool while it is current. The canvas must drop its pointer at that
        // moment, or the gesture below would call a dead object.
        auto tool = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, canvas.get(), Qt::red, 4.0);
        canvas->setCurrentTool(tool.get());
    }
    EXPECT_EQ(canvas->currentTool(), nullptr);
    gesture(*canvas, { { 10, 10 }, { 100, 100 } });
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
}

TEST(CorePaintViewResize, ImagesFollowTheFrameAndKeepTheirViewPositions)
{
    auto canvas = shownCanvas(QSize(200, 100));
    auto tool = CorePaintToolFactory::paintTool(CorePaintToolFactory::Line, canvas.get(), Qt::red, 1.0);
    canvas->setCurrentTool(tool.get());
    gesture(*canvas, { { 10, 10 }, { 14, 10 } }); // through view (10.5, 10.5)
    ASSERT_EQ(canvas->floatingSelectionSize(), QSizeF(200, 100));
    // Looks a view position up through the canvas's own mapping. View y counts from the bottom and
    // image rows from the top, so y = 10 is row 89 of a 100-row image but row 239 once the image
    // has 250 rows.
    auto dotAt = [&](QPointF viewPoint) {
        const QPoint px = canvas->imagePixelRectFromViewRect(QRectF(viewPoint, QSizeF(1, 1))).topLeft();
        return qAlpha(canvas->image().pixel(px)) > 0;
    };
    // Fatal, because if the dot were missing already, the check after the resize would say nothing
    // about resizing.
    ASSERT_TRUE(dotAt({ 10, 10 }));

    canvas->resize(300, 250);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->image().size(), QSize(300, 250));
    EXPECT_EQ(canvas->tempTrackImage().size(), QSize(300, 250));
    EXPECT_EQ(canvas->floatingSelectionSize(), QSizeF(200, 100)) << "the floating selection keeps its size";
    EXPECT_TRUE(dotAt({ 10, 10 })) << "the drawing stays at its view position " << opaquePixels(canvas->image()) << " " << canvas->height();

    // The undo step recorded before the resize still restores the right pixels.
    canvas->undo();
    // The step was taken from a 100-row image and is applied to one of 250 rows, so it has to
    // follow the drawing's shift of 150 rows.
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
}

TEST(CorePaintViewFocus, BecomingCurrentStartsTheAnimationAndTellsTheDelegate)
{
    auto canvas = shownCanvas();
    RecordingDelegate delegate;
    canvas->setDelegate(&delegate);
    RecordingTool tool(canvas.get());
    canvas->setCurrentTool(&tool);
    canvas->clearFocus(); // it has the focus since it was shown; take it again from here
    canvas->activateWindow();
    canvas->setFocus();
    // Window activation and focus arrive later as events from the window system, so the test polls
    // for up to two seconds instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 2000));
    EXPECT_TRUE(canvas->isSelectionTimerRunning());
    EXPECT_TRUE(delegate.calls.contains("willBecomeCurrent"));

    // A second window takes the focus away, which must stop the timer; returning to the canvas
    // must then start it again, so starting is not a one-time effect.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    other.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->hasFocus(); }, 2000));
    EXPECT_FALSE(canvas->isSelectionTimerRunning());

    canvas->activateWindow();
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 2000));
    EXPECT_TRUE(canvas->isSelectionTimerRunning()) << "the outline animates again";
}

// A click runs the press and the release at one position: a degenerate figure at the press
// point, and one undo step.
TEST(CorePaintViewGesture, AClickDrawsADegenerateFigureAtThePressPoint)
{
    const struct {
        const char* name;
        int index;
    } cases[] = {
        { "rounded rectangle", CorePaintToolFactory::RoundedRectangle },
        { "ellipse", CorePaintToolFactory::Ellipse },
        { "line", CorePaintToolFactory::Line },
        { "arrow", CorePaintToolFactory::Arrow },
        { "pen", CorePaintToolFactory::Pen },
        { "marker", CorePaintToolFactory::Marker },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = shownCanvas(QSize(200, 200));
        auto tool = CorePaintToolFactory::paintTool(c.index, canvas.get(), Qt::red, 6.0);
        canvas->setCurrentTool(tool.get());
        gesture(*canvas, { { 100, 100 } });
        // The press point is at (100.5, 100.5) after the half-point adjustment, so this square
        // leaves 8.5 points on the left and below and 9.5 on the right and above for line width
        // and shadow.
        const QRect near = canvas->imagePixelRectFromViewRect(QRectF(92, 92, 18, 18));
        EXPECT_GT(opaquePixels(canvas->image(), near), 0);
        EXPECT_EQ(opaquePixels(canvas->image(), near), opaquePixels(canvas->image())) << "nothing elsewhere";
        EXPECT_EQ(canvas->undoManager()->undoCount(), 1);
    }
}

// Between steps the overlay loses the previous preview: a shrinking rectangle leaves nothing
// where it was larger, and a translucent marker stroke does not darken where it already was.
TEST(CorePaintViewGesture, EachStepStartsFromAClearOverlay)
{
    auto canvas = shownCanvas(QSize(400, 300));
    auto rect = CorePaintToolFactory::paintTool(CorePaintToolFactory::RoundedRectangle, canvas.get(), Qt::red, 4.0);
    canvas->setCurrentTool(rect.get());
    // The steps are called directly, not through mouse events, so that the overlay can be
    // inspected between them.
    canvas->trackingPress({ 20, 20 });
    canvas->trackingDrag({ 350, 250 });
    const QRect farCorner = canvas->imagePixelRectFromViewRect(QRectF(340, 240, 20, 20));
    // Shows that the large preview did reach this corner; the zero after the smaller drag then
    // means it was removed.
    ASSERT_GT(opaquePixels(canvas->tempTrackImage(), farCorner), 0);
    canvas->trackingDrag({ 100, 80 });
    EXPECT_EQ(opaquePixels(canvas->tempTrackImage(), farCorner), 0);
    EXPECT_GT(opaquePixels(canvas->tempTrackImage()), 0);
    EXPECT_EQ(opaquePixels(canvas->image()), 0) << "nothing is committed before the release";
    canvas->trackingRelease({ 100, 80 });
    EXPECT_EQ(opaquePixels(canvas->tempTrackImage()), 0);
    EXPECT_GT(opaquePixels(canvas->image()), 0);

    auto marker = CorePaintToolFactory::paintTool(CorePaintToolFactory::Marker, canvas.get(), Qt::blue, 10.0);
    canvas->setCurrentTool(marker.get());
    canvas->trackingPress({ 50, 200 });
    canvas->trackingDrag({ 150, 200 });
    // A point in the middle of the first marker segment, from x = 50 to 150. The later drags go on
    // from there to the right, so they lay no new ink on it.
    const QPoint early = canvas->imagePixelRectFromViewRect(QRectF(100, 200, 1, 1)).topLeft();
    const int alpha = qAlpha(canvas->tempTrackImage().pixel(early));
    ASSERT_GT(alpha, 0);
    // Twelve more previews, each with the whole stroke so far. Were they stacked, half opacity
    // would grow from about 128 to 192 at the second one and approach 255.
    for (int x = 160; x <= 380; x += 20)
        canvas->trackingDrag({ double(x), 205 });
    EXPECT_EQ(qAlpha(canvas->tempTrackImage().pixel(early)), alpha);
    canvas->trackingRelease({ 380, 205 });
}

// The history keeps what a gesture changed, not a copy of the canvas, also after undo and redo.
TEST(CorePaintViewUndo, TheHistoryHoldsOnlyTheChangedArea)
{
    auto canvas = shownCanvas(QSize(1920, 1080));
    auto line = CorePaintToolFactory::paintTool(CorePaintToolFactory::Line, canvas.get(), Qt::red, 4.0);
    canvas->setCurrentTool(line.get());
    const qint64 full = canvas->image().sizeInBytes();
    gesture(*canvas, { { 500, 500 }, { 540, 520 } });
    const qint64 oneStroke = canvas->undoHistoryByteCount();
    EXPECT_GT(oneStroke, 0);
    EXPECT_LT(oneStroke, 64 * 64 * 4) << "the tiles were transparent before the stroke: no pixels kept";
    canvas->undo();
    canvas->redo();
    // This ends in the undone state, so the history holds a redo step, which needs the drawn
    // pixels, unlike an undo step over blank tiles.
    canvas->undo();
    // The redo step keeps the stroke's pixels.
    EXPECT_LE(canvas->undoHistoryByteCount(), 6 * 64 * 64 * 4 + oneStroke) << "a short stroke touches a few 64 x 64 tiles";
    canvas->redo();
    gesture(*canvas, { { 10, 10 }, { 1900, 1070 } });
    // A quarter of the canvas is about 126 tiles. The canvas is 30 by 17 tiles, and a
    // corner-to-corner line crosses roughly 47 of them.
    EXPECT_LT(canvas->undoHistoryByteCount(), full / 4);
}

// Gestures that sweep a 4K canvas would hold about 33 MB each: the history stays under its
// bound by forgetting the oldest steps, and the newest steps still undo.
TEST(CorePaintViewUndo, TheHistoryIsBoundedAndDropsTheOldestStepsFirst)
{
    auto canvas = shownCanvas(QSize(3840, 2160));
    auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, canvas.get(), Qt::red, 10.0);
    canvas->setCurrentTool(pen.get());
    const int gestures = 12;
    for (int i = 0; i < gestures; ++i) {
        std::vector<QPointF> sweep;
        // 2160 rows make 33.75 tiles, hence 34 passes; the last lies at y = 2122 + i, at most
        // 2133, still on the canvas.
        for (int row = 0; row < 34; ++row) { // a snake through every 64-pixel tile row
            const double y = 10 + row * 64 + i;
            sweep.push_back(QPointF(row % 2 ? 3830 : 10, y));
            sweep.push_back(QPointF(row % 2 ? 10 : 3830, y));
        }
        gesture(*canvas, sweep);
        // Checked after every gesture: the limit has to hold while steps are added, not only at
        // the end.
        EXPECT_LE(canvas->undoHistoryByteCount(), CorePaintView::kUndoHistoryByteLimit) << i;
    }
    const int kept = canvas->undoManager()->undoCount();
    EXPECT_GT(kept, 0);
    // Fewer steps than gestures proves that the limit was reached and the oldest were given up.
    EXPECT_LT(kept, gestures);
    for (int i = 0; i < kept; ++i)
        canvas->undo();
    EXPECT_FALSE(canvas->undoManager()->canUndo());
    // The oldest gestures stay drawn: their steps were forgotten, not undone.
    EXPECT_GT(qAlpha(canvas->image().pixel(1900, canvas->image().height() - 1 - 10)), 0);
}
