// The tool base's helpers and defaults, and the factory's index table.
#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Tools/CorePaintArrowTool.h"
#include "Common/CorePaint/Tools/CorePaintEraserTool.h"
#include "Common/CorePaint/Tools/CorePaintFreehandTool.h"
#include "Common/CorePaint/Tools/CorePaintHighlightTool.h"
#include "Common/CorePaint/Tools/CorePaintLineTool.h"
#include "Common/CorePaint/Tools/CorePaintOvalTool.h"
#include "Common/CorePaint/Tools/CorePaintRoundedRectangleTool.h"
#include "Common/CorePaint/Tools/CorePaintSelectionTool.h"
#include "Common/CorePaint/Tools/CorePaintTextTool.h"
#include "Common/CorePaint/Tools/CorePaintToolFactory.h"

#include <QStringList>
#include <gtest/gtest.h>

// rectFrom turns two opposite corners into a rectangle that counts both end points as covered:
// each side is the distance plus one. So (20, 15) and (10, 10) give a rectangle at (10, 10) of 11
// by 6, and two equal points still give 1 by 1 rather than an empty rectangle.
TEST(CorePaintTool, RectHelpers)
{
    const struct {
        QPointF a, b;
        QRectF rect;
    } spans[] = {
        { { 10, 10 }, { 10, 10 }, { 10, 10, 1, 1 } },
        { { 20, 15 }, { 10, 10 }, { 10, 10, 11, 6 } },
        { { 10, 15 }, { 20, 10 }, { 10, 10, 11, 6 } },
        { { -5.5, 3 }, { 2.5, -1 }, { -5.5, -1, 9, 5 } },
    };
    for (const auto& s : spans) {
        EXPECT_EQ(CorePaintTool::rectFrom(s.a, s.b), s.rect);
        // Swapped points must give the same rectangle, since a drag can go in any direction.
        EXPECT_EQ(CorePaintTool::rectFrom(s.b, s.a), s.rect);
    }
    // The line size widens the rectangle by ten times its width to the left and right and ten
    // times its height above and below. With size (4, 1) the 1 by 1 rectangle at (10, 10) moves to
    // (-30, 0) and grows to 1 + 80 by 1 + 20.
    const struct {
        QSizeF size;
        QPointF a, b;
        QRectF rect;
    } margins[] = {
        { { 4, 1 }, { 10, 10 }, { 10, 10 }, { -30, 0, 81, 21 } },
        { { 10, 1 }, { 0, 0 }, { 100, 50 }, { -100, -10, 301, 71 } },
    };
    for (const auto& m : margins)
        EXPECT_EQ(CorePaintTool::rectWithLineSize(m.size, m.a, m.b), m.rect);
}

TEST(CorePaintTool, Defaults)
{
    CorePaintTool tool;
    EXPECT_EQ(tool.lineSize(), QSizeF(4, 1));
    EXPECT_EQ(tool.color(), QColor(Qt::red));
    EXPECT_EQ(tool.ownerView(), nullptr);
    EXPECT_EQ(tool.painter(), nullptr);
    EXPECT_TRUE(tool.isSaveableTool());
    EXPECT_TRUE(tool.adjustCoordinates());
    EXPECT_EQ(tool.drawingCursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(tool.selectionCursor().shape(), Qt::CrossCursor);
    const CorePaintTool::Shadow s = CorePaintTool::shadow();
    EXPECT_NEAR(s.color.redF(), 0.7, 1e-4); // QColor keeps 16 bits per channel
    EXPECT_NEAR(s.color.alphaF(), 1.0, 1e-6);
    EXPECT_EQ(s.blurRadius, 2.0);
    EXPECT_EQ(s.offset, QPointF(1, 0));
}

TEST(CorePaintTool, RestoreSavedShapeRunsStartFinalDisposableFromACopy)
{
    // The final callback overwrites its from argument, as a tool may through the reference. The
    // disposable callback must still see x = 1, so each has to be given a fresh copy of the saved
    // start point.
    struct Tool : CorePaintTool {
        QStringList calls;
        void trackingWillStart() override { calls << "start"; }
        void drawFinalToolShapeFrom(QPointF& from, QPointF to) override
        {
            calls << QStringLiteral("final %1,%2").arg(from.x()).arg(to.x());
            from = to;
        }
        void drawDisposableToolShapeFrom(QPointF& from, QPointF to) override
        {
            calls << QStringLiteral("disposable %1,%2").arg(from.x()).arg(to.x());
        }
    } tool;
    QPointF q(9, 9);
    tool.restoreSavedShapeFrom(QPointF(1, 1), q);
    EXPECT_EQ(tool.calls, (QStringList { "start", "final 1,9", "disposable 1,9" }));
    // The caller's end point is not changed either.
    EXPECT_EQ(q, QPointF(9, 9));
}

TEST(CorePaintToolFactory, IndexToTool)
{
    CorePaintView canvas(QSize(100, 100));
    const QColor orange(255, 128, 0);
    const struct {
        int index;
        const char* className;
    } cases[] = {
        { 0, "CorePaintRoundedRectangleTool" }, { 1, "CorePaintOvalTool" },  { 2, "CorePaintLineTool" },
        { 3, "CorePaintArrowTool" },            { 4, "CorePaintFreehandTool" }, { 5, "CorePaintHighlightTool" },
        { 6, "CorePaintTextTool" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        auto tool = CorePaintToolFactory::paintTool(c.index, &canvas, orange, 10.0);
        // Fatal on null, because the next lines dereference the tool.
        ASSERT_NE(tool, nullptr);
        // The meta-object names the concrete class only where that class declares Q_OBJECT;
        // otherwise the base's name would show up here.
        EXPECT_STREQ(tool->metaObject()->className(), c.className);
        EXPECT_EQ(tool->ownerView(), &canvas);
        EXPECT_EQ(tool->lineSize(), QSizeF(10, 1));
        QColor expected = orange;
        // The marker alone gets half opacity; the other tools keep the requested colour unchanged.
        if (c.index == CorePaintToolFactory::Marker)
            expected.setAlphaF(0.5f);
        EXPECT_EQ(tool->color(), expected);
    }
    // Valid indexes run from 0 to 6, so this takes the neighbours on both sides and one far out:
    // callers must be ready for a null result.
    for (int index : { -1, 7, 100 })
        EXPECT_EQ(CorePaintToolFactory::paintTool(index, &canvas, orange, 4.0), nullptr) << index;

    auto eraser = CorePaintToolFactory::eraserTool(&canvas, orange, 8.0);
    EXPECT_STREQ(eraser->metaObject()->className(), "CorePaintEraserTool");
    EXPECT_EQ(eraser->lineSize(), QSizeF(8, 1));
    auto selection = CorePaintToolFactory::selectionTool(&canvas);
    EXPECT_STREQ(selection->metaObject()->className(), "CorePaintSelectionTool");
    EXPECT_EQ(canvas.selectionTool(), nullptr) << "nothing fills the canvas's selection slot by itself";
}
