// How the section code sees the caller's cloud and polyline without PCL in its compile.
//
// The view keeps the cloud as pcl::PointCloud<pcl::PointXYZRGB>: 32-byte points with float
// x, y, z at offsets 0, 4, 8 (a fourth float pads to 16), the colour bytes b, g, r, a at
// 16..19 and 12 bytes of padding. SectionCloudView is a strided, read-only window onto such an
// array: base address, count, stride and the byte offsets of x, y, z, r, g, b, taken from
// the point type itself, so 100 million points are never copied and any point type with those
// members works (the tests use a plain struct of the same layout). Build it in the code that
// includes PCL:
//
//     SectionCloudView view(cloud->points.data(), cloud->size(), cloudRevision);
//
// `revision` identifies one state of the points: whoever edits the cloud in place (deleting
// points, reloading into the same buffer) bumps it, so the spatial index built for the old
// state is not reused (see CloudIndex.h).
//
// The section polyline stays owned by the view's line set and may grow between computations,
// so SectionPolyline keeps a pointer to the container and reads its vertices afresh each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Three single-precision coordinates: a polyline vertex in local coordinates.
struct SectionXYZ {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The global offset (local + offset = absolute), kept in double precision: absolute plane
// coordinates and heights run to millions of metres, where a float cannot hold centimetres.
struct SectionOffset {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    SectionOffset() = default;
    SectionOffset(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    SectionOffset(const SectionXYZ& o) : x(o.x), y(o.y), z(o.z) {}  // NOLINT: widening is exact
};

// What a section keeps of one cloud point: local coordinates and colour.
struct CloudPointXYZRGB {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

class SectionCloudView {
public:
    SectionCloudView() = default;

    // PointT: any type with float members x, y, z and byte members r, g, b.
    template <class PointT>
    SectionCloudView(const PointT* points, std::size_t count, std::uint64_t revision = 0)
        : base_(reinterpret_cast<const unsigned char*>(points)),
          count_(points ? count : 0),
          stride_(sizeof(PointT)),
          revision_(revision)
    {
        if (count_ == 0)
            return;
        const PointT& p = points[0];
        offX_ = OffsetOf(&p.x);
        offY_ = OffsetOf(&p.y);
        offZ_ = OffsetOf(&p.z);
        offR_ = OffsetOf(&p.r);
        offG_ = OffsetOf(&p.g);
        offB_ = OffsetOf(&p.b);
    }

    std::size_t Size() const { return count_; }
    std::uint64_t Revision() const { return revision_; }
    const void* Data() const { return base_; }
    std::size_t Stride() const { return stride_; }

    float X(std::size_t i) const { return Float(i, offX_); }
    float Y(std::size_t i) const { return Float(i, offY_); }
    float Z(std::size_t i) const { return Float(i, offZ_); }
    CloudPointXYZRGB Point(std::size_t i) const
    {
        const unsigned char* p = base_ + i * stride_;
        return CloudPointXYZRGB{X(i), Y(i), Z(i), p[offR_], p[offG_], p[offB_]};
    }

    // Same points in the same state: same array, count, stride and revision.
    bool SameState(const SectionCloudView& o) const
    {
        return base_ == o.base_ && count_ == o.count_ && stride_ == o.stride_ &&
               revision_ == o.revision_;
    }

private:
    std::size_t OffsetOf(const void* member) const
    {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(member) - base_);
    }
    float Float(std::size_t i, std::size_t offset) const
    {
        float v;
        std::memcpy(&v, base_ + i * stride_ + offset, sizeof v);
        return v;
    }

    const unsigned char* base_ = nullptr;
    std::size_t count_ = 0;
    std::size_t stride_ = 0;
    std::uint64_t revision_ = 0;
    std::size_t offX_ = 0, offY_ = 4, offZ_ = 8, offR_ = 18, offG_ = 17, offB_ = 16;
};

class SectionPolyline {
public:
    SectionPolyline() = default;
    // Container: a vector-like sequence of points with members x, y, z (pcl::PointXYZRGB in the
    // view); it must outlive every computation that reads it.
    template <class Container>
    explicit SectionPolyline(const Container* line)
        : line_(line), read_(line ? &ReadAll<Container> : nullptr)
    {
    }

    bool IsNull() const { return line_ == nullptr; }
    // The vertices as they are now; empty when there is no polyline.
    std::vector<SectionXYZ> Read() const
    {
        std::vector<SectionXYZ> out;
        if (read_)
            read_(line_, out);
        return out;
    }

private:
    template <class Container>
    static void ReadAll(const void* line, std::vector<SectionXYZ>& out)
    {
        const Container& c = *static_cast<const Container*>(line);
        out.reserve(c.size());
        for (const auto& v : c)
            out.push_back(SectionXYZ{float(v.x), float(v.y), float(v.z)});
    }

    const void* line_ = nullptr;
    void (*read_)(const void*, std::vector<SectionXYZ>&) = nullptr;
};
