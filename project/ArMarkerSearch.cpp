#include "project/ArMarkerSearch.h"

#include "platform/AvailableMemory.h"
#include "platform/Workers.h"
#include "project/FileUtil.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

const char* const kArMarkerSearchProgram = "ArMarkerSearch";

namespace {

// A search's peak per pixel of the photo (OpenCV's AprilTag corner refinement above all).
constexpr std::uint64_t kSearchBytesPerPixel = 50;

// The first photo's pixels as its header gives them, 20 megapixels when it cannot be read.
std::uint64_t PhotoPixels(const std::vector<std::string>& photos)
{
    try {
        if (!photos.empty()) {
            auto image = Exiv2::ImageFactory::open(photos.front());
            image->readMetadata();
            const std::uint64_t pixels = std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight());
            if (pixels > 0)
                return pixels;
        }
    } catch (const std::exception&) {
    }
    return 20000000;
}

}  // namespace

CArMarkerSearch::CArMarkerSearch(const std::vector<std::string>& photos, const std::string& program)
    : photos_(photos), program_(program)
{
    if (photos.empty() || !folder_.ok())
        return;
    std::string list;
    for (const std::string& photo : photos)
        list.append(photo.c_str(), photo.size() + 1);  // with its NUL
    if (!WriteFileReplacing(folder_.File("photos"), list))
        return;
    const std::uint64_t perWorker = PhotoPixels(photos) * kSearchBytesPerPixel;
    const std::uint64_t byMemory = std::max<std::uint64_t>(1, platform::AvailableMemoryBytes() / 2 / perWorker);
    const unsigned cores = platform::WorkerCount();
    const unsigned count = unsigned(std::min<std::uint64_t>({cores, byMemory, photos.size()}));
    // OpenCV's own threads share what the workers leave of the cores.
    threadsPerWorker_ = std::max(1u, cores / count);
    startsLeft_ = static_cast<int>(count + photos.size());
    for (unsigned w = 0; w < count; ++w)
        StartWorker();
}

CArMarkerSearch::~CArMarkerSearch()
{
    // SIGTERM ends a search at once; the folder goes after the workers.
    for (auto& worker : workers_)
        if (worker->Running())
            worker->Terminate(200);
}

std::string CArMarkerSearch::File(std::size_t i, const char* suffix) const
{
    return folder_.File(std::to_string(i) + "." + suffix);
}

bool CArMarkerSearch::StartWorker()
{
    if (startsLeft_ <= 0)
        return false;
    --startsLeft_;
    auto worker = std::make_unique<platform::ChildProcess>();
    if (!worker->Start(program_, {folder_.File("photos"), folder_.Path(), std::to_string(threadsPerWorker_)},
                       std::string(), platform::ChildProcess::Output::Discard))
        return false;
    workers_.push_back(std::move(worker));
    return true;
}

std::optional<ArMarkerPhoto> CArMarkerSearch::Poll(std::size_t i)
{
    auto result = [&]() -> std::optional<ArMarkerPhoto> {
        std::string text;
        if (!ReadWholeFile(File(i, "txt"), text))
            return std::nullopt;
        ArMarkerPhoto photo;
        if (!ParseArMarkerPhoto(text, photo))
            photo.readable = false;
        return photo;
    };
    if (auto photo = result())
        return photo;

    std::string holder;
    if (!ReadWholeFile(File(i, "claim"), holder)) {
        // Not taken yet: a worker will, unless they have all given up (the folder or the list
        // unusable); then this photo and the ones after it are searched here.
        for (auto& worker : workers_)
            if (!worker->WaitFor(0))
                return std::nullopt;
        startsLeft_ = 0;
        return SearchArMarkerPhoto(photos_[i]);
    }
    // Its holder searches on; an empty claim is being written by a worker, unless none runs any
    // more (one was ended before it could write it).
    for (auto& worker : workers_)
        if ((holder.empty() || std::to_string(worker->Pid()) == holder) && !worker->WaitFor(0))
            return std::nullopt;
    // Its worker has ended: the result may have come just before, else the search of this
    // photo ended the worker. Then the photo counts as unreadable and a new worker takes over.
    if (auto photo = result())
        return photo;
    StartWorker();
    ArMarkerPhoto lost;
    lost.readable = false;
    return lost;
}

int RunArMarkerWorker(const std::string& listFile, const std::string& folder)
{
    std::ifstream in(listFile, std::ios::binary);
    if (!in)
        return 1;
    std::vector<std::string> photos;
    for (std::string photo; std::getline(in, photo, '\0');)
        photos.push_back(photo);
    const std::string pid = std::to_string(getpid());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const std::string stem = folder + std::to_string(i);
        const int fd = ::open((stem + ".claim").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;  // another worker's
            return 1;
        }
        const bool claimed = ::write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
        ::close(fd);
        if (!claimed)
            return 1;
        if (!WriteFileReplacing(stem + ".txt", FormatArMarkerPhoto(SearchArMarkerPhoto(photos[i]))))
            return 1;
    }
    return 0;
}
