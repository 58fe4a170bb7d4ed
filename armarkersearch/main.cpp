// ArMarkerSearch: a worker of the marker search (see project/ArMarkerSearch.h).
//   ArMarkerSearch LIST FOLDER [THREADS]
// THREADS: OpenCV's own threads in this worker (its share of the cores), 1 by default.
#include "project/ArMarkerSearch.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return 2;
    // The search takes and gives back some 1 GB per 20 megapixels. Kept by the allocator from
    // one photo to the next (in huge pages) instead of being handed back to the system and
    // zeroed anew, it is ready for the next photo. glibc reads this only when a program starts.
    const char* tuned = "TOVAK_MARKER_SEARCH_TUNED";
    if (!std::getenv(tuned)) {
        std::string tunables = "glibc.malloc.hugetlb=1:glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=1099511627776";
        if (const char* others = std::getenv("GLIBC_TUNABLES"); others && *others)
            tunables = std::string(others) + ":" + tunables;
        setenv(tuned, "1", 1);
        setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
        execv("/proc/self/exe", argv);  // on failure, the search runs as it is
    }
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const int threads = argc == 4 ? std::atoi(argv[3]) : 1;
    cv::setNumThreads(threads > 1 ? threads : 0);
    return RunArMarkerWorker(argv[1], argv[2]);
}
