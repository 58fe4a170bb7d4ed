// The frame a GPS-registered scene is put in: ECEF (zone 0) or Japanese plane rectangular
// zone n (1 to 19, JGD2011, EPSG 6668 + n), converted by PROJ. Positions come in ECEF metres
// (WGS 84), as the photo listing stores the EXIF GPS. In a zone the scene's x is the zone's
// Y (east), y its X (north), the way the orthophoto dialog and the exports show them, and z
// the ellipsoidal height: the EXIF altitude the position was made from, so no geoid model is
// needed and none is guessed.
#pragma once

#include <Eigen/Core>
#include <string>

struct pj_ctx;
struct PJconsts;

class CPlaneFrame {
public:
    static constexpr int kLastZone = 19;
    static int EpsgOfZone(int zone) { return 6668 + zone; }

    // zone 0 is ECEF; 1 to 19 a plane rectangular zone. Any other value gives an invalid frame.
    explicit CPlaneFrame(int zone);
    ~CPlaneFrame();
    CPlaneFrame(const CPlaneFrame&) = delete;
    CPlaneFrame& operator=(const CPlaneFrame&) = delete;

    bool IsValid() const { return error_.empty(); }
    // Why the frame cannot be used (unknown zone, PROJ without its database).
    const std::string& Error() const { return error_; }
    int Zone() const { return zone_; }

    // ECEF metres to the frame; false (out untouched) for a position that is not near the
    // earth's surface or that PROJ cannot convert.
    bool FromEcef(const Eigen::Vector3d& ecef, Eigen::Vector3d& out) const;

private:
    int zone_;
    std::string error_;
    pj_ctx* context_ = nullptr;
    PJconsts* transform_ = nullptr;
};
