// Gestures on a real canvas, checked pixel by pixel in the committed image and the overlay.
#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Tools/CorePaintArrowTool.h"
#include "Common/CorePaint/Tools/CorePaintEraserTool.h"
#include "Common/CorePaint/Tools/CorePaintFreehandTool.h"
#include "Common/CorePaint/Tools/CorePaintHighlightTool.h"
#include "Common/CorePaint/Tools/CorePaintLineTool.h"
#include "Common/CorePaint/Tools/CorePaintOvalTool.h"
#include "Common/CorePaint/Tools/CorePaintRectangleTool.h"
#include "Common/CorePaint/Tools/CorePaintRoundedRectangleTool.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The colour of view pixel (x, y) (y up), not premultiplied.
QColor at(const QImage& image, int x, int y)
{
    return QColor::fromRgba(qUnpremultiply(image.pixel(x, image.height() - 1 - y)));
}

enum class Expect {
    Red,         // the tool's opaque red
    Clear,       // fully transparent
    Shadow,      // some of the grey drop shadow, nothing of the stroke
    Touched,     // anything but transparent
};

struct PixelCheck {
    int x, y;
    Expect expect;
};

std::string describe(const QColor& c)
{
    return "rgba(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ","
        + std::to_string(c.alpha()) + ")";
}

void checkPixel(const QImage& image, const PixelCheck& check, const std::string& label)
{
    const QColor c = at(image, check.x, check.y);
    const std::string where = label + " at (" + std::to_string(check.x) + "," + std::to_string(check.y) + ") " + describe(c);
    switch (check.expect) {
    case Expect::Red:
        EXPECT_EQ(c.rgba(), qRgb(255, 0, 0)) << where;
        break;
    case Expect::Clear:
        EXPECT_EQ(c.alpha(), 0) << where;
        break;
    case Expect::Shadow:
        EXPECT_GT(c.alpha(), 0) << where;
        EXPECT_LT(c.alpha(), 255) << where;
        if (c.alpha() >= 32) { // white level 0.7, no red of the stroke
            EXPECT_NEAR(c.red(), 179, 6) << where;
            EXPECT_EQ(c.red(), c.green()) << where;
            EXPECT_EQ(c.green(), c.blue()) << where;
        }
        break;
    case Expect::Touched:
        EXPECT_GT(c.alpha(), 0) << where;
        break;
    }
}

class ToolPixelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<CorePaintView>(QSize(400, 300));
        ASSERT_EQ(view->image().devicePixelRatio(), 1.0);
    }

    template <class Tool> Tool* use()
    {
        auto tool = std::make_unique<Tool>(view.get());
        Tool* raw = tool.get();
        tools.push_back(std::move(tool));
        view->setCurrentTool(raw);
        return raw;
    }

    // Press at the first point, drag through the rest, release at the last (event positions).
    void gesture(const std::vector<QPointF>& points)
    {
        view->trackingPress(points.front());
        for (size_t i = 1; i < points.size(); ++i)
            view->trackingDrag(points[i]);
        view->trackingRelease(points.back());
    }

    bool overlayIsEmpty() const
    {
        const QImage& overlay = view->tempTrackImage();
        for (int y = 0; y < overlay.height(); ++y)
            for (int x = 0; x < overlay.width(); ++x)
                if (qAlpha(overlay.pixel(x, y)) != 0)
                    return false;
        return true;
    }

    std::unique_ptr<CorePaintView> view;
    std::vector<std::unique_ptr<CorePaintTool>> tools;
};

int maxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

using ToolMaker = std::function<CorePaintTool*(ToolPixelsTest&)>;

struct GestureCase {
    const char* name;
    std::function<CorePaintTool*(CorePaintView*)> make;
    std::vector<QPointF> points;
    std::vector<PixelCheck> checks;
};

template <class Tool> std::function<CorePaintTool*(CorePaintView*)> maker()
{
    return [](CorePaintView* v) { return new Tool(v); };
}

TEST_F(ToolPixelsTest, TableOfGestures)
{
    const GestureCase cases[] = {
        // F = (10.5, 10.5, 11, 6): edges at x 10.5 and 21.5, y 10.5 and 16.5, stroked 4 wide.
        {"rectangle", maker<CorePaintRectangleTool>(), {{10, 10}, {15, 12}, {20, 15}},
         {{10, 13, Expect::Red}, {21, 13, Expect::Red}, {15, 10, Expect::Red}, {15, 16, Expect::Red},
          {9, 9, Expect::Red}, {22, 17, Expect::Red}, // miter corners are square
          {24, 13, Expect::Shadow}, {15, 19, Expect::Shadow}, {3, 13, Expect::Clear}, {30, 13, Expect::Clear},
          {15, 24, Expect::Clear}}},
        {"rectangle leaves its interior", maker<CorePaintRectangleTool>(), {{10, 10}, {60, 50}},
         {{35, 30, Expect::Clear}, {10, 30, Expect::Red}, {60, 30, Expect::Red}}},
        {"rectangle dragged backwards", maker<CorePaintRectangleTool>(), {{20, 15}, {10, 10}},
         {{10, 13, Expect::Red}, {21, 13, Expect::Red}, {15, 10, Expect::Red}, {15, 16, Expect::Red}}},
        {"rectangle click: 1 x 1 outline", maker<CorePaintRectangleTool>(), {{50, 50}},
         {{49, 49, Expect::Red}, {52, 52, Expect::Red}, {50, 50, Expect::Red}, {57, 50, Expect::Clear},
          {50, 57, Expect::Clear}}},
        // 100 x 40 gets radius 8: the corner points themselves stay free of the stroke.
        {"rounded rectangle", maker<CorePaintRoundedRectangleTool>(), {{20, 20}, {119, 59}},
         {{20, 40, Expect::Red}, {70, 20, Expect::Red}, {120, 40, Expect::Red}, {70, 60, Expect::Red},
          {19, 19, Expect::Clear}, {70, 40, Expect::Clear}}},
        {"rounded rectangle click is a plain square", maker<CorePaintRoundedRectangleTool>(), {{50, 50}},
         {{49, 49, Expect::Red}, {52, 52, Expect::Red}}},
        {"ellipse", maker<CorePaintOvalTool>(), {{20, 20}, {119, 59}},
         {{20, 40, Expect::Red}, {70, 20, Expect::Red}, {120, 40, Expect::Red}, {70, 60, Expect::Red},
          {24, 24, Expect::Clear}, {70, 40, Expect::Clear}}},
        {"ellipse click", maker<CorePaintOvalTool>(), {{50, 50}}, {{50, 50, Expect::Red}}},
        {"line", maker<CorePaintLineTool>(), {{20, 20}, {80, 50}, {120, 20}},
         {{20, 20, Expect::Red}, {70, 20, Expect::Red}, {120, 20, Expect::Red}, {70, 30, Expect::Clear},
          {19, 20, Expect::Red}, {18, 20, Expect::Touched}, // round cap reaches back beyond the press point
          {70, 14, Expect::Clear}}},
        // Round dot of diameter 4 around (50.5, 50.5).
        {"line click: dot", maker<CorePaintLineTool>(), {{50, 50}},
         {{50, 50, Expect::Red}, {49, 50, Expect::Red}, {51, 50, Expect::Red}, {50, 51, Expect::Red},
          {51, 51, Expect::Touched}, {50, 56, Expect::Clear}}},
        {"arrow click: dot", maker<CorePaintArrowTool>(), {{50, 50}},
         {{50, 50, Expect::Red}, {51, 50, Expect::Red}, {50, 56, Expect::Clear}}},
        // Barbs from the tip (300.5, 100.5) to about (265.86, 120.5) and (265.86, 80.5).
        {"arrow", maker<CorePaintArrowTool>(), {{100, 100}, {200, 150}, {300, 100}},
         {{200, 100, Expect::Red}, {300, 100, Expect::Red}, {283, 110, Expect::Red}, {283, 90, Expect::Red},
          {266, 120, Expect::Red}, {266, 80, Expect::Red}, {262, 125, Expect::Clear}, {262, 76, Expect::Clear},
          {283, 100, Expect::Red}, {240, 106, Expect::Clear}, {305, 100, Expect::Shadow}}},
        // Backwards the head sits at the pointer: tip (100.5, 100.5), barb ends near (135.1, 120.5).
        {"arrow dragged backwards", maker<CorePaintArrowTool>(), {{300, 100}, {100, 100}},
         {{117, 110, Expect::Red}, {117, 90, Expect::Red}, {283, 110, Expect::Clear}, {200, 100, Expect::Red}}},
        {"pen", maker<CorePaintFreehandTool>(), {{20, 20}, {60, 20}, {60, 60}, {100, 60}},
         {{40, 20, Expect::Red}, {60, 40, Expect::Red}, {80, 60, Expect::Red}, {40, 40, Expect::Clear},
          {63, 40, Expect::Shadow}, {80, 64, Expect::Shadow}}},
        {"pen click: dot with shadow", maker<CorePaintFreehandTool>(), {{50, 50}},
         {{50, 50, Expect::Red}, {49, 50, Expect::Red}, {53, 50, Expect::Shadow}, {50, 56, Expect::Clear}}},
    };
    for (const GestureCase& c : cases) {
        SetUp();
        std::unique_ptr<CorePaintTool> tool(c.make(view.get()));
        view->setCurrentTool(tool.get());
        gesture(c.points);
        for (const PixelCheck& check : c.checks)
            checkPixel(view->image(), check, c.name);
        EXPECT_TRUE(overlayIsEmpty()) << c.name;
        view.reset();
    }
}

TEST_F(ToolPixelsTest, FinalFigureIsThePreviewWithoutLeftovers)
{
    const std::vector<std::pair<const char*, std::function<CorePaintTool*(CorePaintView*)>>> makers = {
        {"line", maker<CorePaintLineTool>()},       {"arrow", maker<CorePaintArrowTool>()},
        {"rectangle", maker<CorePaintRectangleTool>()}, {"rounded", maker<CorePaintRoundedRectangleTool>()},
        {"ellipse", maker<CorePaintOvalTool>()},    {"pen", maker<CorePaintFreehandTool>()},
        {"marker", maker<CorePaintHighlightTool>()},
    };
    for (const auto& [name, make] : makers) {
        SetUp();
        std::unique_ptr<CorePaintTool> tool(make(view.get()));
        view->setCurrentTool(tool.get());
        // Out far, back in: the big preview must leave nothing behind on the overlay.
        view->trackingPress({100, 100});
        view->trackingDrag({350, 250});
        view->trackingDrag({30, 20});
        view->trackingDrag({120, 140});
        const QImage preview = view->tempTrackImage().copy();
        view->trackingRelease({120, 140});
        if (std::string(name) == "pen" || std::string(name) == "marker") {
            // The preview is assembled from pieces, the result is one stroke: the same picture
            // up to rounding.
            EXPECT_LE(maxDifference(view->image(), preview), 3) << name;
        } else {
            EXPECT_EQ(view->image(), preview) << name;
            EXPECT_EQ(qAlpha(preview.pixel(350, 300 - 1 - 250)), 0) << name;
        }
        EXPECT_TRUE(overlayIsEmpty()) << name;
        view.reset();
    }
}

// A release where the last step showed the figure commits that preview instead of drawing it again:
// over an earlier drawing too, the result is the figure drawn anew (up to rounding), and it undoes.
TEST_F(ToolPixelsTest, CommittedPreviewMatchesTheFigureDrawnAgain)
{
    auto canvasWith = [](bool releaseWherePreviewed) {
        auto canvas = std::make_unique<CorePaintView>(QSize(400, 300));
        CorePaintRectangleTool under(canvas.get());
        under.setColor(Qt::blue);
        under.setLineSize(QSizeF(30, 1));
        CorePaintOvalTool oval(canvas.get());
        oval.setLineSize(QSizeF(10, 1));
        canvas->setCurrentTool(&under);
        canvas->trackingPress({50, 50});
        canvas->trackingDrag({300, 220});
        canvas->trackingRelease({300, 220});
        canvas->setCurrentTool(&oval);
        canvas->trackingPress({80, 40});
        canvas->trackingDrag({330, 200});
        // The other canvas's last step showed another figure: its release draws the figure.
        canvas->trackingDrag(releaseWherePreviewed ? QPointF(340, 260) : QPointF(300, 240));
        canvas->trackingRelease({340, 260});
        canvas->setCurrentTool(nullptr);
        return canvas;
    };
    auto committed = canvasWith(true), drawn = canvasWith(false);
    EXPECT_LE(maxDifference(committed->image(), drawn->image()), 1);
    EXPECT_EQ(at(committed->image(), 80, 150), QColor(Qt::red)); // the ellipse's left edge, over nothing
    committed->undo();
    drawn->undo();
    EXPECT_EQ(committed->image(), drawn->image());
}

TEST_F(ToolPixelsTest, LongStrokePreviewIsTheWholeStroke)
{
    // Many short segments winding close past each other: the preview, redrawn piece by piece,
    // must match the one stroke of the whole path that the release draws.
    const std::vector<std::pair<const char*, std::function<CorePaintTool*(CorePaintView*)>>> makers = {
        {"pen", maker<CorePaintFreehandTool>()}, {"marker", maker<CorePaintHighlightTool>()}};
    for (const auto& [name, make] : makers) {
        for (double width : {4.0, 10.0}) {
            SetUp();
            std::unique_ptr<CorePaintTool> tool(make(view.get()));
            tool->setLineSize(QSizeF(width, 1));
            view->setCurrentTool(tool.get());
            view->trackingPress({200, 150});
            QPointF last;
            for (int i = 1; i <= 400; ++i) {
                const double a = i / 15.0, r = 10 + i * 0.3;
                last = QPointF(std::round(200 + r * std::cos(a) * 1.5), std::round(150 + r * std::sin(a)));
                view->trackingDrag(last);
            }
            const QImage preview = view->tempTrackImage().copy();
            view->trackingRelease(last);
            EXPECT_LE(maxDifference(view->image(), preview), 6) << name << " width " << width; // a missing piece would be ~100
            EXPECT_TRUE(overlayIsEmpty()) << name;
            view.reset();
        }
    }
}

TEST_F(ToolPixelsTest, HighlighterIsUniformAlongItsStrokeAndBuildsUpAcrossStrokes)
{
    auto* marker = use<CorePaintHighlightTool>();
    marker->setLineSize(QSizeF(10, 1));
    // A loop that crosses itself at (60.5, 50.5); the preview during the drag is as uniform.
    const std::vector<QPointF> loop = {{20, 50}, {40, 50}, {60, 50}, {80, 50}, {100, 50}, {100, 70},
                                       {100, 90}, {80, 90}, {60, 90}, {60, 70}, {60, 50}, {60, 30}, {60, 10}};
    view->trackingPress(loop.front());
    for (size_t i = 1; i < loop.size(); ++i)
        view->trackingDrag(loop[i]);
    EXPECT_NEAR(at(view->tempTrackImage(), 40, 50).alpha(), 128, 1);
    EXPECT_EQ(at(view->tempTrackImage(), 40, 50).rgba(), at(view->tempTrackImage(), 60, 50).rgba());
    EXPECT_EQ(at(view->tempTrackImage(), 40, 50).rgba(), at(view->tempTrackImage(), 60, 70).rgba());
    view->trackingRelease(loop.back());
    const int single = at(view->image(), 40, 50).alpha();
    EXPECT_NEAR(single, 128, 1);
    EXPECT_EQ(at(view->image(), 40, 50).rgba(), at(view->image(), 60, 50).rgba()) << "darker where it crosses itself";
    EXPECT_EQ(at(view->image(), 60, 50).rgba(), at(view->image(), 100, 50).rgba()) << "darker at the corner";
    EXPECT_EQ(at(view->image(), 60, 30).red(), 255);
    EXPECT_EQ(at(view->image(), 60, 30).green(), 0);
    // No shadow: right beside the band nothing at all.
    EXPECT_EQ(at(view->image(), 40, 57).alpha(), 0);
    EXPECT_EQ(at(view->image(), 67, 30).alpha(), 0);

    // A second stroke across the first: the overlap is darker, alone it is as light.
    gesture({{40, 20}, {40, 80}});
    EXPECT_NEAR(at(view->image(), 40, 50).alpha(), 191, 2);
    EXPECT_NEAR(at(view->image(), 40, 70).alpha(), single, 1);
}

TEST_F(ToolPixelsTest, HighlighterPreviewDoesNotBuildUpDuringTheDrag)
{
    use<CorePaintHighlightTool>();
    view->trackingPress({20, 20});
    for (int x = 21; x <= 120; ++x)
        view->trackingDrag({double(x), 20});
    EXPECT_NEAR(at(view->tempTrackImage(), 20, 20).alpha(), 128, 1);
    EXPECT_NEAR(at(view->tempTrackImage(), 70, 20).alpha(), 128, 1);
    view->trackingRelease({120, 20});
    EXPECT_NEAR(at(view->image(), 20, 20).alpha(), 128, 1);
}

TEST_F(ToolPixelsTest, HighlighterColourRule)
{
    auto* marker = use<CorePaintHighlightTool>();
    struct Case {
        QColor given;
        QColor stored;
    } cases[] = {
        {QColor(Qt::red), QColor::fromRgbF(1, 0, 0, 0.5f)},       // the base's default went through it too
        {QColor(Qt::blue), QColor::fromRgbF(0, 0, 1, 0.5f)},
        {QColor::fromRgbF(2 / 3.f, 2 / 3.f, 2 / 3.f, 1), QColor::fromRgbF(2 / 3.f, 2 / 3.f, 2 / 3.f, 0.5f)},
        {QColor::fromRgbF(0, 1, 0, 0.2f), QColor::fromRgbF(0, 1, 0, 0.5f)},
        {QColor::fromHsvF(0.5f, 1, 1, 1), QColor::fromHsvF(0.5f, 1, 1, 0.5f)},
        {QColor::fromCmykF(0, 1, 1, 0, 1), QColor::fromCmykF(0, 1, 1, 0, 1)}, // five components: unchanged
    };
    EXPECT_EQ(marker->color(), cases[0].stored);
    for (const Case& c : cases) {
        marker->setColor(c.given);
        EXPECT_EQ(marker->color(), c.stored) << c.given.name(QColor::HexArgb).toStdString();
    }
    CorePaintFreehandTool pen(view.get());
    pen.setColor(Qt::blue);
    EXPECT_EQ(pen.color(), QColor(Qt::blue));
}

TEST_F(ToolPixelsTest, EraserClearsItsRectanglesAtTheVisitedPoints)
{
    QImage blue(400, 300, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    view->setImage(blue);
    use<CorePaintEraserTool>();
    // Visits (10.5, 10.5), (11.5, 10.5), (12.5, 10.5), (13.5, 11.5), (14.5, 11.5); each clears a
    // 4 x 1 rectangle from 2 to the left. The release elsewhere clears nothing more.
    view->trackingPress({10, 10});
    view->trackingDrag({14, 12});
    view->trackingRelease({40, 40});
    std::set<std::pair<int, int>> expected;
    for (auto [x, y] : std::vector<std::pair<int, int>> {{10, 10}, {11, 10}, {12, 10}, {13, 11}, {14, 11}})
        for (int dx = -2; dx < 2; ++dx)
            expected.insert({x + dx, y});
    std::set<std::pair<int, int>> cleared;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const QColor c = at(view->image(), x, y);
            if (c.alpha() == 0)
                cleared.insert({x, y});
            else
                ASSERT_EQ(c.rgba(), qRgb(0, 0, 255)) << x << "," << y;
        }
    EXPECT_EQ(cleared, expected);
    EXPECT_TRUE(overlayIsEmpty());
}

TEST_F(ToolPixelsTest, EraserBandsFollowTheLineSize)
{
    QImage blue(400, 300, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    view->setImage(blue);
    auto* eraser = use<CorePaintEraserTool>();
    eraser->setLineSize(QSizeF(10, 1));
    // Vertical: a band 10 wide; horizontal: a band 1 high.
    gesture({{100, 100}, {100, 150}});
    gesture({{200, 100}, {250, 100}});
    const auto clearAt = [&](int x, int y) { return at(view->image(), x, y).alpha() == 0; };
    EXPECT_TRUE(clearAt(95, 120));
    EXPECT_TRUE(clearAt(104, 120));
    EXPECT_FALSE(clearAt(94, 120));
    EXPECT_FALSE(clearAt(105, 120));
    EXPECT_TRUE(clearAt(100, 150));
    EXPECT_FALSE(clearAt(100, 151));
    EXPECT_TRUE(clearAt(225, 100));
    EXPECT_FALSE(clearAt(225, 101));
    EXPECT_FALSE(clearAt(225, 99));
    EXPECT_TRUE(clearAt(195, 100));
    EXPECT_TRUE(clearAt(254, 100));
    EXPECT_FALSE(clearAt(255, 100));
}

TEST_F(ToolPixelsTest, MouseEventsDrawTheSameRectangle)
{
    // Through real pointer events on a shown canvas: widget rows count from the top.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    use<CorePaintRectangleTool>();
    const int h = view->height();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(10, h - 1 - 10));
    QTest::mouseMove(view.get(), QPoint(15, h - 1 - 12));
    QTest::mouseMove(view.get(), QPoint(20, h - 1 - 15));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(20, h - 1 - 15));
    const std::vector<PixelCheck> checks = {
        {10, 13, Expect::Red}, {21, 13, Expect::Red}, {15, 10, Expect::Red}, {15, 16, Expect::Red},
        {9, 9, Expect::Red},   {22, 17, Expect::Red}, {3, 13, Expect::Clear}, {30, 13, Expect::Clear},
    };
    for (const PixelCheck& check : checks)
        checkPixel(view->image(), check, "mouse rectangle");
    EXPECT_TRUE(overlayIsEmpty());
}

TEST_F(ToolPixelsTest, SaveableTools)
{
    CorePaintLineTool line(view.get());
    CorePaintArrowTool arrow(view.get());
    CorePaintRectangleTool rectangle(view.get());
    CorePaintRoundedRectangleTool rounded(view.get());
    CorePaintOvalTool oval(view.get());
    CorePaintFreehandTool pen(view.get());
    CorePaintHighlightTool marker(view.get());
    CorePaintEraserTool eraser(view.get());
    for (CorePaintTool* t : std::initializer_list<CorePaintTool*> {&line, &arrow, &rectangle, &rounded, &oval})
        EXPECT_TRUE(t->isSaveableTool()) << t->metaObject()->className();
    for (CorePaintTool* t : std::initializer_list<CorePaintTool*> {&pen, &marker, &eraser})
        EXPECT_FALSE(t->isSaveableTool()) << t->metaObject()->className();
    EXPECT_EQ(rounded.cornerRadius(), 8.0);
    EXPECT_STREQ(oval.metaObject()->className(), "CorePaintOvalTool");
}

} // namespace
