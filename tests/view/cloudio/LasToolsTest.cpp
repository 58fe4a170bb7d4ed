/*
 * Checks the LAS path end to end. Export writes the cloud as text under the exchange name and runs
 * txt2las64 on it; import runs las2txt64 and reads the text back; both run in a scratch folder
 * that is removed afterwards. The fixture lets the fake program runner record each call while the
 * real tools under the test binaries' folder still run, so tests can check both the exact
 * arguments and the files produced. Run calls a tool directly in the temporary folder. WriteLas
 * builds LAS input byte by byte, so each point format can be read without going through export.
 */
#include "view/cloudio/CloudExport.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/TextCloudImport.h"
#include "view/lastools/LasFormat.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/cloudio/CloudTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

using cloudio::Offset;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

class LasTools : public ::testing::Test {
protected:
    // Holds the recorded program calls and the messages shown to the user; the tests compare both
    // in full.
    testing_support::FakeServices fakes;
    TempDir dir;

    void SetUp() override
    {
        // Calls are recorded and also run, so what the tools write can be read back.
        fakes.programs.passThrough = true;
        // Export and import find the tools through the app folder. TearDown clears it, and the
        // last test points it at an empty folder to make the tools missing.
        platform::SetAppDirForTesting(cloudtest::BinDir());
    }
    void TearDown() override { platform::SetAppDirForTesting(""); }

    int Run(const std::string& tool, const std::vector<std::string>& args)
    {
        // Returns the tool's exit status. Relative -i and -o names resolve inside dir because it
        // is the working folder.
        return platform::Programs().RunAndWait(cloudtest::BinDir() + "lastools/" + tool, args, dir.dir());
    }

    // A LAS 1.2 file of the given point format; records hold x, y, z in units of 0.01 m
    // from (1000, 2000, 0) and, where the format has them, the colours.
    std::string WriteLas(const std::string& name, int format, const std::vector<std::array<int, 6>>& points)
    {
        las::Header h;
        h.format = static_cast<std::uint8_t>(format);
        // Two spare bytes past the format's own size mean a reader has to step by the header's
        // record length. The mask drops the high bits, such as the 0x80 that the compression test
        // sets.
        h.recordLength = static_cast<std::uint16_t>(las::RecordSize(format & 0x3F) + 2);  // with extra bytes
        h.pointCount = points.size();
        h.scale[0] = h.scale[1] = h.scale[2] = 0.01;
        h.offset[0] = 1000;
        h.offset[1] = 2000;
        std::vector<unsigned char> bytes = las::BuildHeader(h);
        for (const auto& p : points) {
            std::vector<unsigned char> rec(h.recordLength, 0);
            for (int k = 0; k < 3; ++k)
                std::memcpy(rec.data() + 4 * k, &p[k], 4);
            // A negative offset means the format has no colour fields, and the colour loop is
            // skipped. For example, {123, -45, 678} reads as 1001.23, 1999.55, 6.78 after the 0.01
            // scale and the offset.
            const int at = las::ColourOffset(format & 0x3F);
            for (int k = 0; at >= 0 && k < 3; ++k) {
                const std::uint16_t c = static_cast<std::uint16_t>(p[3 + k]);
                std::memcpy(rec.data() + at + 2 * k, &c, 2);
            }
            bytes.insert(bytes.end(), rec.begin(), rec.end());
        }
        const std::string path = dir.file(name);
        WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
};

TEST_F(LasTools, ExportAndImportRoundTripKeepsEveryPointToTheMillimetre)
{
    std::vector<cloudio::Point> pts;
    for (int i = 0; i < 100; ++i)
        pts.push_back(cloudtest::MakePoint(i * 0.125f, -i * 0.5f, i * 0.001f, i, 255 - i, 7));
    auto cloud = cloudtest::MakeCloud(pts);
    const Offset off(-3954321.987, 3300000.456, 123.4);
    const std::string las = dir.file("out.las");

    // A file of the user's with the exchange name is neither read nor overwritten.
    const std::string cwd = std::filesystem::current_path().string();
    // Moving into dir puts the decoy where a bare ~tmp_data.xyz would land if the tools ran in the
    // current folder.
    std::filesystem::current_path(dir.path());
    WriteFileBytes("~tmp_data.xyz", "mine");

    ASSERT_TRUE(cloudio::ExportLasCloud(cloud.get(), off, las));
    ASSERT_EQ(fakes.programs.calls.size(), 1u);
    const auto& save = fakes.programs.calls[0];
    EXPECT_EQ(save.program, cloudtest::BinDir() + "lastools/txt2las64");
    // A scale of 0.001 stores coordinates in whole millimetres, the precision the loop below
    // checks.
    EXPECT_EQ(save.args, (std::vector<std::string>{"-i", "~tmp_data.xyz", "-o", las, "-parse", "xyzRGB", "-set_scale",
                                                   "0.001", "0.001", "0.001"}));
    // The relative exchange name is resolved in a scratch folder of its own, not in dir.
    EXPECT_NE(save.workingDir, dir.dir());
    EXPECT_FALSE(std::filesystem::exists(save.workingDir));  // the scratch folder is gone

    auto loaded = cloudio::ImportLasCloud(las);
    ASSERT_TRUE(loaded);
    const auto& open = fakes.programs.calls.at(1);
    EXPECT_EQ(open.args, (std::vector<std::string>{"-i", las, "-o", "~tmp_data.xyz", "-parse", "xyzRGB"}));
    EXPECT_FALSE(std::filesystem::exists(open.workingDir));
    EXPECT_EQ(ReadFileBytes("~tmp_data.xyz"), "mine");
    std::filesystem::current_path(cwd);

    auto back = cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
    ASSERT_EQ(back.size(), pts.size());  // the first point too
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto a = cloudio::Absolute(pts[i], off);
        // Rounding to the 0.001 scale moves a coordinate by at most half a millimetre; the extra
        // 1e-6 absorbs floating-point error in the comparison.
        EXPECT_NEAR(back[i].x, a.x(), 0.0005 + 1e-6) << i;
        EXPECT_NEAR(back[i].y, a.y(), 0.0005 + 1e-6) << i;
        EXPECT_NEAR(back[i].z, a.z(), 0.0005 + 1e-6) << i;
        EXPECT_EQ(back[i].r, pts[i].r);
        EXPECT_EQ(back[i].g, pts[i].g);
        EXPECT_EQ(back[i].b, 7);
    }
    // Only the export posts a message; a successful import adds none.
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{cloudio::msg::kSaveDone});
}

TEST_F(LasTools, ReadsPointFormatsZeroToThree)
{
    // Formats 0 and 1 carry no colour fields, so las2txt64 prints 0 0 0 for them. Formats 2 and 3
    // print the stored 16-bit values unchanged, 65535 and 256 included.
    for (int format = 0; format <= 3; ++format) {
        const std::string in = WriteLas("f" + std::to_string(format) + ".las", format,
                                        {{{123, -45, 678, 65535, 256, 0}}, {{0, 1, -2, 1, 2, 3}}});
        ASSERT_EQ(Run("las2txt64", {"-i", in, "-o", "out.txt", "-parse", "xyzRGB"}), 0) << format;
        const bool colour = format >= 2;
        EXPECT_EQ(ReadFileBytes(dir.file("out.txt")),
                  colour ? "1001.23 1999.55 6.78 65535 256 0\n1000.00 2000.01 -0.02 1 2 3\n"
                         : "1001.23 1999.55 6.78 0 0 0\n1000.00 2000.01 -0.02 0 0 0\n")
            << format;
    }
    // Columns as -parse orders them.
    const std::string in = WriteLas("p.las", 2, {{{100, 200, 300, 9, 8, 7}}});
    ASSERT_EQ(Run("las2txt64", {"-i", in, "-o", "p.txt", "-parse", "zBx"}), 0);
    // z of 300 becomes 3.00, B is the third colour, 7, and x of 100 becomes 1001.00.
    EXPECT_EQ(ReadFileBytes(dir.file("p.txt")), "3.00 7 1001.00\n");
}

TEST_F(LasTools, ImportDecidesEightOrSixteenBitColourOnceForTheWholeFile)
{
    using Rgb = std::array<int, 3>;
    struct Case {
        const char* name;
        std::vector<std::array<int, 6>> points;
        std::vector<Rgb> colours;
    };
    // The expected values match keeping the high byte in the 16-bit file: 300 gives 1, 65535 gives
    // 255, and 10, 20, 30 and 255 give 0. In the eight-bit file the values pass through unchanged.
    const Case cases[] = {
        // One channel above 255 anywhere makes every point 16-bit: the dark points before and
        // after it (all channels at or below 255) stay dark instead of turning bright.
        {"sixteen.las",
         {{{0, 0, 0, 10, 20, 30}}, {{100, 0, 0, 0, 300, 65535}}, {{200, 0, 0, 255, 255, 255}}},
         {{0, 0, 0}, {0, 1, 255}, {0, 0, 0}}},
        {"eight.las", {{{0, 0, 0, 10, 20, 30}}, {{100, 0, 0, 255, 128, 0}}}, {{10, 20, 30}, {255, 128, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = cloudio::ImportLasCloud(WriteLas(c.name, 2, c.points));
        ASSERT_TRUE(loaded);
        auto pts = cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
        ASSERT_EQ(pts.size(), c.colours.size());
        for (std::size_t i = 0; i < pts.size(); ++i)
            EXPECT_EQ((Rgb{pts[i].r, pts[i].g, pts[i].b}), c.colours[i]) << i;
        // Raw x of 100 at scale 0.01 plus offset 1000 gives 1001, so the offset returned with the
        // cloud is applied exactly.
        EXPECT_NEAR(pts[1].x, 1001.0, 1e-9);
    }
}

TEST_F(LasTools, LazIsRefusedWithAClearError)
{
    const std::string laz = WriteLas("x.laz", 2, {{{0, 0, 0, 0, 0, 0}}});
    // The .laz name alone is refused with status 2, even though the bytes are a plain LAS file.
    EXPECT_EQ(Run("las2txt64", {"-i", laz, "-o", "o.txt", "-parse", "xyzRGB"}), 2);
    const std::string packed = WriteLas("packed.las", 0x80 | 2, {{{0, 0, 0, 0, 0, 0}}});
    // Here the name is .las, but the format byte carries the 0x80 bit, which is refused the same
    // way. Neither run leaves an output file.
    EXPECT_EQ(Run("las2txt64", {"-i", packed, "-o", "o.txt", "-parse", "xyzRGB"}), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.txt")));

    EXPECT_FALSE(cloudio::ImportLasCloud(laz));
    const std::string kept = ReadFileBytes(laz);
    auto cloud = cloudtest::MakeCloud({cloudtest::MakePoint(1, 2, 3)});
    // Saving to a .laz name fails and leaves the file with its earlier bytes.
    EXPECT_FALSE(cloudio::SaveCloud(cloud.get(), Offset::Zero(), laz));
    EXPECT_EQ(ReadFileBytes(laz), kept);
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{cloudio::msg::kLoadFailed, cloudio::msg::kSaveFailed}));
}

TEST_F(LasTools, BadInputAndAMissingToolFailCleanly)
{
    WriteFileBytes(dir.file("bad.txt"), "1,2,3,4,5,6\n1,2,x,4,5,6\n");
    // Each of these gives a non-zero status without an output file: a coordinate that is not a
    // number, a colour above 255, an unknown -parse letter, and a four-byte file cut short in its
    // header.
    EXPECT_NE(Run("txt2las64", {"-i", "bad.txt", "-o", "bad.las", "-parse", "xyzRGB"}), 0);
    WriteFileBytes(dir.file("colour.txt"), "1,2,3,256,0,0\n");
    EXPECT_NE(Run("txt2las64", {"-i", "colour.txt", "-o", "bad.las", "-parse", "xyzRGB"}), 0);
    EXPECT_NE(Run("txt2las64", {"-i", "colour.txt", "-o", "bad.las", "-parse", "xyzQ"}), 0);
    WriteFileBytes(dir.file("short.las"), "LASF");
    EXPECT_NE(Run("las2txt64", {"-i", "short.las", "-o", "s.txt", "-parse", "xyz"}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.las")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.txt")));

    TempDir empty;
    // With an empty app folder the tools are missing, so import and export fail with their
    // messages. A null cloud gives only the no-cloud message.
    platform::SetAppDirForTesting(empty.dir());
    auto cloud = cloudtest::MakeCloud({cloudtest::MakePoint(1, 2, 3)});
    EXPECT_FALSE(cloudio::ImportLasCloud(WriteLas("ok.las", 2, {{{0, 0, 0, 0, 0, 0}}})));
    EXPECT_FALSE(cloudio::ExportLasCloud(cloud.get(), Offset::Zero(), dir.file("y.las")));
    EXPECT_FALSE(cloudio::ExportLasCloud(nullptr, Offset::Zero(), dir.file("y.las")));
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{cloudio::msg::kLoadFailed, cloudio::msg::kSaveFailed,
                                                                cloudio::msg::kNoCloud}));
}

}  // namespace
