// The registration of a reconstruction (as the real tools wrote it, without GPS registration)
// to its photos' GPS positions in a plane rectangular zone and in ECEF.
#include "gpsregistration/GpsRegistration.h"
#include "gpsregistration/PlaneFrame.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using picojson::array;
using picojson::object;
using picojson::value;

value LoadSample(const std::string& name)
{
    const char* data = std::getenv("TOVAK_TEST_DATA");
    value v;
    EXPECT_TRUE(picojson::parse(v, testing_support::ReadFileBytes(std::string(data ? data : ".") + "/reconstruction/" + name)).empty());
    return v;
}

Eigen::Vector3d Vec(const value& v)
{
    const array& a = v.get<array>();
    return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>()};
}

Eigen::Matrix3d Mat(const value& v)
{
    Eigen::Matrix3d m;
    for (int r = 0; r < 3; ++r)
        m.row(r) = Vec(v.get<array>()[std::size_t(r)]).transpose();
    return m;
}

object& Data(value& view) { return view.get("value").get("ptr_wrapper").get("data").get<object>(); }

struct Camera {
    Eigen::Matrix3d rotation;
    Eigen::Vector3d center;
};

std::map<int, Camera> Cameras(const value& scene)
{
    std::map<int, Camera> cams;
    for (const value& e : scene.get("extrinsics").get<array>())
        cams[int(e.get("key").get<double>())] = {Mat(e.get("value").get("rotation")), Vec(e.get("value").get("center"))};
    return cams;
}

// The GPS position of each view's pose in the frame, straight from PROJ.
std::map<int, Eigen::Vector3d> GpsInFrame(value& scene, const CPlaneFrame& frame)
{
    std::map<int, Eigen::Vector3d> gps;
    for (value& view : scene.get("views").get<array>()) {
        Eigen::Vector3d p;
        EXPECT_TRUE(frame.FromEcef(Vec(Data(view)["center"]), p));
        gps[int(Data(view)["id_pose"].get<double>())] = p;
    }
    return gps;
}

TEST(GpsRegistrationTest, CamerasLandOnTheirGpsPositionsInTheZoneAndInEcef)
{
    for (int zone : {9, 0}) {
        SCOPED_TRACE(zone);
        CPlaneFrame frame(zone);
        value scene = LoadSample("sfm_data_no_gps.json");
        const std::map<int, Eigen::Vector3d> gps = GpsInFrame(scene, frame);
        const std::map<int, Camera> before = Cameras(scene);

        GpsRegistrationResult r = RegisterSceneToGps(scene, frame);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.cameras, 12u);
        EXPECT_EQ(r.gpsMatches, 12u);
        EXPECT_EQ(r.fit.inlierCount, 12u);
        EXPECT_LT(r.fit.rmsError, 0.05);
        const Eigen::Vector3d origin(r.origin[0], r.origin[1], r.origin[2]);
        EXPECT_EQ(origin, origin.array().round().matrix());

        const std::map<int, Camera> after = Cameras(scene);
        for (const auto& [key, cam] : after) {
            // Near the origin for the tools; at the GPS position once the origin is added.
            EXPECT_LT(cam.center.norm(), 30.0) << key;
            EXPECT_LT((cam.center + origin - gps.at(key)).norm(), 0.05) << key;
        }
        // The photos were taken 4.361 m apart along an arc.
        double spacing = 0.0;
        for (int k = 0; k + 1 < 12; ++k)
            spacing += (after.at(k).center - after.at(k + 1).center).norm() / 11.0;
        EXPECT_NEAR(spacing, 4.361, 0.01);

        // Every structure point stays on the rays of its observing cameras: the rotations
        // were turned along with the scene.
        const value& first = scene.get("structure").get<array>().front();
        const value originalScene = LoadSample("sfm_data_no_gps.json");
        const value& original = originalScene.get("structure").get<array>().front();
        const Eigen::Vector3d X = Vec(first.get("value").get("X")), X0 = Vec(original.get("value").get("X"));
        for (const value& obs : first.get("value").get("observations").get<array>()) {
            const int view = int(obs.get("key").get<double>());
            const Eigen::Vector3d ray0 = (before.at(view).rotation * (X0 - before.at(view).center)).normalized();
            const Eigen::Vector3d ray = (after.at(view).rotation * (X - after.at(view).center)).normalized();
            EXPECT_LT((ray - ray0).norm(), 1e-9);
        }
        if (zone == 9) {
            // The site near Tokyo lies about 6 km west and 35 km south of zone 9's origin.
            EXPECT_NEAR(origin.x(), -6900, 1500);
            EXPECT_NEAR(origin.y(), -35000, 1500);
        }
    }
}

TEST(GpsRegistrationTest, ABadGpsFixIsSetAsideAndOtherFieldsAreKept)
{
    CPlaneFrame frame(9);
    value scene = LoadSample("sfm_data_no_gps.json");
    const std::map<int, Eigen::Vector3d> gps = GpsInFrame(scene, frame);
    // One photo's GPS 25 m off, another's prior switched off.
    value& bad = scene.get("views").get<array>()[3];
    Data(bad)["center"] = value(array{value(Vec(Data(bad)["center"]).x() + 25.0),
                                      value(Vec(Data(bad)["center"]).y()), value(Vec(Data(bad)["center"]).z())});
    const int badPose = int(Data(bad)["id_pose"].get<double>());
    Data(scene.get("views").get<array>()[5])["use_pose_center_prior"] = value(false);
    const std::string views = scene.get("views").serialize(), intrinsics = scene.get("intrinsics").serialize();

    GpsRegistrationResult r = RegisterSceneToGps(scene, frame);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.gpsMatches, 11u);
    EXPECT_EQ(r.fit.inlierCount, 10u);
    const Eigen::Vector3d origin(r.origin[0], r.origin[1], r.origin[2]);
    for (const auto& [key, cam] : Cameras(scene))
        if (key != badPose)
            EXPECT_LT((cam.center + origin - gps.at(key)).norm(), 0.05) << key;
    EXPECT_EQ(scene.get("views").serialize(), views);
    EXPECT_EQ(scene.get("intrinsics").serialize(), intrinsics);
    EXPECT_EQ(scene.get("sfm_data_version").get<std::string>(), "0.3");
}

TEST(GpsRegistrationTest, ScenesThatCannotBeRegisteredStayAsTheyWere)
{
    CPlaneFrame frame(9);
    struct Case {
        const char* name;
        void (*spoil)(value&);
        const char* error;
    } cases[] = {
        {"no GPS priors", [](value& s) { for (value& v : s.get("views").get<array>()) Data(v)["use_pose_center_prior"] = value(false); },
         "No valid corresponding GPS data found"},
        {"two cameras with GPS",
         [](value& s) { for (std::size_t i = 2; i < 12; ++i) Data(s.get("views").get<array>()[i]).erase("center"); },
         "at least 3"},
        {"a broken structure point", [](value& s) { s.get("structure").get<array>()[7].get("value").get<object>()["X"] = value("x"); },
         "structure"},
        {"no extrinsics", [](value& s) { s.get<object>().erase("extrinsics"); }, "extrinsics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        value scene = LoadSample("sfm_data_no_gps.json");
        c.spoil(scene);
        const std::string text = scene.serialize();
        GpsRegistrationResult r = RegisterSceneToGps(scene, frame);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ(scene.serialize(), text);
    }
}

}  // namespace
