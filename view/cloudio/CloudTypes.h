// The cloud the view works on and the global offset that places it in the world.
// Points are held in single precision near the origin; the offset, and every absolute
// coordinate made from it, is kept in double precision so that plane rectangular (1e5 m)
// and geocentric (4e6 m) coordinates keep their millimetres.
#pragma once

#include <Eigen/Core>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <memory>
#include <vector>

namespace cloudio {

struct PlySource;

using Point = pcl::PointXYZRGB;
using Cloud = pcl::PointCloud<pcl::PointXYZRGB>;
using CloudPtr = Cloud::Ptr;

// Absolute position of the local origin: absolute = local + offset, summed in double.
using Offset = Eigen::Vector3d;

// A freshly loaded cloud, already centred: its bounding-box centre is the local origin.
struct LoadedCloud {
    CloudPtr cloud;
    Offset offset = Offset::Zero();
    // Set when the points came from a PLY whose vertex rows carry more than the cloud keeps
    // (the view lists the meshing step needs): a save can then copy the rows themselves.
    std::shared_ptr<const PlySource> plySource;
};

// The absolute coordinates of a local point.
inline Eigen::Vector3d Absolute(const Point& p, const Offset& offset)
{
    return Eigen::Vector3d(static_cast<double>(p.x) + offset.x(), static_cast<double>(p.y) + offset.y(),
                           static_cast<double>(p.z) + offset.z());
}

}  // namespace cloudio
