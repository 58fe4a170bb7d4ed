#include "project/ArMarkerSearch.h"

#include "platform/AvailableMemory.h"
#include "platform/RegularFile.h"
#include "platform/Workers.h"
#include "project/FileUtil.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
    // The header lies in the first megabyte, behind the EXIF data (at most 64 kB) and maybe
    // other application data.
    std::string head;
    try {
        if (!photos.empty() && platform::ReadRegularFileStart(photos.front(), 1 << 20, &head) && !head.empty()) {
            auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(head.data()), long(head.size()));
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

CArMarkerSearch::CArMarkerSearch(const std::vector<std::string>& photos, const std::string& program,
                                 const ArMarkerTimeLimit& limit)
    : photos_(photos), program_(program), limit_(limit), claimSeen_(photos.size())
{
    if (photos.empty() || !folder_.ok())
        return;
    std::string list;
    for (const std::string& photo : photos)
        list.append(photo.c_str(), photo.size() + 1);  // with its NUL
    if (!WriteFileReplacing(folder_.File("photos"), list))
        return;
    assumedPixels_ = PhotoPixels(photos);
    const std::uint64_t perWorker = assumedPixels_ * kSearchBytesPerPixel;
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

std::optional<ArMarkerPhoto> CArMarkerSearch::Searched(std::size_t i) const
{
    std::string text;
    if (workers_.empty() || !ReadWholeFile(File(i, "txt"), text))
        return std::nullopt;
    ArMarkerPhoto photo;
    if (!ParseArMarkerPhoto(text, photo))
        photo.readable = false;
    return photo;
}

bool CArMarkerSearch::TooLong(std::size_t i) const
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *claimSeen_[i]).count();
    if (seconds <= limit_.seconds)
        return false;
    // Past the fixed part the photo's size counts: its own once decoded.
    std::string text;
    std::uint64_t pixels = assumedPixels_;
    if (ReadWholeFile(File(i, "pixels"), text)) {
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), pixels);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
            pixels = assumedPixels_;
    }
    return seconds > limit_.For(pixels);
}

std::optional<ArMarkerPhoto> CArMarkerSearch::Poll(std::size_t i)
{
    if (auto photo = Searched(i))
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
    // The time counts from when this thread first sees the claim: a photo taken ahead of the
    // one waited for may get more than its limit, never less.
    if (!claimSeen_[i])
        claimSeen_[i] = std::chrono::steady_clock::now();
    const bool tooLong = TooLong(i);
    // Its holder searches on; an empty claim is being written by a worker, unless none runs any
    // more (one was ended before it could write it). A holder past the limit is ended; an
    // empty claim past it has no holder to wait for.
    for (auto& worker : workers_)
        if ((holder.empty() || std::to_string(worker->Pid()) == holder) && !worker->WaitFor(0)) {
            if (!tooLong)
                return std::nullopt;
            if (!holder.empty())
                worker->Terminate(200);
            break;
        }
    // Its worker has ended: the result may have come just before, else the search of this
    // photo ended the worker. Then the photo counts as unreadable and a new worker takes over.
    if (auto photo = Searched(i))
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
        // The pixels tell the waiting program how long this search may take.
        const ArMarkerPhoto found = SearchArMarkerPhoto(
            photos[i], [&](std::uint64_t pixels) { WriteFileReplacing(stem + ".pixels", std::to_string(pixels)); });
        if (!WriteFileReplacing(stem + ".txt", FormatArMarkerPhoto(found)))
            return 1;
    }
    return 0;
}
