// The conversion of GPS positions (ECEF, as the photo listing stores them) into the chosen
// frame, against the published definition of each plane rectangular zone.
#include "gpsregistration/PlaneFrame.h"
#include "support/Geodesy.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using testing_support::EcefOf;

// The zone as published: a transverse Mercator on GRS80 with scale 0.9999 at its origin.
// Returns (easting, northing).
Eigen::Vector2d PublishedZone(double lat0, double lon0, double latDeg, double lonDeg)
{
    char def[256];
    std::snprintf(def, sizeof def,
                  "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=tmerc +lat_0=%.12f "
                  "+lon_0=%.12f +k=0.9999 +x_0=0 +y_0=0 +ellps=GRS80",
                  lat0, lon0);
    PJ* p = proj_create(PJ_DEFAULT_CTX, def);
    PJ_COORD r = proj_trans(p, PJ_FWD, proj_coord(lonDeg, latDeg, 0, 0));
    proj_destroy(p);
    return {r.xy.x, r.xy.y};
}

struct ZoneCase {
    const char* name;
    int zone;
    double lat0, lon0;      // the zone's origin
    double lat, lon, h;     // the GPS position
};

TEST(PlaneFrameTest, ZonesAgreeWithTheirPublishedDefinitionEastFirst)
{
    const double lon9 = 139.0 + 50.0 / 60.0;
    const ZoneCase cases[] = {
        {"zone 1 origin", 1, 33.0, 129.5, 33.0, 129.5, 0.0},
        {"zone 1, Nagasaki", 1, 33.0, 129.5, 32.7503, 129.8777, 25.0},
        {"zone 9 origin", 9, 36.0, lon9, 36.0, lon9, 0.0},
        {"zone 9, Tokyo", 9, 36.0, lon9, 35.6812, 139.7671, 61.99},
        {"zone 9, north-east of the origin", 9, 36.0, lon9, 36.3, 140.4, 812.5},
        {"zone 19 origin", 19, 26.0, 154.0, 26.0, 154.0, 0.0},
        {"zone 19, Minamitorishima", 19, 26.0, 154.0, 24.2867, 153.9807, 9.0},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPlaneFrame frame(c.zone);
        ASSERT_TRUE(frame.IsValid()) << frame.Error();
        Eigen::Vector3d out;
        ASSERT_TRUE(frame.FromEcef(EcefOf(c.lat, c.lon, c.h), out));
        const Eigen::Vector2d expected = PublishedZone(c.lat0, c.lon0, c.lat, c.lon);
        EXPECT_NEAR(out.x(), expected.x(), 0.001);  // the zone's Y
        EXPECT_NEAR(out.y(), expected.y(), 0.001);  // the zone's X
        EXPECT_NEAR(out.z(), c.h, 0.001);
    }
}

TEST(PlaneFrameTest, XIsEastAndYIsNorth)
{
    // 0.02 degrees east and 0.01 degrees north of zone 9's origin: about 1.8 km east and
    // 1.1 km north, as PROJ gives it for EPSG:6677 (whose own order is north first).
    CPlaneFrame frame(9);
    Eigen::Vector3d out;
    ASSERT_TRUE(frame.FromEcef(EcefOf(36.01, 139.0 + 50.0 / 60.0 + 0.02, 50.0), out));
    EXPECT_NEAR(out.x(), 1802.866, 0.001);
    EXPECT_NEAR(out.y(), 1109.665, 0.001);
    EXPECT_NEAR(out.z(), 50.0, 0.001);
}

TEST(PlaneFrameTest, ZoneZeroKeepsEcefAndUnknownZonesAreRefused)
{
    CPlaneFrame ecef(0);
    ASSERT_TRUE(ecef.IsValid());
    const Eigen::Vector3d tokyo = EcefOf(35.6812, 139.7671, 61.99);
    Eigen::Vector3d out;
    ASSERT_TRUE(ecef.FromEcef(tokyo, out));
    EXPECT_EQ(out, tokyo);

    for (int zone : {-1, 20, 6668}) {
        CPlaneFrame bad(zone);
        EXPECT_FALSE(bad.IsValid()) << zone;
        EXPECT_NE(bad.Error().find(std::to_string(zone)), std::string::npos);
        EXPECT_FALSE(bad.FromEcef(tokyo, out));
    }
    // A position that cannot come from a GPS fix is refused in every frame.
    for (int zone : {0, 9}) {
        CPlaneFrame frame(zone);
        EXPECT_FALSE(frame.FromEcef(Eigen::Vector3d(std::nan(""), 0, 0), out));
        EXPECT_FALSE(frame.FromEcef(Eigen::Vector3d::Zero(), out));  // an empty prior
    }
}

}  // namespace
