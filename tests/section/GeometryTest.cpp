/*
 * Table-driven checks of the plane geometry helpers and of CLineFit. PerpendicularFoot projects a
 * point onto a segment and reports whether the foot is within it. IntersectLines intersects two
 * segments, with a tolerance that lengthens them, and reports which segments contain the crossing.
 * Distance2D is checked in both argument orders. CLineFit is a least-squares line over the first n
 * samples, with means computed term by term. Offsets such as 5e-11 make segments nearly vertical
 * or horizontal, so the cases pin how those are handled.
 */
#include "section/Geometry.h"
#include "section/LineFit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// `inside` is the expected return: 1 when the foot lies within the segment's extent, 0 beyond it.
// The foot is expected to be written in both cases.
struct FootCase {
    const char* name;
    CPoint2D a, b, p;
    int inside;
    double footX, footY;
};

TEST(PerpendicularFoot, Cases)
{
    // Example: a = (0, 0), b = (10, 10), p = (22, 0) projects to (11, 11), past b, so the call
    // returns 0 and still writes the foot. For the nearly vertical segment, y = 10 at the top
    // counts as inside and 10.001 does not.
    const FootCase cases[] = {
        {"oblique inside", {0, 0}, {10, 10}, {0, 10}, 1, 5, 5},
        {"oblique foot on the end", {0, 0}, {10, 10}, {20, 0}, 1, 10, 10},
        {"oblique beyond the end", {0, 0}, {10, 10}, {22, 0}, 0, 11, 11},
        {"vertical, level with the top", {0, 0}, {5e-11, 10}, {3, 10}, 1, 0, 10},
        {"vertical, above the top", {0, 0}, {5e-11, 10}, {3, 10.001}, 0, 0, 10.001},
        {"horizontal inside", {0, 2}, {10, 2 + 5e-11}, {4, 7}, 1, 4, 2},
        {"horizontal before the start", {0, 2}, {10, 2}, {-0.5, 7}, 0, -0.5, 2},
    };
    for (const FootCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPoint2D foot(-1, -1, 9);
        EXPECT_EQ(PerpendicularFoot(c.a, c.b, c.p, foot), c.inside);
        EXPECT_NEAR(foot.x, c.footX, 1e-12);
        EXPECT_NEAR(foot.y, c.footY, 1e-12);
        EXPECT_EQ(foot.id, 9);  // only x and y are written
    }
}

// A point exactly on an end returns 1 with that end as its foot. The expected id 7, unlike the
// kept id 9 above, shows that p is copied as a whole in this case.
TEST(PerpendicularFoot, PointOnAnEndIsItsOwnFoot)
{
    const CPoint2D a(1, 1), b(4, 5);
    for (const CPoint2D& end : {a, b}) {
        const CPoint2D p(end.x, end.y, 7);
        CPoint2D foot;
        EXPECT_EQ(PerpendicularFoot(a, b, p, foot), 1);
        EXPECT_EQ(foot.x, p.x);
        EXPECT_EQ(foot.y, p.y);
        EXPECT_EQ(foot.id, 7);
    }
}

// The foot's x is expected to stay within the segment's x range of 1e-9 while y follows p. A point
// at height 11, above the top at 10, is outside.
TEST(PerpendicularFoot, SteepSegmentUsesOnlyItsTinyXRange)
{
    const CPoint2D a(0, 0), b(1e-9, 10);
    CPoint2D foot;
    EXPECT_EQ(PerpendicularFoot(a, b, CPoint2D(5, 5), foot), 1);
    EXPECT_GE(foot.x, 0.0);
    EXPECT_LE(foot.x, 1e-9);
    EXPECT_NEAR(foot.y, 5, 1e-6);
    EXPECT_EQ(PerpendicularFoot(a, b, CPoint2D(5, 11), foot), 0);
}

// Expected result codes: 3 when the crossing lies on both segments, 1 on the first only, 2 on the
// second only, 0 on neither, and -1 for parallel lines, as in the next test. For codes 0 to 3 the
// crossing point is written.
struct IntersectCase {
    const char* name;
    double tolerance;
    CPoint2D a1, a2, b1, b2;
    int result;
    double x, y;
};

TEST(IntersectLines, Cases)
{
    // Without tolerance a shared end counts as on neither segment, but tolerance 0.1 makes it 3.
    // The vertical at x = 1.2 meets y = 0 at 0.2 past the first segment's end, so tolerance 0.5
    // gives 3 and 0 gives 2.
    const IntersectCase cases[] = {
        {"shared end, tolerance", 0.1, {0, 0}, {1, 1}, {1, 1}, {2, 0}, 3, 1, 1},
        {"shared end, no tolerance", 0, {0, 0}, {1, 1}, {2, 0}, {1, 1}, 0, 1, 1},
        {"crossing slopes 1 and -1", 0, {0, 0}, {2, 2}, {0, 2}, {2, 0}, 3, 1, 1},
        {"on the second only, at the first's end", 0, {-1, -1}, {1, 1}, {0, 2}, {2, 0}, 2, 1, 1},
        {"first nearly vertical", 0, {1, -5}, {1.00001, 5}, {0, 0}, {2, 2}, 3, 1, 1},
        {"second vertical", 0, {0, 0}, {1, 0.5}, {3, -1}, {3, 1}, 0, 3, 1.5},
        {"end within the tolerance", 0.5, {0, 0}, {1, 0}, {1.2, -1}, {1.2, 1}, 3, 1.2, 0},
        {"same without tolerance", 0, {0, 0}, {1, 0}, {1.2, -1}, {1.2, 1}, 2, 1.2, 0},
        {"inside the first only", 0, {0, 0}, {4, 0}, {2, 1}, {2, 3}, 1, 2, 0},
    };
    for (const IntersectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Pre-set so that a test would catch a case that leaves the output unwritten.
        CPoint2D out(-7, -7);
        EXPECT_EQ(IntersectLines(c.tolerance, c.a1, c.a2, c.b1, c.b2, out), c.result);
        EXPECT_NEAR(out.x, c.x, 1e-9);
        EXPECT_NEAR(out.y, c.y, 1e-9);
    }
}

// Slopes differing by 5e-7, and pairs of vertical or nearly vertical segments, all count as
// parallel: -1 with the output left at -7.
TEST(IntersectLines, ParallelAndDegenerateLines)
{
    struct Case {
        const char* name;
        CPoint2D a1, a2, b1, b2;
    } cases[] = {
        {"slopes 1 and 1.0000005", {0, 0}, {1, 1}, {0, 3}, {1, 4.0000005}},
        {"both vertical", {0, 0}, {0, 1}, {2, 0}, {2, 5}},
        {"both horizontal", {0, 1}, {3, 1}, {0, 2}, {5, 2}},
        {"both nearly vertical", {0, 0}, {5e-7, 1}, {2, 0}, {2 + 5e-7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPoint2D out(-7, -7);
        EXPECT_EQ(IntersectLines(0.1, c.a1, c.a2, c.b1, c.b2, out), -1);
        EXPECT_EQ(out.x, -7);
    }
}

TEST(Distance2D, IsTheHypotenuse)
{
    EXPECT_EQ(Distance2D(CPoint2D(1, 1), CPoint2D(4, 5)), 5.0);
    EXPECT_EQ(Distance2D(CPoint2D(4, 5), CPoint2D(1, 1)), 5.0);
}

// Mean divides each term by n before adding, so the exact == comparisons hold only for that order
// of operations.
TEST(LineFit, MeanDividesEveryTermFirst)
{
    const std::vector<double> v{1, 2, 3};
    EXPECT_EQ(CLineFit::Mean(v, 3), 1.0 / 3 + 2.0 / 3 + 3.0 / 3);
    EXPECT_EQ(CLineFit::MeanOfSquares(v, 3), 1.0 / 3 + 4.0 / 3 + 9.0 / 3);
    EXPECT_EQ(CLineFit::Mean(v, 2), 1.0 / 2 + 2.0 / 2);  // only the first n count
}

// With n = 4 the outlier (100, -1) is ignored and the rest lie exactly on y = 2x + 1.
TEST(LineFit, FitsALine)
{
    CLineFit fit;
    fit.Fit({0, 1, 2, 3, 100}, {1, 3, 5, 7, -1}, 4);
    EXPECT_NEAR(fit.slope, 2.0, 1e-12);
    EXPECT_NEAR(fit.intercept, 1.0, 1e-12);
    EXPECT_NEAR(fit.Evaluate(10), 21.0, 1e-10);
    // Means are 2 and 2; the sum of (x - 2)(y - 2) is 4 + 0 + 6 = 10 and the sum of (x - 2)² is 8,
    // so the slope is 1.25 and the intercept is 2 - 1.25 * 2 = -0.5.
    fit.Fit({0, 2, 4}, {0, 1, 5}, 3);
    EXPECT_NEAR(fit.slope, 1.25, 1e-12);
    EXPECT_NEAR(fit.intercept, -0.5, 1e-12);
}

// Equal x values give zero spread, and so do zero samples. The fit divides by that spread, so it
// yields a non-finite slope and intercept rather than a line.
TEST(LineFit, NoSpreadInXGivesNoFiniteLine)
{
    CLineFit fit;
    fit.Fit({2, 2, 2}, {1, 5, 3}, 3);
    EXPECT_FALSE(std::isfinite(fit.slope));
    EXPECT_FALSE(std::isfinite(fit.intercept));
    fit.Fit({}, {}, 0);
    EXPECT_FALSE(std::isfinite(fit.slope));
    EXPECT_FALSE(std::isfinite(fit.intercept));
}

}  // namespace
