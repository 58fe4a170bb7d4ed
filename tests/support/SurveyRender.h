// Photos of a survey site with exact truth, made by a small ray caster: gently rolling,
// textured ground with printed ArUco markers (4 x 4 dictionary) lying level on flat pads at
// known points, seen by cameras of the reconstruction's own lens models. A photo pixel's
// centre is at its integer coordinates, as everywhere in the system.
#pragma once

#include "sfm/Intrinsic.h"

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace testing_support {

struct GroundMarker {
    int id = 0;
    double x = 0.0, y = 0.0;  // centre on the ground
    double side = 1.0;        // of the black square; a white margin of one cell lies around it
    double yaw = 0.0;         // radians, anticlockwise from the x axis
};

class SurveyGround {
public:
    // relief: the height of the rolling ground's swell above and below z = 0, in metres.
    SurveyGround(std::vector<GroundMarker> markers, double relief) : markers_(std::move(markers)), relief_(relief)
    {
        auto dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_100);
        for (const GroundMarker& m : markers_) {
            cv::Mat cells;
            cv::aruco::drawMarker(dictionary, m.id, kCells, cells, 1);
            cells_.push_back(cells.clone());
        }
    }

    const std::vector<GroundMarker>& Markers() const { return markers_; }
    Eigen::Vector3d MarkerCentre(const GroundMarker& m) const { return Eigen::Vector3d(m.x, m.y, Swell(m.x, m.y)); }

    double Height(double x, double y) const
    {
        const double base = Swell(x, y);
        double d2 = 0.0;
        const int k = Nearest(x, y, &d2);
        if (k < 0)
            return base;
        const GroundMarker& m = markers_[static_cast<std::size_t>(k)];
        const double inner = PadRadius(m), outer = inner + 1.5;
        if (d2 >= outer * outer)
            return base;
        const double d = std::sqrt(d2);
        const double w = d <= inner ? 1.0 : Smooth((outer - d) / (outer - inner));
        return base + w * (Swell(m.x, m.y) - base);
    }

    // Grey level 0 to 1: a marker's cells, its white margin, or the ground's texture;
    // printed tells which of the first two it was.
    double Shade(double x, double y, bool* printed = nullptr) const
    {
        const int k = Nearest(x, y);
        if (printed)
            *printed = false;
        if (k >= 0) {
            const GroundMarker& m = markers_[static_cast<std::size_t>(k)];
            const double c = std::cos(m.yaw), s = std::sin(m.yaw);
            const double a = c * (x - m.x) + s * (y - m.y), b = -s * (x - m.x) + c * (y - m.y);
            const double u = a / m.side + 0.5, v = 0.5 - b / m.side;  // the marker's rows run against b
            const double margin = 1.0 / kCells;
            if (u >= -margin && u < 1 + margin && v >= -margin && v < 1 + margin) {
                if (printed)
                    *printed = true;
                if (u < 0 || u >= 1 || v < 0 || v >= 1)
                    return 0.92;
                const cv::Mat& cells = cells_[static_cast<std::size_t>(k)];
                const bool white = cells.at<unsigned char>(static_cast<int>(v * kCells), static_cast<int>(u * kCells)) > 127;
                return white ? 0.92 : 0.06;
            }
        }
        return 0.5 + 0.09 * std::sin(0.9 * x + 0.3 * y) + 0.07 * std::sin(1.7 * y - 0.6 * x + 1.0) +
               0.05 * std::sin(2.9 * x + 2.3 * y + 2.0);
    }

    // Where a ray meets the ground, as a distance t along dir. The ground is never steeper
    // than the photos' rays, so the height along a ray crosses it once: secant steps from a
    // guess (a neighbouring ray's t), regula falsi over the whole height range when they stray.
    bool Hit(const Eigen::Vector3d& from, const Eigen::Vector3d& dir, double* t) const
    {
        if (!(dir.z() < -1e-6))
            return false;
        auto gap = [&](double s) {
            const Eigen::Vector3d p = from + s * dir;
            return p.z() - Height(p.x(), p.y());
        };
        const double lo = (relief_ + 1e-3 - from.z()) / dir.z(), hi = (-relief_ - 1e-3 - from.z()) / dir.z();
        if (*t > lo && *t < hi) {
            double a = *t, b = *t * (1 + 1e-4), fa = gap(a), fb = gap(b);
            for (int i = 0; i < 12 && fb != fa; ++i) {
                const double c = b - fb * (b - a) / (fb - fa);
                if (!(c > lo && c < hi))
                    break;
                a = b;
                fa = fb;
                b = c;
                fb = gap(b);
                if (std::abs(b - a) < 1e-10 * b) {
                    *t = b;
                    return true;
                }
            }
        }
        double t0 = lo, t1 = hi, f0 = gap(t0), f1 = gap(t1);
        int side = 0;
        for (int i = 0; i < 100 && t1 - t0 > 1e-10 * t1; ++i) {
            const double s = (t0 * f1 - t1 * f0) / (f1 - f0);
            const double f = gap(s);
            if ((f > 0) == (f0 > 0)) {
                t0 = s;
                f0 = f;
                if (side == -1)
                    f1 /= 2;  // Illinois: keep the far end from sticking
                side = -1;
            } else {
                t1 = s;
                f1 = f;
                if (side == 1)
                    f0 /= 2;
                side = 1;
            }
        }
        *t = f0 > -f1 ? t1 : t0;
        return true;
    }

private:
    static constexpr int kCells = 6;  // 4 x 4 bits in a black border

    double Swell(double x, double y) const
    {
        return relief_ * (0.6 * std::sin(0.11 * x + 0.4) * std::cos(0.09 * y - 0.3) + 0.4 * std::sin(0.07 * (x + y)));
    }
    static double Smooth(double w) { return w * w * (3 - 2 * w); }
    // The flat pad: the marker with its margin, and a little more.
    static double PadRadius(const GroundMarker& m) { return m.side * (0.5 + 1.0 / kCells) * std::sqrt(2.0) + 0.3; }
    int Nearest(double x, double y, double* squaredDistance = nullptr) const
    {
        int best = -1;
        double bestD = 1e300;
        for (std::size_t k = 0; k < markers_.size(); ++k) {
            const double d = (x - markers_[k].x) * (x - markers_[k].x) + (y - markers_[k].y) * (y - markers_[k].y);
            if (d < bestD) {
                bestD = d;
                best = static_cast<int>(k);
            }
        }
        if (squaredDistance)
            *squaredDistance = bestD;
        return best;
    }

    std::vector<GroundMarker> markers_;
    std::vector<cv::Mat> cells_;
    double relief_;
};

struct SurveyCamera {
    sfm::Intrinsic lens;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // world to camera
    Eigen::Vector3d center = Eigen::Vector3d::Zero();

    // A camera at center whose optical axis points at target, the photo's top edge toward
    // north (+y) as far as the axis allows.
    static SurveyCamera LookingAt(const sfm::Intrinsic& lens, const Eigen::Vector3d& center,
                                  const Eigen::Vector3d& target)
    {
        SurveyCamera c;
        c.lens = lens;
        c.center = center;
        const Eigen::Vector3d z = (target - center).normalized();
        Eigen::Vector3d x = Eigen::Vector3d::UnitX() - z.x() * z;
        if (x.norm() < 1e-6)
            x = Eigen::Vector3d::UnitY().cross(z);
        x.normalize();
        const Eigen::Vector3d y = z.cross(x);
        c.rotation.row(0) = x.transpose();
        c.rotation.row(1) = y.transpose();
        c.rotation.row(2) = z.transpose();
        return c;
    }

    bool Project(const Eigen::Vector3d& X, Eigen::Vector2d* pixel) const
    {
        return lens.Project(rotation * (X - center), pixel);
    }
};

// The rays (in the camera's frame) through the corners of a lens's pixels: undoing the
// distortion costs more than casting, and every photo of one camera shares them.
class LensRays {
public:
    explicit LensRays(const sfm::Intrinsic& lens) : width_(lens.width + 1), rays_(std::size_t(width_) * (lens.height + 1))
    {
        for (int v = 0; v <= lens.height; ++v)
            for (int u = 0; u <= lens.width; ++u)
                if (!lens.Ray(Eigen::Vector2d(u - 0.5, v - 0.5), &rays_[std::size_t(v) * width_ + u]))
                    rays_[std::size_t(v) * width_ + u] = Eigen::Vector3d::Zero();
    }
    // The ray through the top-left corner of pixel (u, v); u and v up to the width and height.
    const Eigen::Vector3d& Corner(int u, int v) const { return rays_[std::size_t(v) * width_ + u]; }

private:
    int width_;
    std::vector<Eigen::Vector3d> rays_;
};

// The photo a camera takes of the ground, 8-bit BGR (grey). The rays through the pixels'
// corners are cast; a pixel whose corners all see texture takes their mean (the texture is
// smooth at this scale), one whose corners all see the same printed cell that cell, and any
// other (a printed edge crosses it) the mean over samples x samples rays. The lens blurs the
// photo a little (a Gaussian of blur pixels), and the sensor adds a little noise.
inline cv::Mat RenderPhoto(const SurveyGround& ground, const SurveyCamera& camera, const LensRays& rays, unsigned seed,
                           double blur = 0.7, int samples = 6)
{
    const int w = camera.lens.width, h = camera.lens.height;
    const Eigen::Matrix3d toWorld = camera.rotation.transpose();
    double t = 0.0;  // the last ray's distance: the next one's guess
    auto shadeAlong = [&](const Eigen::Vector3d& inCamera, bool* printed) {
        *printed = false;
        const Eigen::Vector3d ray = toWorld * inCamera;
        if (inCamera.isZero() || !ground.Hit(camera.center, ray, &t))
            return 0.0;
        const Eigen::Vector3d p = camera.center + t * ray;
        return ground.Shade(p.x(), p.y(), printed);
    };
    auto shadeAt = [&](double u, double v, bool* printed) {
        Eigen::Vector3d ray;
        if (!camera.lens.Ray(Eigen::Vector2d(u, v), &ray))
            ray.setZero();
        return shadeAlong(ray, printed);
    };
    std::vector<double> shade((w + 1) * (h + 1));
    std::vector<char> printed((w + 1) * (h + 1));
    for (int v = 0; v <= h; ++v)
        for (int u = 0; u <= w; ++u) {
            bool p = false;
            shade[v * (w + 1) + u] = shadeAlong(rays.Corner(u, v), &p);
            printed[v * (w + 1) + u] = p;
        }

    cv::Mat sharp(h, w, CV_64F);
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const int corners[4] = {v * (w + 1) + u, v * (w + 1) + u + 1, (v + 1) * (w + 1) + u, (v + 1) * (w + 1) + u + 1};
            int onPrint = 0;
            bool same = true;
            double mean = 0.0;
            for (int c : corners) {
                onPrint += printed[c];
                same = same && shade[c] == shade[corners[0]];
                mean += shade[c] / 4;
            }
            double value = mean;
            if (onPrint > 0 && !(onPrint == 4 && same)) {
                value = 0.0;
                bool p = false;
                for (int i = 0; i < samples; ++i)
                    for (int j = 0; j < samples; ++j)
                        value += shadeAt(u + (j + 0.5) / samples - 0.5, v + (i + 0.5) / samples - 0.5, &p);
                value /= samples * samples;
            }
            sharp.at<double>(v, u) = value;
        }
    }
    cv::Mat blurred = sharp;
    if (blur > 0)
        cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), blur, blur, cv::BORDER_REPLICATE);
    cv::Mat photo(h, w, CV_8UC3);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.5);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const double grey = std::clamp(blurred.at<double>(v, u) * 255.0 + noise(rng), 0.0, 255.0);
            photo.at<cv::Vec3b>(v, u) = cv::Vec3b::all(static_cast<unsigned char>(std::lround(grey)));
        }
    return photo;
}

}  // namespace testing_support
