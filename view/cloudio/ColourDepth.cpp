/*
 * Decides whether a text cloud holds colour values above 255. It opens the file and reads the
 * first line through LineSource, which sets the separator, and checks that line. It then reads
 * blocks of up to 64 MiB of whole lines and searches each block in parallel. It stops at the first
 * block that has a hit.
 */
#include "view/cloudio/ColourDepth.h"

#include "view/cloudio/LineSource.h"
#include "view/cloudio/ParallelFor.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cloudio {

namespace {

constexpr std::size_t kBlockBytes = 64u << 20;

// Fields 0 to 2 are skipped and fields 3 to 5 are read as integers. The test pos <= end still
// looks at an empty field after a final separator.
bool LineHasColourAbove255(std::string_view line, char sep)
{
    const char* pos = line.data();
    const char* const end = pos + line.size();
    for (int field = 0; field < 6 && pos <= end; ++field) {
        const char* hit = static_cast<const char*>(std::memchr(pos, sep, static_cast<std::size_t>(end - pos)));
        const char* fieldEnd = hit ? hit : end;
        if (field >= 3) {
            const char* a = pos;
            while (a < fieldEnd && std::isspace(static_cast<unsigned char>(*a)))
                ++a;
            if (a < fieldEnd && *a == '+')
                ++a;
            long long v = 0;
            // from_chars reads only the leading digits, so "300.5" counts as 300. A field that is
            // not a number, a negative one, or one too large for long long is not reported.
            const auto r = std::from_chars(a, fieldEnd, v, 10);
            if (r.ec == std::errc() && v > 255)
                return true;
        }
        if (!hit)
            break;
        pos = hit + 1;
    }
    return false;
}

// Splits a run of whole lines into one part per core, each cut at a line end.
bool BlockHasColourAbove255(std::string_view text, char sep)
{
    std::atomic<bool> found{false};
    // One part per MiB of text, capped at the worker count and at least one; 64 MiB with 8 workers
    // gives 8 parts, and 300 KiB gives one.
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(WorkerCount(), text.size() >> 20));
    ParallelRanges(parts, 1, [&](std::size_t, std::size_t b, std::size_t e) {
        const char* const textEnd = text.data() + text.size();
        // Maps a part index to the start of the first whole line after its cut; neighbouring
        // ranges share that boundary, so each line is read exactly once.
        auto lineStart = [&](std::size_t part) {
            if (part == 0)
                return text.data();
            if (part >= parts)
                return textEnd;
            const char* cut = text.data() + text.size() * part / parts;
            const void* nl = std::memchr(cut, '\n', static_cast<std::size_t>(textEnd - cut));
            return nl ? static_cast<const char*>(nl) + 1 : textEnd;
        };
        const char* p = lineStart(b);
        const char* const stop = lineStart(e);
        // The relaxed flag only lets the other parts stop early; the result is read after
        // ParallelRanges returns.
        while (p < stop && !found.load(std::memory_order_relaxed)) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
            const char* lineEnd = nl ? nl : stop;
            if (LineHasColourAbove255(StripCr(std::string_view(p, static_cast<std::size_t>(lineEnd - p))), sep))
                found = true;
            p = nl ? nl + 1 : stop;
        }
    });
    return found;
}

}  // namespace

bool AnyColourAbove255(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened gives false, as the header states.
    if (fd < 0)
        return false;
    LineSource src(fd);
    bool found = false;
    std::string_view first;
    if (src.NextLine(first)) {
        // The separator comes from the first line only and is used for every later line.
        const char sep = first.find(',') == std::string_view::npos ? ' ' : ',';
        found = LineHasColourAbove255(first, sep);
        // A 16-bit file shows itself within its first lines as a rule; an 8-bit one is read whole.
        for (std::string_view text; !found && !(text = src.NextLines(kBlockBytes)).empty();)
            found = BlockHasColourAbove255(text, sep);
    }
    ::close(fd);
    // The descriptor is closed before returning, whether or not anything was found.
    return found;
}

}  // namespace cloudio
