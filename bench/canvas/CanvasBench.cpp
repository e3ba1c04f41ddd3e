// Times drag steps of every annotation tool on a shown 3840 x 2160 canvas (the step and the
// repaint of what it invalidated, flushed to the X server), and measures the undo history
// that typical gestures leave at 1920 x 1080 and 3840 x 2160.
#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Tools/CorePaintToolFactory.h"
#include "Common/CorePaint/ZRUndoManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Pairs the label printed in a result row with the number makeTool chooses the tool by.
struct ToolCase {
    const char* name;
    // Values from 0 up are passed to paintTool as its tool id. -2 asks for the bare CorePaintTool,
    // which gives the cost of the canvas without a drawing tool.
    int index; // -1: eraser
};

// benchDragSteps prints one row per entry, in this order. benchUndoHistory leaves out the text and
// plain entries and cycles through the other seven, so a new entry also changes which tool each of
// its gestures gets.
const ToolCase kTools[] = {
    { "rounded rectangle", CorePaintToolFactory::RoundedRectangle },
    { "ellipse", CorePaintToolFactory::Ellipse },
    { "line", CorePaintToolFactory::Line },
    { "arrow", CorePaintToolFactory::Arrow },
    { "pen", CorePaintToolFactory::Pen },
    { "marker", CorePaintToolFactory::Marker },
    { "text", CorePaintToolFactory::Text },
    { "eraser", -1 },
    { "plain (canvas only)", -2 },
};

std::unique_ptr<CorePaintTool> makeTool(const ToolCase& c, CorePaintView* canvas)
{
    // This has to be tested before the sign check below, which would turn -2 into an eraser.
    if (c.index == -2)
        return CorePaintTool::paintToolWithPaintView(canvas);
    return c.index >= 0 ? CorePaintToolFactory::paintTool(c.index, canvas, QColor(255, 0, 0), 6.0)
                        : CorePaintToolFactory::eraserTool(canvas, QColor(255, 0, 0), 6.0);
}

// Counts the paint events that reach the watched object, so a row can show whether drag steps were
// painted one by one or merged.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on to the canvas; returning true would swallow the
        // paint and leave nothing to time.
        return false;
    }
};

// A hand-drawn-like stroke: a loop of radius r around c, about 4 points per step.
std::vector<QPointF> stroke(QPointF c, double r, int steps)
{
    std::vector<QPointF> points;
    // The bound is inclusive, so the result has steps + 1 points and the last closes the loop on
    // the first. 300 steps give 301 points: one for the press and 300 for the drags.
    for (int i = 0; i <= steps; ++i) {
        const double a = 2.0 * M_PI * i / steps;
        // The sine term stretches or shrinks the horizontal radius by up to 30 %, which makes the
        // loop uneven. For c = (1900, 1100) and r = 300, the first point (a = 0) is (2200, 1100).
        points.push_back(QPointF(std::round(c.x() + r * std::cos(a) * (1.0 + 0.3 * std::sin(3 * a))),
                                 std::round(c.y() + r * std::sin(a))));
    }
    return points;
}

// Paints what the last step invalidated and hands it to the X server.
void repaintDirty(CorePaintView& canvas)
{
    // Delivers only the pending update requests, right now. A full pass through the event loop
    // would let unrelated events run inside the timed span.
    QCoreApplication::sendPostedEvents(canvas.window(), QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(&canvas, QEvent::UpdateRequest);
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count it returns the
// upper of the two middle values: index 150 of 300.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void benchDragSteps()
{
    const QSize size(3840, 2160);
    std::printf("drag step on a %d x %d canvas (tool step + repaint of the dirty area), 300 steps per tool:\n",
                size.width(), size.height());
    std::printf("  %-18s %10s %10s %10s %10s %10s %8s\n", "tool", "median ms", "p90 ms", "no paint", "press ms",
                "release ms", "paints");
    for (const ToolCase& c : kTools) {
        // A new canvas per tool keeps one tool's drawing and undo history out of the next tool's
        // figures.
        CorePaintView canvas(size);
        canvas.move(0, 0);
        canvas.show();
        (void)QTest::qWaitForWindowExposed(&canvas);
        PaintCounter counter;
        canvas.installEventFilter(&counter);
        auto tool = makeTool(c, &canvas);
        canvas.setCurrentTool(tool.get());
        // Works off the events left over from showing the window and setting the tool, so they are
        // not billed to the press.
        QCoreApplication::processEvents();

        const std::vector<QPointF> points = stroke(QPointF(1900, 1100), 300, 300);
        QElapsedTimer timer;
        timer.start();
        canvas.trackingPress(points.front());
        repaintDirty(canvas);
        const double pressMs = timer.nsecsElapsed() / 1e6;

        // Leaves the paints of the show and the press out of the count.
        const int paintsBefore = counter.paints;
        std::vector<double> steps, toolOnly;
        for (size_t i = 1; i < points.size(); ++i) {
            // One timer is read twice per step: after the tool has handled the point, for the "no
            // paint" column, and again after the repaint. The second reading therefore contains
            // the first.
            timer.restart();
            canvas.trackingDrag(points[i]);
            toolOnly.push_back(timer.nsecsElapsed() / 1e6);
            repaintDirty(canvas);
            steps.push_back(timer.nsecsElapsed() / 1e6);
        }
        const int paints = counter.paints - paintsBefore;
        timer.restart();
        canvas.trackingRelease(points.back());
        repaintDirty(canvas);
        const double releaseMs = timer.nsecsElapsed() / 1e6;
        std::vector<double> sorted = steps;
        std::sort(sorted.begin(), sorted.end());
        // With 300 steps the p90 column is element 270 of the sorted times.
        std::printf("  %-18s %10.3f %10.3f %10.3f %10.3f %10.3f %8d\n", c.name, median(steps),
                    sorted[sorted.size() * 9 / 10], median(toolOnly), pressMs, releaseMs, paints);
        canvas.removeEventFilter(&counter);
        // The canvas was given a plain pointer, and tool is declared after canvas and so destroyed
        // before it. Clearing it here keeps the canvas from holding a dead tool.
        canvas.setCurrentTool(nullptr);
    }
}

void benchUndoHistory(QSize size)
{
    CorePaintView canvas(size);
    canvas.move(0, 0);
    canvas.show();
    (void)QTest::qWaitForWindowExposed(&canvas);
    // The tools stay alive across all gestures, since each is set on the canvas again every
    // seventh gesture.
    std::vector<std::unique_ptr<CorePaintTool>> tools;
    for (const ToolCase& c : kTools)
        if (c.index != CorePaintToolFactory::Text && c.index != -2)
            tools.push_back(makeTool(c, &canvas));

    // 200 gestures: every tool in turn, figures spread over the canvas, their size a fixed
    // fraction of it (a rectangle around a window, a stroke under a word, an arrow across).
    const int gestures = 200;
    const double w = size.width(), h = size.height();
    for (int g = 0; g < gestures; ++g) {
        CorePaintTool* tool = tools[size_t(g) % tools.size()].get();
        canvas.setCurrentTool(tool);
        // 37 and 61 share no factor with 100, so each formula visits 100 different positions
        // before repeating. For g = 1 at width 1920, cx = 1920 * (0.15 + 0.7 * 0.37), about 785.
        const double cx = w * (0.15 + 0.7 * ((g * 37) % 100) / 100.0);
        const double cy = h * (0.15 + 0.7 * ((g * 61) % 100) / 100.0);
        // The radius runs from 5 % to 14 % of the shorter side, 54 to about 151 pixels at 1080.
        // With the margins of the centres this keeps every stroke inside the canvas, even where it
        // bulges by 30 %.
        const double r = std::min(w, h) * (0.05 + 0.10 * ((g * 13) % 10) / 10.0);
        const std::vector<QPointF> points = stroke(QPointF(cx, cy), r, 60);
        canvas.trackingPress(points.front());
        for (size_t i = 1; i < points.size(); ++i)
            canvas.trackingDrag(points[i]);
        canvas.trackingRelease(points.back());
        QCoreApplication::processEvents();
    }
    const double mb = canvas.undoHistoryByteCount() / (1024.0 * 1024.0);
    // The size of one whole canvas image, as a yardstick for the cost per gesture.
    const double full = double(canvas.image().sizeInBytes()) / (1024.0 * 1024.0);
    std::printf("undo history at %d x %d: %d gestures hold %.1f MB, %.3f MB per gesture (a full copy: %.1f MB)\n",
                size.width(), size.height(), canvas.undoManager()->undoCount(), mb, mb / gestures, full);
    // The tools are destroyed before the canvas, so it has to let go of the last one first.
    canvas.setCurrentTool(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchDragSteps();
    benchUndoHistory(QSize(1920, 1080));
    benchUndoHistory(QSize(3840, 2160));
    return 0;
}
