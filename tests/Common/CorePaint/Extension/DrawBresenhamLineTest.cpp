/*
 * Checks the points that DrawBresenhamLine hands to its callback. The walk helper collects them in
 * call order, and the tests compare whole sequences, the count and last point of a long line, and
 * the empty result for input that cannot be walked.
 */
#include "Common/CorePaint/Extension/DrawBresenhamLine.h"

#include "TestSupport.h"

#include <QPointF>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<QPointF> walk(float x0, float y0, float x1, float y1)
{
    std::vector<QPointF> points;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the vector
    // travels through the context argument instead.
    DrawBresenhamLine([](void* context, float x, float y) {
        static_cast<std::vector<QPointF>*>(context)->push_back(QPointF(x, y));
    }, &points, x0, y0, x1, y1);
    return points;
}

TEST(DrawBresenhamLineTest, TableOfWalks)
{
    // From (0,0) to (4,2) the error grows by 2 a step and y moves once it exceeds 4: it is 2, 4,
    // then 6 at the third step, so y becomes 1 and the error falls back to 2. The last step only
    // reaches 4, hence the end at (4,1).
    struct Case {
        float x0, y0, x1, y1;
        std::vector<QPointF> expected;
    } cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {2, 3, 2, 3, {{2, 3}}},
        {0, 0, 0, -3, {{0, 0}, {0, -1}, {0, -2}, {0, -3}}},
        {10.5f, 10.5f, 14.5f, 12.5f, {{10.5, 10.5}, {11.5, 10.5}, {12.5, 10.5}, {13.5, 11.5}, {14.5, 11.5}}},
        // Equal axes: y is the major axis; x steps only once the error exceeds 3.
        {0, 0, 3, 3, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
        {0, 0, -3, 1, {{0, 0}, {-1, 0}, {-2, 0}, {-3, 0}}},
        // Fractional length: floor(2.5) + 1 calls, never reaching the end.
        {0, 0, 2.5f, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {0, 0, 1, -5, {{0, 0}, {0, -1}, {0, -2}, {0, -3}, {0, -4}, {0, -5}}}, // never exceeds 5
    };
    for (const Case& c : cases) {
        const std::vector<QPointF> points = walk(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(points, c.expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(DrawBresenhamLineTest, LongLinesStepOncePerUnit)
{
    const std::vector<QPointF> points = walk(0, 0, 1000, 999);
    ASSERT_EQ(points.size(), 1001u);
    EXPECT_EQ(points.back(), QPointF(1000, 998)); // the minor axis lags by one
}

TEST(DrawBresenhamLineTest, UnwalkableLinesAreRefused)
{
    TestSupport::LogCapture log;
    EXPECT_TRUE(walk(0, 0, std::numeric_limits<float>::infinity(), 0).empty());
    EXPECT_TRUE(walk(0, 0, std::nanf(""), 0).empty());
    // 3e7 is finite but above 2^24, where a float can no longer hold every integer.
    EXPECT_TRUE(walk(0, 0, 3e7f, 0).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("zr_error:")));
}

} // namespace
