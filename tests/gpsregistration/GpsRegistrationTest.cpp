// The registration of a reconstruction (as the real tools wrote it, without GPS registration)
// to its photos' GPS positions in a plane rectangular zone and in ECEF.
#include "gpsregistration/GpsRegistration.h"
#include "gpsregistration/PlaneFrame.h"
#include "sfm/SfmData.h"
#include "support/TempDir.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>
#include <picojson.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using picojson::array;
using picojson::object;
using picojson::value;

std::string SampleText(const std::string& name)
{
    const char* data = std::getenv("TOVAK_TEST_DATA");
    return testing_support::ReadFileBytes(std::string(data ? data : ".") + "/reconstruction/" + name);
}

// The sample reconstruction, changed first where a test needs it.
sfm::SfmData Scene(const std::function<void(value&)>& change = nullptr)
{
    value json;
    EXPECT_TRUE(picojson::parse(json, SampleText("sfm_data_no_gps.json")).empty());
    if (change)
        change(json);
    sfm::SfmData scene;
    std::string error;
    EXPECT_TRUE(scene.LoadText(json.serialize(), &error)) << error;
    return scene;
}

object& Data(value& view) { return view.get("value").get("ptr_wrapper").get("data").get<object>(); }

// The GPS position of each pose's view in the frame, straight from PROJ.
std::map<std::uint32_t, Eigen::Vector3d> GpsInFrame(const sfm::SfmData& scene, const CPlaneFrame& frame)
{
    std::map<std::uint32_t, Eigen::Vector3d> gps;
    for (const sfm::View& view : scene.Views())
        EXPECT_TRUE(frame.FromEcef(view.priorCenter, gps[view.poseId]));
    return gps;
}

TEST(GpsRegistrationTest, CamerasLandOnTheirGpsPositionsInTheZoneAndInEcef)
{
    for (int zone : {9, 0}) {
        SCOPED_TRACE(zone);
        CPlaneFrame frame(zone);
        sfm::SfmData scene = Scene();
        const sfm::SfmData before = Scene();
        const std::map<std::uint32_t, Eigen::Vector3d> gps = GpsInFrame(scene, frame);

        GpsRegistrationResult r = RegisterSceneToGps(scene, frame);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.cameras, 12u);
        EXPECT_EQ(r.gpsMatches, 12u);
        EXPECT_EQ(r.fit.inlierCount, 12u);
        EXPECT_LT(r.fit.rmsError, 0.05);
        EXPECT_FALSE(r.shape.mirrored);
        EXPECT_FALSE(r.shape.heightsDisagree);
        EXPECT_EQ(DescribeRegistration(r).find("警告"), std::string::npos);
        EXPECT_EQ(r.origin, r.origin.array().round().matrix());

        for (const sfm::Pose& pose : scene.Poses()) {
            // Near the origin for the tools; at the GPS position once the origin is added.
            EXPECT_LT(pose.center.norm(), 30.0) << pose.id;
            EXPECT_LT((pose.center + r.origin - gps.at(pose.id)).norm(), 0.05) << pose.id;
        }
        // The photos were taken 4.361 m apart along an arc.
        double spacing = 0.0;
        for (std::uint32_t k = 0; k + 1 < 12; ++k)
            spacing += (scene.FindPose(k)->center - scene.FindPose(k + 1)->center).norm() / 11.0;
        EXPECT_NEAR(spacing, 4.361, 0.01);

        // Every structure point stays on the rays of its observing cameras: the rotations
        // were turned along with the scene.
        const sfm::Landmark& point = scene.Structure().front();
        const sfm::Landmark& point0 = before.Structure().front();
        for (const sfm::Observation& obs : point.observations) {
            const sfm::Pose& a = *before.FindPose(before.FindView(obs.viewId)->poseId);
            const sfm::Pose& b = *scene.FindPose(scene.FindView(obs.viewId)->poseId);
            const Eigen::Vector3d ray0 = (a.rotation * (point0.X - a.center)).normalized();
            const Eigen::Vector3d ray = (b.rotation * (point.X - b.center)).normalized();
            EXPECT_LT((ray - ray0).norm(), 1e-9);
        }
        if (zone == 9) {
            // openMVG's own registration of the same photos put the cameras in UTM zone 54;
            // PROJ takes them to zone 9, where ours must be within the two fits' errors.
            sfm::SfmData utm;
            std::string error;
            ASSERT_TRUE(utm.LoadText(SampleText("sfm_data_gps_registered.json"), &error)) << error;
            PJ* toZone9 = proj_create_crs_to_crs(PJ_DEFAULT_CTX, "EPSG:32654", "EPSG:6677", nullptr);
            ASSERT_NE(toZone9, nullptr);
            for (const sfm::Pose& theirs : utm.Poses()) {
                const Eigen::Vector3d c = theirs.center;
                PJ_COORD z = proj_trans(toZone9, PJ_FWD, proj_coord(c.x(), c.y(), c.z(), 0));
                const Eigen::Vector3d expected(z.xyz.y, z.xyz.x, c.z());  // east, north, height
                EXPECT_LT((scene.FindPose(theirs.id)->center + r.origin - expected).norm(), 0.05) << theirs.id;
            }
            proj_destroy(toZone9);
        }
    }
}

TEST(GpsRegistrationTest, ABadGpsFixIsSetAsideAndOtherFieldsAreKept)
{
    CPlaneFrame frame(9);
    const std::map<std::uint32_t, Eigen::Vector3d> gps = GpsInFrame(Scene(), frame);
    // One photo's GPS 25 m off, another's prior switched off.
    std::uint32_t badPose = 0;
    sfm::SfmData scene = Scene([&](value& json) {
        object& bad = Data(json.get("views").get<array>()[3]);
        bad["center"].get<array>()[0] = value(bad["center"].get(0).get<double>() + 25.0);
        badPose = std::uint32_t(bad["id_pose"].get<double>());
        Data(json.get("views").get<array>()[5])["use_pose_center_prior"] = value(false);
    });
    value json;
    ASSERT_TRUE(picojson::parse(json, scene.ToText()).empty());
    const std::string views = json.get("views").serialize(), intrinsics = json.get("intrinsics").serialize();

    GpsRegistrationResult r = RegisterSceneToGps(scene, frame);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.gpsMatches, 11u);
    EXPECT_EQ(r.fit.inlierCount, 10u);
    for (const sfm::Pose& pose : scene.Poses())
        if (pose.id != badPose)
            EXPECT_LT((pose.center + r.origin - gps.at(pose.id)).norm(), 0.05) << pose.id;
    ASSERT_TRUE(picojson::parse(json, scene.ToText()).empty());
    EXPECT_EQ(json.get("views").serialize(), views);
    EXPECT_EQ(json.get("intrinsics").serialize(), intrinsics);
}

// Every view's GPS position moved by move (ECEF in and out; the site's centre and its up and
// east directions given).
sfm::SfmData WithGps(const std::function<Eigen::Vector3d(const Eigen::Vector3d&, const Eigen::Vector3d& centre,
                                                          const Eigen::Vector3d& up, const Eigen::Vector3d& east)>& move)
{
    const sfm::SfmData original = Scene();
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (const sfm::View& v : original.Views())
        centre += v.priorCenter / double(original.Views().size());
    const Eigen::Vector3d up = centre.normalized(), east = Eigen::Vector3d(-centre.y(), centre.x(), 0).normalized();
    return Scene([&](value& json) {
        for (value& v : json.get("views").get<array>()) {
            array& c = Data(v)["center"].get<array>();
            const Eigen::Vector3d p = move(Eigen::Vector3d(c[0].get<double>(), c[1].get<double>(), c[2].get<double>()),
                                           centre, up, east);
            c = array{value(p.x()), value(p.y()), value(p.z())};
        }
    });
}

TEST(GpsRegistrationTest, AMirroredLayoutIsRefusedAndBentHeightsAreReported)
{
    CPlaneFrame frame(9);
    // The cameras' GPS positions mirrored east to west: the arc of cameras, all at one height,
    // would fit turned upside down.
    sfm::SfmData mirrored = WithGps([](const Eigen::Vector3d& p, const Eigen::Vector3d& centre, const Eigen::Vector3d&,
                                       const Eigen::Vector3d& east) { return p - 2 * east * east.dot(p - centre); });
    const std::string before = mirrored.ToText();
    GpsRegistrationResult r = RegisterSceneToGps(mirrored, frame);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("鏡像"), std::string::npos) << r.error;
    EXPECT_EQ(mirrored.ToText(), before);

    // The GPS heights in a wave of 1 m along the 48 m arc, as a reconstruction bends its
    // cameras' path the other way (no turn of the whole takes it out): fitted, with a warning.
    sfm::SfmData bent = WithGps([](const Eigen::Vector3d& p, const Eigen::Vector3d& centre, const Eigen::Vector3d& up,
                                   const Eigen::Vector3d& east) {
        const Eigen::Vector3d north = up.cross(east);  // the arc runs north to south
        return p + up * 1.0 * std::sin(M_PI * north.dot(p - centre) / 24.0);
    });
    r = RegisterSceneToGps(bent, frame);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.shape.heightsDisagree) << r.shape.verticalRms << " " << r.shape.horizontalRms;
    EXPECT_FALSE(r.shape.mirrored);
    EXPECT_NE(DescribeRegistration(r).find("\n警告: カメラの高さが GPS の高さと合いません"), std::string::npos)
        << DescribeRegistration(r);
}

TEST(GpsRegistrationTest, ScenesThatCannotBeRegisteredStayAsTheyWere)
{
    CPlaneFrame frame(9);
    struct Case {
        const char* name;
        std::function<void(value&)> spoil;
        const char* error;
    } cases[] = {
        {"no GPS priors",
         [](value& s) {
             for (value& v : s.get("views").get<array>())
                 Data(v)["use_pose_center_prior"] = value(false);
         },
         "使える GPS 位置がありません"},
        {"two cameras with GPS",
         [](value& s) {
             for (std::size_t i = 2; i < 12; ++i)
                 Data(s.get("views").get<array>()[i])["center"] = value(array{value(0.0), value(0.0), value(0.0)});
         },
         "3 台以上が必要です"},
        {"no poses", [](value& s) { s.get<object>()["extrinsics"] = value(array()); }, "配置されたカメラがありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sfm::SfmData scene = Scene(c.spoil);
        const std::string text = scene.ToText();
        GpsRegistrationResult r = RegisterSceneToGps(scene, frame);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ(scene.ToText(), text);
    }
    CPlaneFrame unknown(20);
    sfm::SfmData scene = Scene();
    EXPECT_NE(RegisterSceneToGps(scene, unknown).error.find("20"), std::string::npos);
}

}  // namespace
