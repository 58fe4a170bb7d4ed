#include "gpsregistration/PlaneFrame.h"

#include <proj.h>

#include <cmath>

CPlaneFrame::CPlaneFrame(int zone) : zone_(zone)
{
    if (zone < 0 || zone > kLastZone) {
        error_ = "座標系 " + std::to_string(zone) + " はありません (0: 地心直交座標 ECEF, 1〜19: 平面直角座標系の系番号)。";
        return;
    }
    if (zone == 0)
        return;
    context_ = proj_context_create();
    const std::string target = "EPSG:" + std::to_string(EpsgOfZone(zone));
    // The EXIF GPS is WGS 84; PROJ takes it to JGD2011 with its own registered operation.
    transform_ = proj_create_crs_to_crs(context_, "EPSG:4978", target.c_str(), nullptr);
    // PROJ's own reason is English; what fails here is its database.
    if (!transform_)
        error_ = "PROJ で " + target + " への変換を作れません。PROJ のデータベース (proj.db) がないか古い可能性があります。";
}

CPlaneFrame::~CPlaneFrame()
{
    if (transform_)
        proj_destroy(transform_);
    if (context_)
        proj_context_destroy(context_);
}

bool CPlaneFrame::FromEcef(const Eigen::Vector3d& ecef, Eigen::Vector3d& out) const
{
    // A GPS fix lies near the earth's surface; anything else (an empty prior at the earth's
    // centre) would pull the fit away.
    if (!IsValid() || !ecef.allFinite() || ecef.norm() < 6.2e6 || ecef.norm() > 6.6e6)
        return false;
    if (zone_ == 0) {
        out = ecef;
        return true;
    }
    PJ_COORD r = proj_trans(transform_, PJ_FWD, proj_coord(ecef.x(), ecef.y(), ecef.z(), 0));
    // The zone's axes are X (north) then Y (east).
    const Eigen::Vector3d converted(r.xyz.y, r.xyz.x, r.xyz.z);
    if (!converted.allFinite() || std::abs(converted.x()) > 1e7 || std::abs(converted.y()) > 1e7)
        return false;
    out = converted;
    return true;
}
