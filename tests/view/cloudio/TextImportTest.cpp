#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/TextCloudImport.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/cloudio/CloudTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>

using cloudio::ImportTextCloud;
using cloudio::TextImportSettings;
using cloudtest::Abs;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

class TextImport : public ::testing::Test {
protected:
    testing_support::FakeServices fakes;
    TempDir dir;

    std::string File(const std::string& name, const std::string& text)
    {
        std::string path = dir.file(name);
        WriteFileBytes(path, text);
        return path;
    }
    std::vector<Abs> Import(const std::string& text, const TextImportSettings& s = {})
    {
        auto loaded = ImportTextCloud({File("in.txt", text)}, s);
        if (!loaded)
            return {};
        return cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
    }
};

void ExpectPoint(const Abs& a, double x, double y, double z)
{
    EXPECT_NEAR(a.x, x, 1e-9);
    EXPECT_NEAR(a.y, y, 1e-9);
    EXPECT_NEAR(a.z, z, 1e-9);
}

// The first line goes when it is a header, stays when its fields are a point's numbers; the
// lines to skip follow it either way.
TEST_F(TextImport, DropsTheFirstLineOnlyAsAHeaderAndTheSkippedLinesAfterIt)
{
    struct Case {
        const char* text;
        unsigned skip;
        std::vector<double> xs;  // of the points read
    };
    const Case cases[] = {
        {"1,2,3,4,5,6\n7,8,9,10,11,12\n", 0, {1, 7}},
        {"1.500000,2.0,3,4,5,6\r\n7,8,9,10,11,12\r\n", 0, {1.5, 7}},
        {"1 2 3 4 5 6\n7 8 9 10 11 12\n", 0, {1, 7}},
        {"x,y,z,r,g,b\n7,8,9,10,11,12\n", 0, {7}},
        {"1st,2nd,3rd,r,g,b\n7,8,9,10,11,12\n", 0, {7}},  // numbers only in part: a header
        {"1,2,3\n7,8,9,10,11,12\n", 0, {7}},              // too few fields for a point
        {"h\nh2\nh3\n1,2,3,0,0,0\n4,5,6,0,0,0\r\n", 2, {1, 4}},  // three lines dropped in all
        {"1,2,3,0,0,0\n4,5,6,0,0,0\n7,8,9,0,0,0\n", 1, {1, 7}},
        {"1,2,3,0,0,0\n", 3, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextImportSettings s;
        s.skipLines = c.skip;
        auto pts = Import(c.text, s);
        std::vector<double> xs;
        for (const Abs& p : pts)
            xs.push_back(p.x);
        EXPECT_EQ(xs, c.xs);
    }
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(TextImport, FirstDataLineWithoutCommaSwitchesTheFileToBlanks)
{
    auto pts = Import("x y z r g b\n1.0 2.0 3.0 10 20 30\n4,5 6 7 1 2 3\n");
    ASSERT_EQ(pts.size(), 2u);
    ExpectPoint(pts[0], 1, 2, 3);
    // Cut at blanks only: the first field "4,5" reads as its numeric prefix 4.
    ExpectPoint(pts[1], 4, 6, 7);
    EXPECT_EQ(pts[1].r, 1);
}

TEST_F(TextImport, SurveySystemTakesTheFirstColumnAsY)
{
    TextImportSettings s;
    s.fields = 3;
    s.survey = true;
    auto pts = Import("h\n10,20,5\n", s);
    ASSERT_EQ(pts.size(), 1u);
    ExpectPoint(pts[0], 20, 10, 5);
    s.survey = false;
    pts = Import("h\n10,20,5\n", s);
    ExpectPoint(pts[0], 10, 20, 5);
}

TEST_F(TextImport, ColoursAreEightOrSixteenBitAsTheRedValueSays)
{
    struct Case { const char* line; cloudio::ColourDepthRule rule; int r, g, b; };
    const Case cases[] = {
        {"0,0,0,65535,32768,0", cloudio::ColourDepthRule::RedAtLeast256, 255, 128, 0},
        {"0,0,0,200,300,0", cloudio::ColourDepthRule::RedAtLeast256, 200, 44, 0},
        {"0,0,0,200,300,0", cloudio::ColourDepthRule::AnyAbove255, 0, 1, 0},
        {"0,0,0,0,0,65535", cloudio::ColourDepthRule::AnyAbove255, 0, 0, 255},
        {"0,0,0, 12 , +7,255.9", cloudio::ColourDepthRule::RedAtLeast256, 12, 7, 255},
    };
    for (const Case& c : cases) {
        TextImportSettings s;
        s.colourDepth = c.rule;
        auto pts = Import(std::string("h\n") + c.line + "\n", s);
        ASSERT_EQ(pts.size(), 1u) << c.line;
        EXPECT_EQ(pts[0].r, c.r) << c.line;
        EXPECT_EQ(pts[0].g, c.g) << c.line;
        EXPECT_EQ(pts[0].b, c.b) << c.line;
    }
}

TEST_F(TextImport, RemovedColumnsAreSkippedBeforeFieldsAreAssigned)
{
    TextImportSettings s;
    s.fields = 3;
    s.skipColumnFrom = 2;
    s.skipColumnTo = 3;
    auto pts = Import("h\n1,a,b,2,3\n", s);
    ASSERT_EQ(pts.size(), 1u);
    ExpectPoint(pts[0], 1, 2, 3);
}

// Removed columns that reach past every line leave no field: the import ends at once with
// the message instead of counting through billions of columns.
TEST_F(TextImport, ColumnRangesUpToTheLargestNumberEndTheImportAtOnce)
{
    struct Case { unsigned from, to; bool loads; };
    const Case cases[] = {
        {0, 4294967295u, false}, {1, 4294967295u, false}, {3, 4294967295u, false},
        {4294967295u, 4294967295u, true},  // a column no line has: nothing removed
        {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        fakes.messages.shown.clear();
        TextImportSettings s;
        s.fields = 3;
        s.skipColumnFrom = c.from;
        s.skipColumnTo = c.to;
        auto pts = Import("h\n1,2,3,4\n", s);
        EXPECT_EQ(pts.size(), c.loads ? 1u : 0u);
        EXPECT_EQ(fakes.messages.Texts(),
                  c.loads ? std::vector<std::string>{} : std::vector<std::string>{cloudio::msg::kFieldsMissing});
    }
}

TEST_F(TextImport, ThreeColumnsAreColouredByHeight)
{
    TextImportSettings s;
    s.fields = 3;
    auto pts = Import("h\n0,0,0\n1,1,10\n2,2,5\n", s);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ((std::vector<int>{pts[0].r, pts[0].g, pts[0].b}), (std::vector<int>{50, 255, 50}));
    EXPECT_EQ((std::vector<int>{pts[1].r, pts[1].g, pts[1].b}), (std::vector<int>{127, 0, 0}));
    EXPECT_EQ((std::vector<int>{pts[2].r, pts[2].g, pts[2].b}), (std::vector<int>{0, 153, 0}));
}

TEST_F(TextImport, ALineWithoutTheNeededFieldsAbortsTheWholeImport)
{
    const char* bad[] = {
        "h\n1,2,3,4,5,6\n\n7,8,9,1,2,3\n",  // blank line in the middle
        "h\n1,2,3,4,5,6\n7,8,9,1,2\n",      // too few fields
        "h\nx,y,z,r,g,b\n",                 // a header word after the dropped line
        "h\n1,,3,4,5,6\n",                  // an empty field
        "h\n1,2,3,4,5,6\n1,2,inf,4,5,6\n",  // not a finite number
        // Finite in double precision, infinite once in single: it would wreck the offset.
        "h\n1,2,3,4,5,6\n1,2,1e300,4,5,6\n",
        "h\n-1e39,2,3,4,5,6\n",
    };
    for (const char* text : bad) {
        fakes.messages.shown.clear();
        auto first = File("a.txt", "h\n1,2,3,4,5,6\n");
        auto loaded = ImportTextCloud({first, File("b.txt", text)}, TextImportSettings{});
        EXPECT_FALSE(loaded) << text;  // the points of the first file are discarded too
        EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{cloudio::msg::kFieldsMissing}) << text;
    }
    // Points are kept relative to the first: each value fits a float, their distance does not.
    fakes.messages.shown.clear();
    EXPECT_FALSE(ImportTextCloud({File("far.txt", "h\n-3e38,2,3,4,5,6\n3e38,2,3,4,5,6\n")}, TextImportSettings{}));
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{cloudio::msg::kFieldsMissing});
}

TEST_F(TextImport, FilesAreCentredAsOneCloudInTheirOrder)
{
    auto a = File("a.txt", "h\n0,0,0,1,1,1\n10,0,0,2,2,2\n");
    auto b = File("b.txt", "h\n0,20,4,3,3,3\n");
    auto loaded = ImportTextCloud({a, dir.file("missing.txt"), b}, TextImportSettings{});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{cloudio::msg::kLoadFailed});
    EXPECT_DOUBLE_EQ(loaded->offset.x(), 5.0);
    EXPECT_DOUBLE_EQ(loaded->offset.y(), 10.0);
    EXPECT_DOUBLE_EQ(loaded->offset.z(), 2.0);
    auto pts = cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].r, 1);
    EXPECT_EQ(pts[1].r, 2);
    EXPECT_EQ(pts[2].r, 3);
    ExpectPoint(pts[2], 0, 20, 4);
}

// Cancels on the n-th check.
class CancelAt : public platform::IProgress {
public:
    explicit CancelAt(int n) : n_(n) {}
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    bool PumpAndCheckCancel() override { return ++checks_ >= n_; }

private:
    int n_;
    int checks_ = 0;
};

TEST_F(TextImport, CancelEndsOnlyTheFileBeingRead)
{
    std::string big = "h\n";
    for (int i = 0; i < 5000; ++i)
        big += std::to_string(i) + ",0,0,0,0,0\n";
    auto a = File("a.txt", big);
    auto b = File("b.txt", "h\n-1,0,0,0,0,0\n-2,0,0,0,0,0\n");
    int made = 0;
    cloudio::ProgressFactory factory = [&](const std::string&) {
        ++made;
        return std::make_unique<CancelAt>(1);  // cancel at the first check, after the first point
    };
    auto loaded = ImportTextCloud({a, b}, TextImportSettings{}, factory);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(made, 2);
    auto pts = cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
    ASSERT_EQ(pts.size(), 2u);  // the first point of a.txt and the first of b.txt
    ExpectPoint(pts[0], 0, 0, 0);
    ExpectPoint(pts[1], -1, 0, 0);

    // Cancel at the second check keeps whole blocks already read.
    TextImportSettings s;
    s.blockBytes = 4096;
    loaded = ImportTextCloud({a}, s, [](const std::string&) { return std::make_unique<CancelAt>(2); });
    ASSERT_TRUE(loaded);
    EXPECT_GT(loaded->cloud->size(), 1u);
    EXPECT_LT(loaded->cloud->size(), 5000u);
}

TEST_F(TextImport, ManyBlocksOnEveryCoreKeepFileOrderAndMillimetres)
{
    // Geocentric-sized coordinates with millimetre digits, read in small blocks so that
    // many blocks and threads take part.
    std::string text = "X,Y,Z,R,G,B\r\n";
    const int n = 200000;
    char line[128];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f,%d,%d,%d\r\n", -3950000.123 + i * 0.001,
                      3300000.456 - i * 0.002, 3700000.789 + (i % 100) * 0.001, i % 256, (i / 256) % 256, 7);
        text += line;
    }
    TextImportSettings s;
    s.blockBytes = 1 << 16;
    auto loaded = ImportTextCloud({File("big.txt", text)}, s);
    ASSERT_TRUE(loaded);
    auto pts = cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
    ASSERT_EQ(pts.size(), static_cast<std::size_t>(n));
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        worst = std::max(worst, std::fabs(pts[i].x - (-3950000.123 + i * 0.001)));
        worst = std::max(worst, std::fabs(pts[i].y - (3300000.456 - i * 0.002)));
        worst = std::max(worst, std::fabs(pts[i].z - (3700000.789 + (i % 100) * 0.001)));
        if (pts[i].r != i % 256 || pts[i].g != (i / 256) % 256)
            FAIL() << "point " << i << " out of order";
    }
    EXPECT_LT(worst, 1e-4);
}

TEST_F(TextImport, NoReadableFileGivesNothing)
{
    EXPECT_FALSE(ImportTextCloud({dir.file("none.txt")}, TextImportSettings{}));
    EXPECT_FALSE(ImportTextCloud({dir.path().string()}, TextImportSettings{}));  // a folder
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{cloudio::msg::kLoadFailed, cloudio::msg::kLoadFailed}));
    // A file with only its header line is read: an empty cloud.
    auto loaded = ImportTextCloud({File("h.txt", "X,Y,Z\n")}, TextImportSettings{});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->cloud->empty());
}

}  // namespace
