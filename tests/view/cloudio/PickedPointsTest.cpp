/*
 * Checks how picked points become absolute coordinates in CSV and clipboard text, and how the save
 * and copy commands drive the faked file dialog, clipboard and message box. The fixture's
 * FakeServices records the messages shown, in order, so each command test ends by comparing the
 * whole list its calls produced.
 */
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/PickedPoints.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/cloudio/CloudTestUtil.h"

#include <gtest/gtest.h>

using cloudio::Offset;
using cloudtest::MakePoint;
using testing_support::ReadFileBytes;

namespace {

// Picked points are stored relative to kOffset, and each output row adds the offset back: x 1.5 +
// -3954321.987 gives -3954320.487. Values print with three decimals.
const cloudio::PickedPointList kPoints = {MakePoint(1.5f, -2.0f, 0.25f), MakePoint(0.001f, 0, -0.5f)};
// A geocentric offset: single precision would keep only decimetres here.
const Offset kOffset(-3954321.987, 3300000.456, 123.4);

TEST(PickedPoints, CsvAndClipboardTextsInBothAxisOrders)
{
    EXPECT_EQ(cloudio::PickedPointsCsvText(kPoints, kOffset, false),
              "X,Y,Z\r\n-3954320.487,3299998.456,123.650\r\n-3954321.986,3300000.456,122.900\r\n");
    // The true flag swaps the first two columns, so Y comes before X.
    EXPECT_EQ(cloudio::PickedPointsCsvText(kPoints, kOffset, true),
              "X,Y,Z\r\n3299998.456,-3954320.487,123.650\r\n3300000.456,-3954321.986,122.900\r\n");
    // The clipboard text has tab separators, no header and no line break after the last row. Its
    // columns follow the swapped order.
    EXPECT_EQ(cloudio::PickedPointsClipboardText(kPoints, kOffset),
              "3299998.456\t-3954320.487\t123.650\r\n3300000.456\t-3954321.986\t122.900");
}

class PickedPointCommands : public ::testing::Test {
protected:
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
};

TEST_F(PickedPointCommands, SaveCsvAsksFileThenCoordinateSystem)
{
    int asked = 0;
    // Stands in for the coordinate-system question: it counts calls, chooses the swapped axis
    // order and returns true to go on.
    auto survey = [&](bool& s) {
        ++asked;
        s = true;
        return true;
    };
    EXPECT_FALSE(cloudio::SavePointsCsv(nullptr, kOffset, survey));
    cloudio::PickedPointList none;
    EXPECT_FALSE(cloudio::SavePointsCsv(&none, kOffset, survey));
    // No path is queued in the fake dialog, so the file choice counts as cancelled and the
    // coordinate-system question is never reached, leaving asked at 0.
    EXPECT_FALSE(cloudio::SavePointsCsv(&kPoints, kOffset, survey));  // file dialog cancelled
    EXPECT_EQ(asked, 0);

    fakes.dialogs.paths = {dir.file("cancelled.csv")};
    // Refusing the coordinate-system question after a path was chosen writes no file.
    EXPECT_FALSE(cloudio::SavePointsCsv(&kPoints, kOffset, [](bool&) { return false; }));
    EXPECT_FALSE(std::filesystem::exists(dir.file("cancelled.csv")));

    // A path without an extension is saved with ".csv" appended.
    fakes.dialogs.paths = {dir.file("picked")};
    EXPECT_TRUE(cloudio::SavePointsCsv(&kPoints, kOffset, survey));
    EXPECT_EQ(ReadFileBytes(dir.file("picked.csv")), cloudio::PickedPointsCsvText(kPoints, kOffset, true));

    // A path in a folder that does not exist makes the write fail, reported as kCsvFailed followed
    // by the path.
    fakes.dialogs.paths = {dir.file("missing/p.csv")};
    EXPECT_FALSE(cloudio::SavePointsCsv(&kPoints, kOffset, survey));
    // Null and empty lists each give kNoPickedPoints, and neither cancel shows a message.
    EXPECT_EQ(fakes.messages.Texts(),
              (std::vector<std::string>{cloudio::msg::kNoPickedPoints, cloudio::msg::kNoPickedPoints,
                                        std::string(cloudio::msg::kCsvDone) + dir.file("picked.csv"),
                                        std::string(cloudio::msg::kCsvFailed) + dir.file("missing/p.csv")}));
}

class FailingClipboard : public testing_support::FakeClipboard {
public:
    bool SetText(const std::string&) override { return false; }
};

TEST_F(PickedPointCommands, CopyToClipboard)
{
    EXPECT_FALSE(cloudio::CopyPointsToClipboard(nullptr, kOffset));
    EXPECT_TRUE(cloudio::CopyPointsToClipboard(&kPoints, kOffset));
    EXPECT_EQ(fakes.clipboard.text, cloudio::PickedPointsClipboardText(kPoints, kOffset));

    FailingClipboard failing;
    // Replacing only the clipboard in a copy of the installed services keeps the other fakes,
    // including the message recorder.
    platform::Services s = platform::Get();
    s.clipboard = &failing;
    platform::Install(s);
    EXPECT_FALSE(cloudio::CopyPointsToClipboard(&kPoints, kOffset));
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{cloudio::msg::kNoPickedPoints,
                                                                cloudio::msg::kClipboardDone,
                                                                cloudio::msg::kClipboardFailed}));
}

}  // namespace
