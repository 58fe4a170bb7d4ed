// The marker search over many photos, spread over worker processes of the program
// ArMarkerSearch. Separate processes, because a search allocates and frees about 1 GB per 20
// megapixels: threads of one process would wait on each other for that memory, processes do
// not. The exchange is a scratch folder: the photo list (paths ended by a NUL byte), one claim
// file per photo ("i.claim", made exclusively by the worker that searches photo i, holding its
// process id) and one result file per photo ("i.txt", renamed into place when whole).
#pragma once

#include "platform/ChildProcess.h"
#include "platform/ScratchFolder.h"
#include "project/ArMarkers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The worker program's name in the program folder.
extern const char* const kArMarkerSearchProgram;

class CArMarkerSearch {
public:
    // Starts workers of `program` over the photos: one per core, as many as half the free
    // memory holds, no more than there are photos.
    CArMarkerSearch(const std::vector<std::string>& photos, const std::string& program);
    // Ends the workers still searching.
    ~CArMarkerSearch();
    CArMarkerSearch(const CArMarkerSearch&) = delete;
    CArMarkerSearch& operator=(const CArMarkerSearch&) = delete;

    // False when no worker could be started (the program is missing): the caller searches.
    bool Started() const { return !workers_.empty(); }
    // Photo i's markers once its search has ended, nothing before. A photo whose worker died
    // on it is unreadable, and a new worker goes on with the photos nobody has taken; when no
    // worker can be started any more, the photo is searched here.
    std::optional<ArMarkerPhoto> Poll(std::size_t i);

private:
    bool StartWorker();
    std::string File(std::size_t i, const char* suffix) const;

    platform::ScratchFolder folder_;
    std::vector<std::string> photos_;
    std::string program_;
    int threadsPerWorker_ = 1;
    int startsLeft_ = 0;
    std::vector<std::unique_ptr<platform::ChildProcess>> workers_;
};

// The worker's side (the program's whole work): claims the photos of the list one after
// another, those no other worker claimed first, and writes each one's result. 0 when the
// list was worked through, 1 when the list or the folder cannot be used.
int RunArMarkerWorker(const std::string& listFile, const std::string& folder);
