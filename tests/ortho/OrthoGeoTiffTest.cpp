// Saving the orthophoto: plain images, gdal_translate's arguments and a real GeoTIFF.
#include "ortho/OrthoImageIO.h"
#include "ortho/OrthoModel.h"

#include "project/QtTestApp.h"
#include "support/FakeServices.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The fill reads back as 0x0a141e and the single pixel at (5, 7) as 0xc86432, which is how the
// plain save is checked.
QImage TestImage()
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    image.setPixel(5, 7, qRgb(200, 100, 50));
    return image;
}

struct GeoTiffTest : testing_support::UsesTestApp, ::testing::Test {
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    // The mosaic frame of a 400 x 200 texture with pixels of 0.5 m, first centre (10.25, 99.75).
    OrthoExtent extent{0, 200, -100, 0, 10, 100};
};

}  // namespace

// Each bound is shifted by the extent's last two values, e.g. -100 + 0.5 = -99.500 and 50 + 0.25 =
// 50.250, giving the upper-left corner then the lower-right, three decimals each with a trailing
// space.
TEST(GdalArguments, ZoneBoundsAndFiles)
{
    const OrthoExtent extent{-100, 100, -50, 50, 0.5, 0.25};
    EXPECT_EQ(FormatUllr(extent), "-99.500 50.250 100.500 -49.750 ");
    const std::vector<std::string> args = GdalTranslateArgs(0, extent, "/t/tmp.tif", "/out/a.tif");
    const std::vector<std::string> expected = {"-of",      "GTiff",   "-a_srs",  "EPSG:6669", "-a_nodata",
                                               "255",      "-a_ullr", "-99.500", "50.250",    "100.500",
                                               "-49.750",  "/t/tmp.tif", "/out/a.tif"};
    EXPECT_EQ(args, expected);
    // The zone index is added to 6669: zone 0 gives EPSG:6669, 18 gives 6687, and 8 (zone nine)
    // gives 6677 below.
    EXPECT_EQ(GdalTranslateArgs(18, extent, "i", "o")[3], "EPSG:6687");
}

TEST_F(GeoTiffTest, PlaneBoundsKeepMillimetresFarFromTheOrigin)
{
    // -41234.567 - 12.5 = -41247.067 and 123456.789 + 30 = 123486.789; three decimals keep
    // millimetres at these magnitudes.
    const OrthoExtent far{-12.5, 37.5, -20, 30, -41234.567, 123456.789};
    EXPECT_EQ(FormatUllr(far), "-41247.067 123486.789 -41197.067 123436.789 ");
}

TEST_F(GeoTiffTest, NoZoneWritesThePlainImageWithoutGdal)
{
    const std::string path = dir.file("plain.tif");
    // Zone -1 means no georeference, so no program may run.
    ASSERT_TRUE(SaveOrthoImage(TestImage(), path, -1, extent));
    EXPECT_TRUE(fakes.programs.calls.empty());
    const QImage back = ReadImageFile(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(400, 200));
    EXPECT_EQ(back.pixel(5, 7) & 0xffffff, 0xc86432u);
    EXPECT_EQ(back.pixel(0, 0) & 0xffffff, 0x0a141eu);
    // The ending chooses the encoder.
    ASSERT_TRUE(SaveOrthoImage(TestImage(), dir.file("plain.png"), -1, extent));
    // Bytes 1 to 3 of a PNG signature spell "PNG".
    EXPECT_EQ(testing_support::ReadFileBytes(dir.file("plain.png")).substr(1, 3), "PNG");
}

TEST_F(GeoTiffTest, ZoneNineMakesAGeoTiffThroughGdalTranslate)
{
    // The fake runs the real gdal_translate here, so gdalinfo below has a true GeoTIFF to read.
    fakes.programs.passThrough = true;
    const std::string path = dir.file("ortho geo.tif");
    // The space in the name must survive as part of a single argument.
    ASSERT_TRUE(SaveOrthoImage(TestImage(), path, 8, extent));
    ASSERT_EQ(fakes.programs.calls.size(), 1u);
    const auto& call = fakes.programs.calls[0];
    EXPECT_EQ(call.program, "gdal_translate");
    ASSERT_EQ(call.args.size(), 13u);
    EXPECT_EQ(call.args[3], "EPSG:6677");
    // Its block cache bounded, in its environment: the command line stays as it is.
    EXPECT_EQ(call.environment, std::vector<std::string>{"GDAL_CACHEMAX=64"});
    // The temporary copy lies in a private folder, gone after the save.
    EXPECT_EQ(std::filesystem::path(call.args[11]).filename(), "tmp.tif");
    // Element 11 is the temporary input and element 12 the target.
    EXPECT_NE(std::filesystem::path(call.args[11]).parent_path(), dir.path());
    EXPECT_FALSE(std::filesystem::exists(call.args[11]));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(call.args[11]).parent_path()));

    const std::string info = testing_support::RunCommand({"gdalinfo", path}).printed;
    EXPECT_NE(info.find("ID[\"EPSG\",6677]"), std::string::npos) << info;
    EXPECT_NE(info.find("Size is 400, 200"), std::string::npos) << info;
    // With extent {0, 200, -100, 0, 10, 100}, the upper left is 0 + 10 = 10, 0 + 100 = 100 and the
    // lower right is 200 + 10 = 210, -100 + 100 = 0.
    EXPECT_NE(info.find("Upper Left  (      10.000,     100.000)"), std::string::npos) << info;
    EXPECT_NE(info.find("Lower Right (     210.000,       0.000)"), std::string::npos) << info;
    EXPECT_NE(info.find("NoData Value=255"), std::string::npos) << info;
}

TEST_F(GeoTiffTest, FailedConversionLeavesTheOldFile)
{
    const std::string path = dir.file("old.tif");
    testing_support::WriteFileBytes(path, "old");
    // A nonzero exit must make the save fail and leave the target's bytes untouched.
    fakes.programs.exitCode = 1;  // gdal_translate refused
    EXPECT_FALSE(SaveOrthoImage(TestImage(), path, 0, extent));
    EXPECT_EQ(testing_support::ReadFileBytes(path), "old");
    // An unwritable target fails without a file.
    EXPECT_FALSE(SaveOrthoImage(TestImage(), dir.file("missing/x.tif"), -1, extent));
}
