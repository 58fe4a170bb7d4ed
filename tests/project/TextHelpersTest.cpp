/*
 * Checks CPoint2D's comparison and arithmetic, and each text helper, by its results on small
 * inputs, including the empty, unterminated and overflowing inputs the helpers must take.
 */
#include "project/Point2D.h"
#include "project/TextHelpers.h"

#include <gtest/gtest.h>

using Pieces = std::vector<std::string>;

TEST(Point2D, EqualityIsDistanceBelowOneMicrometreIgnoringIds)
{
    // 0.9e-6 apart counts as equal but 1e-6 does not, so the bound is strictly below a micrometre;
    // differing ids never matter.
    EXPECT_TRUE(CPoint2D(0, 0, 1) == CPoint2D(0.9e-6, 0, 2));
    EXPECT_FALSE(CPoint2D(0, 0) == CPoint2D(1e-6, 0));
    EXPECT_TRUE(CPoint2D(5, 5, 3) == CPoint2D(5, 5, 4));
}

TEST(Point2D, ArithmeticKeepsLeftId)
{
    CPoint2D sum = CPoint2D(1, 2, 7) + CPoint2D(3, 4, 9);
    EXPECT_EQ(sum.x, 4);
    EXPECT_EQ(sum.y, 6);
    EXPECT_EQ(sum.id, 7);
    CPoint2D diff = CPoint2D(1, 2, 7) - CPoint2D(3, 5, 9);
    EXPECT_EQ(diff.x, -2);
    EXPECT_EQ(diff.y, -3);
    EXPECT_EQ(diff.id, 7);
    CPoint2D scaled = CPoint2D(1, 2, 7) * 2.5;
    EXPECT_EQ(scaled.x, 2.5);
    EXPECT_EQ(scaled.y, 5);
    EXPECT_EQ(scaled.id, 7);
    CPoint2D moved(1, 1, 5);
    moved.SetPoint(8, 9);
    EXPECT_EQ(moved.id, 5);
    EXPECT_EQ(moved.x, 8);
}

TEST(TextHelpers, FormatDouble)
{
    EXPECT_EQ(FormatDouble(2.0, 3), "2.000");
    EXPECT_EQ(FormatDouble(2.0, 0), "2");
    EXPECT_EQ(FormatDouble(1.23456, 2), "1.23");
    EXPECT_EQ(FormatDouble(-0.5, 1), "-0.5");
    // 123456789.125 is exact in binary, so three decimals reproduce it with nothing rounded away.
    EXPECT_EQ(FormatDouble(123456789.125, 3), "123456789.125");
}

TEST(TextHelpers, SplitStringDelimiter)
{
    // The string-delimiter form drops a trailing empty piece but keeps leading and middle empty
    // ones.
    EXPECT_EQ(SplitToVector("a,b,", ","), (Pieces{"a", "b"}));
    EXPECT_EQ(SplitToVector(",a,,b", ","), (Pieces{"", "a", "", "b"}));
    EXPECT_EQ(SplitToVector("", ","), Pieces{});
    EXPECT_EQ(SplitToVector("abc", ","), Pieces{"abc"});
    EXPECT_EQ(SplitToVector("a<>b", "<>"), (Pieces{"a", "b"}));
    EXPECT_EQ(SplitToVector("abc", ""), Pieces{"abc"});  // no endless loop
}

TEST(TextHelpers, SplitCharDelimiterKeepsEmptyLastPiece)
{
    // Unlike the string form, the char form keeps the trailing empty piece, so "\n" gives two
    // empties.
    EXPECT_EQ(SplitToVector("a,b,", ','), (Pieces{"a", "b", ""}));
    EXPECT_EQ(SplitToVector("\n", '\n'), (Pieces{"", ""}));
    EXPECT_EQ(SplitToVector("", ','), Pieces{});
    EXPECT_EQ(SplitToVector("abc", ','), Pieces{"abc"});
}

TEST(TextHelpers, FileNameFromPath)
{
    EXPECT_EQ(FileNameFromPath("/a/b.jpg"), "b.jpg");
    EXPECT_EQ(FileNameFromPath("b.jpg"), "b.jpg");
    EXPECT_EQ(FileNameFromPath("/a/b/"), "");
    EXPECT_EQ(FileNameFromPath("C:\\a\\b.jpg"), "C:\\a\\b.jpg");  // a backslash is part of a name
}

TEST(TextHelpers, AtoiSaturated)
{
    // Leading whitespace is skipped, an optional sign is read and digits stop at the first other
    // character; values beyond int are clamped to its limits, and text with no digits gives 0.
    struct { const char* text; int value; } const cases[] = {
        {"9", 9}, {"  -12x", -12}, {"+7", 7}, {"", 0}, {"abc", 0}, {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1}, {"-2147483648", -2147483647 - 1}, {"\t3", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtoiSaturated(c.text), c.value) << c.text;
}
