// Collecting sections from a large generated terrain: the cloud index against a scan of every
// point with the section test, in one run, with the results compared.
//
//   section_index_bench [points = 50000000] [side in m = 1000] [--shuffled]
//
// --shuffled puts the cloud in random order, the worst case for building the index.
#include "section/CloudIndex.h"
#include "section/SectionModel.h"

#include "section/SectionReference.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock in milliseconds, so a change to the system clock during a run
// cannot skew the figures.
double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Compares the model's latest section with a full-scan result point by point using exact float
// equality on position, distance and source point, so the indexed path must yield the same points
// in the same order; a differing count fails at once.
bool SameSection(const CSectionModel& model, const section_reference::Section& reference)
{
    if (model.sectionPoints.size() != reference.points.size())
        return false;
    for (std::size_t i = 0; i < reference.points.size(); ++i) {
        const SectionPoint& a = model.sectionPoints[i];
        const SectionPoint& b = reference.points[i];
        if (a.position.x != b.position.x || a.position.y != b.position.y ||
            a.distance != b.distance || a.point.x != b.point.x || a.point.y != b.point.y)
            return false;
    }
    return model.boundsMin.x == reference.min.x && model.boundsMax.y == reference.max.y;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = 50000000;
    double side = 1000.0;
    bool shuffled = false;
    // The first bare argument is the point count and the second the side; --shuffled may come
    // anywhere, e.g. `10000000 --shuffled 500` gives 10 million points on a 500 m square.
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shuffled") == 0)
            shuffled = true;
        else if (positional++ == 0)
            count = std::strtoull(argv[i], nullptr, 10);
        else
            side = std::strtod(argv[i], nullptr);
    }

    Clock::time_point start = Clock::now();
    std::vector<section_reference::CloudPoint> cloud =
        section_reference::MakeTerrain(count, side, 42);
    if (shuffled)
        std::shuffle(cloud.begin(), cloud.end(), std::mt19937_64(7));
    // The density is count over the area, e.g. the defaults give 50,000,000 / (1000 × 1000) = 50
    // points a square metre.
    std::printf("cloud: %zu points over %.0f x %.0f m (%.0f a square metre), %s order; made in %.0f ms\n",
                count, side, side, count / (side * side), shuffled ? "random" : "patch",
                MillisecondsSince(start));
    const SectionCloudView view(cloud.data(), cloud.size(), 1);
    // The same height offset goes to every full scan and to the model's source, so both sides work
    // in one height frame.
    const float offsetZ = 35.0f;

    // A 20 m cross line near the middle, as a series makes them.
    const std::vector<SectionXYZ> crossLine{{-3.1f, 10.0f, 0}, {-3.1f, -10.0f, 0}};
    // Starts at 1e300 so the first run always sets the best; the reference kept is the last run's,
    // and it is compared later with the model's cross line.
    double fullScan = 1e300;
    section_reference::Section reference;
    for (int run = 0; run < 3; ++run) {
        start = Clock::now();
        reference = section_reference::CollectByFullScan(view, crossLine, 0.05, 10.0, offsetZ);
        fullScan = std::min(fullScan, MillisecondsSince(start));
    }
    std::printf("full scan, 20 m cross line, tolerance 0.05: %.1f ms (best of 3), %zu points\n",
                fullScan, reference.points.size());

    // Each index is built and dropped inside the loop, so only construction is timed; the goal is
    // at most two full scans' time.
    double build = 1e300;
    for (int run = 0; run < 2; ++run) {
        start = Clock::now();
        const CloudIndex index(view);
        build = std::min(build, MillisecondsSince(start));
    }
    std::printf("index build: %.1f ms = %.2f full scans (best of 2; goal <= 2)\n", build,
                build / fullScan);
    // Memory is reported per cloud point, e.g. 400,000,000 bytes over the default 50 million
    // points is 8 bytes a point, just over the goal.
    const std::shared_ptr<const CloudIndex> index = SharedCloudIndex(view);
    std::printf("index memory: %.2f bytes a point (goal < 8)\n",
                double(index->MemoryBytes()) / double(count));

    std::vector<section_reference::CloudPoint> polyline;
    // The three-vertex polyline spans 90% of the side, from −450 to 450 m in x on the default 1000
    // m square, with a bend at the middle vertex.
    const float half = float(side * 0.45);
    polyline.push_back(section_reference::MakePoint(-half, -half * 0.8f, 0));
    polyline.push_back(section_reference::MakePoint(half * 0.2f, half * 0.1f, 0));
    polyline.push_back(section_reference::MakePoint(half, -half * 0.3f, 0));
    CSectionModel model;
    model.SetSource(view, SectionPolyline(&polyline), SectionXYZ{0, 0, offsetZ});

    // The fixed 20 m cross line is collected through the model once and checked against the full
    // scan from the timing loop above.
    model.CollectSectionPoints(0.05, 20, &crossLine, 10.0);
    const bool crossSame = SameSection(model, reference);

    const int sections = model.CountCrossSections(2.0);
    // The whole series is timed and divided by its length; sectionPoints is totalled right after
    // each call, before the next one.
    start = Clock::now();
    std::size_t collected = 0;
    for (int i = 0; i < sections; ++i) {
        model.MakeCrossSection(0.05, 20, 2.0, 10.0, 10.0, i);
        collected += model.sectionPoints.size();
    }
    const double perSection = MillisecondsSince(start) / sections;
    std::printf("indexed cross section (20 m, tolerance 0.05): %.3f ms each over a series of %d, "
                "%.0f points each; %.5f of a full scan (goal < 0.05)\n",
                perSection, sections, double(collected) / sections, perSection / fullScan);

    // Spot checks of the series against full scans.
    bool seriesSame = crossSame;
    // The stride samples about four sections, e.g. a series of 200 checks 0, 50, 100 and 150, and
    // a series shorter than four checks every section; each full scan uses the model's own
    // crossLine for that index.
    for (int i = 0; i < sections; i += std::max(1, sections / 4)) {
        model.MakeCrossSection(0.05, 20, 2.0, 10.0, 10.0, i);
        seriesSame = seriesSame && SameSection(model, section_reference::CollectByFullScan(
                                                          view, model.crossLine, 0.05, 10.0, offsetZ));
    }

    start = Clock::now();
    // With no cross line the model collects one section along the whole polyline, timed once
    // against one full scan over the polyline's points.
    model.CollectSectionPoints(0.05, 20, nullptr, 0.0);
    const double single = MillisecondsSince(start);
    start = Clock::now();
    reference = section_reference::CollectByFullScan(view, model.Polyline().Read(), 0.05, 0.0, offsetZ);
    const double singleScan = MillisecondsSince(start);
    const bool singleSame = SameSection(model, reference);
    // The lambda fills l through CountCrossSections' out argument, and l is printed as the
    // polyline's length in metres.
    std::printf("single section along the %.0f m polyline: indexed %.1f ms, full scan %.1f ms, "
                "%zu points\n",
                [&] { double l = 0; model.CountCrossSections(1.0, l); return l; }(), single,
                singleScan, model.sectionPoints.size());
    std::printf("results identical to the full scan: %s\n",
                seriesSame && singleSame ? "yes" : "NO");
    // The exit status is nonzero unless the spot checks and the single section all matched.
    return seriesSame && singleSame ? 0 : 1;
}
