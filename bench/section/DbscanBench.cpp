// DBSCAN on the points of a long section: Run on every core against the classic expansion on
// one core and against Run in a process allowed one CPU, the grid's region query against the
// linear scan (same labels required throughout), and against scikit-learn's DBSCAN with the
// same radius and minimum, run side by side on the same points.
//
//   section_dbscan_bench [points = 200000] [--no-linear]
//
// scikit-learn (Debian's python3-sklearn) is optional: without it that line is skipped.
#include "section/Dbscan.h"

#include "bench/ChildPass.h"
#include "platform/Workers.h"
#include "section/SectionReference.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A 1 km longitudinal section in the (station, height) plane: ground points within a few
// centimetres of a rolling profile, cut by a 1.5 m gap every 100 m; tree crowns in clumps from
// 0.8 m above it; scattered noise.
std::vector<DbscanPoint> MakeSection(std::size_t count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> ground(0.0, 0.03);
    std::vector<DbscanPoint> points;
    points.reserve(count);
    while (points.size() < count) {
        double station = u(rng) * 1000.0;
        const double kind = u(rng);
        double above = 0.0;
        if (kind < 0.75) {
            if (std::fmod(station, 100.0) < 1.5)
                continue;
            above = ground(rng);
        } else if (kind < 0.95) {
            station = std::floor(station / 15.0) * 15.0 + u(rng) * 2.0;  // a clump every 15 m
            above = 0.8 + u(rng) * 2.5;
        } else {
            above = u(rng) * 10.0;
        }
        const double height = 40.0 + 2.0 * std::sin(station / 40.0) + 0.5 * std::sin(station / 7.0);
        points.push_back({float(station), float(height + above), 0.0f, -1});
    }
    return points;
}

// Runs scikit-learn on the points; false when python3 or sklearn is missing.
bool RunScikitLearn(const std::vector<DbscanPoint>& points, double& milliseconds, int& clusters)
{
    char dataPath[] = "/tmp/section_dbscan_XXXXXX";
    const int fd = mkstemp(dataPath);
    if (fd < 0)
        return false;
    std::vector<float> xy;
    for (const DbscanPoint& p : points) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    const bool written = write(fd, xy.data(), xy.size() * sizeof(float)) ==
                         ssize_t(xy.size() * sizeof(float));
    close(fd);
    // Debian's interpreter, which python3-sklearn installs into; else whatever is on PATH.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command =
        python + " -c 'import sys, time, numpy as np\n"
        "from sklearn.cluster import DBSCAN\n"
        "X = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 2).astype(np.float64)\n"
        "t = time.perf_counter()\n"
        "labels = DBSCAN(eps=0.5, min_samples=20).fit(X).labels_\n"
        "print((time.perf_counter() - t) * 1000.0, labels.max() + 1)' " +
        std::string(dataPath) + " 2>/dev/null";
    bool ok = false;
    if (written) {
        if (FILE* pipe = popen(command.c_str(), "r")) {
            ok = std::fscanf(pipe, "%lf %d", &milliseconds, &clusters) == 2;
            ok = pclose(pipe) == 0 && ok;
        }
    }
    unlink(dataPath);
    return ok;
}

// The grid built and Run, timed together; the labels in input order.
struct Timed {
    double milliseconds = 0;
    int result = 0;
    std::vector<int> labels;
};

Timed TimedRun(const std::vector<DbscanPoint>& points)
{
    const Clock::time_point start = Clock::now();
    CDbscan d(20, 0.25f, points);
    Timed t;
    t.result = d.Run();
    t.milliseconds = MillisecondsSince(start);
    for (const DbscanPoint& p : d.Points())
        t.labels.push_back(p.clusterID);
    return t;
}

// work() in a child process allowed one CPU only.
Timed OnOneCpu(const std::function<Timed()>& work)
{
    const std::string out = bench::ChildPass(
        [&](int fd) {
            const Timed t = work();
            const std::size_t n = t.labels.size();
            std::string bytes(reinterpret_cast<const char*>(&t.milliseconds), sizeof t.milliseconds);
            bytes.append(reinterpret_cast<const char*>(&t.result), sizeof t.result);
            bytes.append(reinterpret_cast<const char*>(t.labels.data()), n * sizeof(int));
            return write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        },
        true);
    Timed t;
    const std::size_t head = sizeof t.milliseconds + sizeof t.result;
    if (out.size() < head || (out.size() - head) % sizeof(int) != 0)
        std::exit(1);
    std::memcpy(&t.milliseconds, out.data(), sizeof t.milliseconds);
    std::memcpy(&t.result, out.data() + sizeof t.milliseconds, sizeof t.result);
    t.labels.resize((out.size() - head) / sizeof(int));
    std::memcpy(t.labels.data(), out.data() + head, out.size() - head);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = 200000;
    bool linear = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-linear") == 0)
            linear = false;
        else
            count = std::strtoull(argv[i], nullptr, 10);
    }
    const std::vector<DbscanPoint> points = MakeSection(count, 3);
    std::printf("section: %zu points over 1000 m of station; minimum 20, radius 0.5 (eps 0.25)\n",
                count);

    // Run on one core: a child process allowed one CPU, started before this process has any
    // thread of its own. Best of three, like the run on every core.
    const Timed one = OnOneCpu([&] {
        Timed best{1e300, 0, {}};
        for (int round = 0; round < 3; ++round) {
            const Timed t = TimedRun(points);
            if (t.milliseconds < best.milliseconds)
                best = t;
        }
        return best;
    });

    // The classic expansion on one core, as the section control ran it before.
    Clock::time_point start = Clock::now();
    CDbscan grid(20, 0.25f, points);
    const int gridResult = grid.RunExpansion();
    const double gridTime = MillisecondsSince(start);
    std::printf("grid, expansion on one core: %.1f ms, %d clusters\n", gridTime, gridResult - 1);

    const unsigned cores = platform::WorkerCount();
    Timed every{1e300, 0, {}};
    for (int round = 0; round < 3; ++round) {
        Timed t = TimedRun(points);
        if (t.milliseconds < every.milliseconds)
            every = std::move(t);
    }
    bool sameOnCores = one.result == gridResult && every.result == gridResult;
    for (std::size_t i = 0; i < points.size(); ++i)
        sameOnCores = sameOnCores && one.labels[i] == grid.Points()[i].clusterID &&
                      every.labels[i] == grid.Points()[i].clusterID;
    std::printf("Run on one core: %.1f ms; on %u cores: %.1f ms, %d clusters; labels identical to the "
                "expansion: %s\n",
                one.milliseconds, cores, every.milliseconds, every.result - 1, sameOnCores ? "yes" : "NO");
    std::printf("%u cores take %.3f of the single-core expansion's time (goal <= 0.3) and %.3f of Run's "
                "time on one core\n",
                cores, every.milliseconds / gridTime, every.milliseconds / one.milliseconds);

    bool same = sameOnCores;
    if (linear) {
        start = Clock::now();
        section_reference::LinearDbscan reference(20, 0.25f, points);
        const int linearResult = reference.Run();
        const double linearTime = MillisecondsSince(start);
        for (std::size_t i = 0; i < points.size(); ++i)
            same = same && grid.Points()[i].clusterID == reference.Points()[i].clusterID;
        same = same && gridResult == linearResult;
        std::printf("linear scan: %.1f ms, %d clusters; grid is %.0f times faster (goal >= 50); "
                    "labels identical: %s\n",
                    linearTime, linearResult - 1, linearTime / gridTime, same ? "yes" : "NO");
    }

    double sklearnTime = 0.0;
    int sklearnClusters = 0;
    if (RunScikitLearn(points, sklearnTime, sklearnClusters))
        std::printf("scikit-learn DBSCAN(eps=0.5, min_samples=20): %.1f ms, %d clusters; grid is "
                    "%.1f times faster (goal > 1)\n",
                    sklearnTime, sklearnClusters, sklearnTime / gridTime);
    else
        std::printf("scikit-learn: not available (python3-sklearn), skipped\n");
    return same ? 0 : 1;
}
