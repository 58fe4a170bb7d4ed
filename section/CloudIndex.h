// A grid over the x and y of a cloud that finds the few points near a section line among
// tens of millions, so a collection tests only those instead of scanning the whole cloud.
//
// The grid's extent comes from a sample of the points; points are then sorted by cell with a
// counting sort (two passes over the cloud); a cell's points are a stretch of one index
// array, in cloud order. Memory: 4 bytes a point plus 4 bytes a cell at about 64 points a
// cell (a count table small enough to stay in cache even for clouds in random order), so
// about 4.1 bytes a point, rounded up to whole 2 MB pages. Points with a non-finite x or y
// are left out: no section test ever accepts them. Clouds of 2^32 points or more are not
// indexed (IsUsable() false); callers then scan.
//
// The view's highlight of points near a line can use it too: AddSegment for each segment with
// its tolerance (plus SegmentReach's slack, SectionLine.h), Gather, then its own exact test.
//
// The answers are supersets: every point within the requested reach of a segment (in the
// maximum norm) is among them, because cell numbers come from one monotone function of the
// coordinates, used alike when building and when asking.
#pragma once

#include "section/SectionCloud.h"

#include <cstdint>
#include <memory>
#include <vector>

class CloudIndex {
public:
    // A stretch [begin, end) of the sorted index array.
    struct Stretch {
        std::uint32_t begin;
        std::uint32_t end;
    };

    explicit CloudIndex(const SectionCloudView& cloud);

    bool IsUsable() const { return usable_; }
    // Whether this index was built for this state of the points: same array, count, stride and
    // revision, and (a cheap guard against an unbumped revision) the same sampled coordinates.
    bool Indexes(const SectionCloudView& cloud) const;
    std::size_t MemoryBytes() const;

    // Adds the stretches that hold every point within `reach` of the segment a-b in both x and
    // y. A non-finite or huge input adds every indexed point; a negative reach adds nothing.
    void AddSegment(double ax, double ay, double bx, double by, double reach,
                    std::vector<Stretch>& stretches) const;
    // The cloud indexes of the stretches, each once, ascending.
    void Gather(std::vector<Stretch>& stretches, std::vector<std::uint32_t>& indexes) const;

private:
    // An array of 32-bit numbers, not initialised; large ones ask for huge pages, since
    // faulting memory in 4 KB pages one at a time costs more than the sort on virtual machines.
    class Array {
    public:
        Array() = default;
        ~Array();
        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;
        void Reset(std::size_t size);
        std::uint32_t* data() const { return data_; }
        std::size_t size() const { return size_; }
        std::size_t Bytes() const { return bytes_; }
        std::uint32_t& operator[](std::size_t i) const { return data_[i]; }

    private:
        std::uint32_t* data_ = nullptr;
        std::size_t size_ = 0;
        std::size_t bytes_ = 0;
    };

    std::uint32_t Column(double x) const;
    std::uint32_t Row(double y) const;
    void AddRow(std::uint32_t row, std::uint32_t c0, std::uint32_t c1,
                std::vector<Stretch>& stretches) const;

    static std::uint64_t Fingerprint(const SectionCloudView& cloud);

    SectionCloudView cloud_;
    std::uint64_t fingerprint_ = 0;
    bool usable_ = false;
    double minX_ = 0.0, minY_ = 0.0, maxX_ = 0.0, maxY_ = 0.0;
    double invX_ = 0.0, invY_ = 0.0, cellH_ = 0.0;
    std::uint32_t columns_ = 1, rows_ = 1;
    Array cellStart_;  // cells + 1 entries
    Array order_;      // cloud indexes sorted by cell
};

// The index of `cloud`, built on first use and kept for the program's one cloud until a
// different cloud or revision is asked for. Shared by every section model and the view.
std::shared_ptr<const CloudIndex> SharedCloudIndex(const SectionCloudView& cloud);
// Frees the kept index (the cloud was unloaded).
void ReleaseSharedCloudIndex();
