/*
 * Checks a reconstruction's camera calibration against the photo listing's. Lens and Scene build
 * both sides from scene-file text, so the listing and each test scene differ only in the lens
 * passed in and in whether cameras are placed. FindCalibrationDrift should yield one drift per
 * changed lens once focal length or principal point moves more than 5 %, and nothing when the
 * cameras are unplaced. DescribeCalibrationDrift turns a drift into the warning, and
 * CheckCalibration reads a listing file and reports through lines or error.
 */
#include "sfm/CalibrationCheck.h"

#include "SfmTestData.h"
#include "sfm/SfmData.h"
#include "support/MakeLens.h"
#include "support/SceneFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using testing_support::SceneCamera;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

sfm::Intrinsic Lens()
{
    // A 640 x 480 image with a 600 px focal length, the principal point at its centre and no
    // distortion: the listed values every case is measured against.
    return testing_support::MakeLens("pinhole_radial_k3", 640, 480, 600, {320, 240}, {0, 0, 0});
}

sfm::SfmData Scene(const sfm::Intrinsic& lens, bool placed = true, bool poses = true)
{
    std::vector<SceneCamera> cameras;
    for (std::uint32_t k = 0; k < 3; ++k)
        cameras.push_back({"p0" + std::to_string(k) + ".jpg", 5 - k, Eigen::Matrix3d::Identity(),
                           Eigen::Vector3d(k, 0, 10), placed});
    sfm::SfmData scene;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(scene.LoadText(testing_support::SceneFileText("/photos", lens, cameras, {}, poses), &error)) << error;
    return scene;
}

TEST(CalibrationCheck, AFocalOrPrincipalPointPastFivePercentIsReported)
{
    // The listing is built without poses from the unchanged lens, so its focal length stays at 600
    // px.
    const sfm::SfmData listing = Scene(Lens(), true, false);
    const struct {
        const char* name;
        std::function<void(sfm::Intrinsic&)> change;
        bool reported;
    } cases[] = {
        {"as listed", [](sfm::Intrinsic&) {}, false},
        {"focal 4.9 % longer", [](sfm::Intrinsic& l) { l.focal = 600 * 1.049; }, false},
        {"focal 5.1 % longer", [](sfm::Intrinsic& l) { l.focal = 600 * 1.051; }, true},
        {"focal 6 % shorter", [](sfm::Intrinsic& l) { l.focal = 600 * 0.94; }, true},
        {"principal point 4.9 % of the width right", [](sfm::Intrinsic& l) { l.principalPoint.x() += 0.049 * 640; },
         false},
        {"principal point 5.1 % of the width left", [](sfm::Intrinsic& l) { l.principalPoint.x() -= 0.051 * 640; },
         true},
        {"principal point 6 % of the height up", [](sfm::Intrinsic& l) { l.principalPoint.y() -= 0.06 * 480; }, true},
        // 30 px is under 5 % of the width but over 5 % of the height.
        {"principal point 30 px down", [](sfm::Intrinsic& l) { l.principalPoint.y() += 30; }, true},
        {"principal point 30 px right", [](sfm::Intrinsic& l) { l.principalPoint.x() += 30; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sfm::Intrinsic lens = Lens();
        c.change(lens);
        const std::vector<sfm::CalibrationDrift> drifts = sfm::FindCalibrationDrift(Scene(lens), listing);
        // ASSERT, so drifts[0] is never read from an empty result.
        ASSERT_EQ(drifts.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(drifts[0].focal, lens.focal);
            EXPECT_EQ(drifts[0].listedFocal, 600);
            EXPECT_EQ(drifts[0].principalPoint, lens.principalPoint);
        }
        // Photos the reconstruction did not place say nothing about its calibration.
        EXPECT_TRUE(sfm::FindCalibrationDrift(Scene(lens, false), listing).empty());
    }
}

TEST(CalibrationCheck, TheWarningNamesTheValues)
{
    sfm::CalibrationDrift d;
    d.intrinsicId = 2;
    d.width = 640;
    d.height = 480;
    d.listedFocal = 600;
    d.focal = 469;
    d.listedPrincipalPoint = Eigen::Vector2d(320, 240);
    d.principalPoint = Eigen::Vector2d(352, 38.4);
    // Worked numbers: (469 - 600) / 600 = -21.8 %, (352 - 320) / 640 = +5.0 % of the width, (38.4
    // - 240) / 480 = -42.0 % of the height.
    EXPECT_EQ(sfm::DescribeCalibrationDrift(d, 1),
              "警告: 復元でカメラの内部標定が写真の情報から変わりました: 焦点距離 600.0 → 469.0 px (-21.8 %), "
              "主点 (320.0, 240.0) → (352.0, 38.4) px (幅の +5.0 %, 高さの -42.0 %)。"
              "高さと距離が歪んでいる可能性があります。");
    // With a second argument of 2 rather than 1, the text carries a camera label after the verb.
    EXPECT_NE(sfm::DescribeCalibrationDrift(d, 2).find("変わりました (カメラ #2): 焦点距離"), std::string::npos);
}

TEST(CalibrationCheck, TheRealToolsSceneAgainstItsListing)
{
    // The reconstruction of 12 photos on one arc moved the principal point 36 px (7.4 % of
    // the height) from the listing's image centre.
    sfm::SfmData scene;
    ASSERT_TRUE(scene.LoadFile(SfmFixture("sfm_data_no_gps.json"), nullptr));
    std::vector<std::string> lines;
    std::string error;
    // A drift is not a failure: the call returns true and the warning goes into lines; error is
    // only for a listing it refuses.
    ASSERT_TRUE(sfm::CheckCalibration(scene, SfmFixture("sfm_data_image_listing.json"), &lines, &error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    // For example, (275.7 - 240) / 480 = +7.4 % of the height and (323.8 - 320) / 640 = +0.6 % of
    // the width.
    EXPECT_NE(lines[0].find("焦点距離 600.0 → 589.5 px (-1.7 %), 主点 (320.0, 240.0) → (323.8, 275.7) px "
                            "(幅の +0.6 %, 高さの +7.4 %)"),
              std::string::npos)
        << lines[0];

    // Without a listing there is nothing to compare: one plain line says so.
    ASSERT_TRUE(sfm::CheckCalibration(scene, "/nowhere/sfm_data.json", &lines, &error));
    // A missing listing still succeeds and leaves exactly one line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "写真一覧を読めないため、カメラの内部標定を確かめていません: /nowhere/sfm_data.json がありません。");

    // A file there that is no listing is refused, with its name.
    TempDir dir;
    // Each of these texts is valid JSON but not a scene: a number, an empty array, and an object
    // whose views is a number.
    for (const char* text : {"0", "[]", "{\"views\": 3}"}) {
        SCOPED_TRACE(text);
        WriteFileBytes(dir.file("sfm_data.json"), text);
        EXPECT_FALSE(sfm::CheckCalibration(scene, dir.file("sfm_data.json"), &lines, &error));
        // rfind at position 0 checks that the error begins with the file's path.
        EXPECT_EQ(error.rfind(dir.file("sfm_data.json") + ": シーンの形式ではありません: ", 0), 0u) << error;
    }
}

}  // namespace
