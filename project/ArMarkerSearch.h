// The marker search over many photos, spread over worker processes of the program
// ArMarkerSearch. Separate processes, because a search allocates and frees about 1 GB per 20
// megapixels: threads of one process would wait on each other for that memory, processes do
// not. The exchange is a scratch folder: the photo list (paths ended by a NUL byte), one claim
// file per photo ("i.claim", made exclusively by the worker that searches photo i, holding its
// process id), the photo's pixels once it is decoded ("i.pixels") and one result file per
// photo ("i.txt"), each renamed into place when whole.
#pragma once

#include "platform/ChildProcess.h"
#include "platform/ScratchFolder.h"
#include "project/ArMarkers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The worker program's name in the program folder.
extern const char* const kArMarkerSearchProgram;

// How long the search of one photo may take before its worker is ended and the photo counts as
// unreadable: a fixed part, for reading and starting, and a part per megapixel. Many times what
// a search takes on a busy machine, so that only a search that hangs (a file on a network
// share whose read never ends) or runs away meets it.
struct ArMarkerTimeLimit {
    double seconds = 60;
    double secondsPerMegapixel = 5;
    double For(std::uint64_t pixels) const { return seconds + secondsPerMegapixel * double(pixels) / 1e6; }
};

class CArMarkerSearch {
public:
    // Starts workers of `program` over the photos: one per core, as many as half the free
    // memory holds, no more than there are photos.
    CArMarkerSearch(const std::vector<std::string>& photos, const std::string& program,
                    const ArMarkerTimeLimit& limit = ArMarkerTimeLimit());
    // Ends the workers still searching.
    ~CArMarkerSearch();
    CArMarkerSearch(const CArMarkerSearch&) = delete;
    CArMarkerSearch& operator=(const CArMarkerSearch&) = delete;

    // False when no worker could be started (the program is missing): the caller searches.
    bool Started() const { return !workers_.empty(); }
    // Photo i's markers once its search has ended, nothing before. A photo whose worker died
    // on it, or whose search took longer than the limit (the worker is then ended), is
    // unreadable, and a new worker goes on with the photos nobody has taken; when no worker
    // can be started any more, the photo is searched here.
    std::optional<ArMarkerPhoto> Poll(std::size_t i);
    // Photo i's markers when a worker has finished it; never waits, searches or starts anything.
    std::optional<ArMarkerPhoto> Searched(std::size_t i) const;

private:
    bool StartWorker();
    std::string File(std::size_t i, const char* suffix) const;
    // Whether photo i, whose claim was first seen at claimSeen_[i], has been searched too long.
    bool TooLong(std::size_t i) const;

    platform::ScratchFolder folder_;
    std::vector<std::string> photos_;
    std::string program_;
    ArMarkerTimeLimit limit_;
    // The pixels a photo is taken to have until its worker has decoded it.
    std::uint64_t assumedPixels_ = 0;
    int threadsPerWorker_ = 1;
    int startsLeft_ = 0;
    std::vector<std::unique_ptr<platform::ChildProcess>> workers_;
    std::vector<std::optional<std::chrono::steady_clock::time_point>> claimSeen_;
};

// The worker's side (the program's whole work): claims the photos of the list one after
// another, those no other worker claimed first, and writes each one's result. 0 when the
// list was worked through, 1 when the list or the folder cannot be used.
int RunArMarkerWorker(const std::string& listFile, const std::string& folder);
