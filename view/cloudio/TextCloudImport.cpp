#include "view/cloudio/TextCloudImport.h"

#include "platform/Services.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/CloudOps.h"
#include "view/cloudio/ColourDepth.h"
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/LineSource.h"
#include "view/cloudio/ParallelFor.h"
#include "view/cloudio/PointBlock.h"

#include <atomic>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudio {

namespace {

constexpr std::size_t kDefaultBytesPerWorker = 8u << 20;
constexpr std::size_t kMinBytesPerThread = 1u << 20;

// Where each wanted field stands among a line's pieces once the removed columns are left out.
struct Layout {
    int fields = 6;
    // 0-based piece index; a removed range reaching beyond any line puts it out of reach.
    std::uint64_t piece[6] = {};
    char sep = ',';
    bool survey = false;
    ColourDepthRule rule = ColourDepthRule::RedAtLeast256;
    Offset origin = Offset::Zero();  // subtracted from every point so that floats keep precision
};

Layout MakeLayout(const TextImportSettings& s)
{
    Layout l;
    l.fields = s.fields == 3 ? 3 : 6;
    l.survey = s.survey;
    l.rule = s.colourDepth;
    // 1-based columns From..To are removed: a wanted column inside the range moves past its
    // end in one step, so any range (up to the largest unsigned) costs nothing.
    const std::uint64_t from = s.skipColumnFrom, to = s.skipColumnTo;
    std::uint64_t j = 0;
    for (int k = 0; k < l.fields; ++k) {
        if (from <= j + 1 && j + 1 <= to)
            j = to;
        l.piece[k] = j;
        ++j;
    }
    return l;
}

const char* SkipBlanks(const char* a, const char* b)
{
    while (a < b && std::isspace(static_cast<unsigned char>(*a)))
        ++a;
    return a;
}

// After an optional '+' (not followed by a sign).
const char* SkipPlus(const char* a, const char* b)
{
    if (a < b && *a == '+' && !(a + 1 < b && (a[1] == '-' || a[1] == '+')))
        ++a;
    return a;
}

// What a number parse left of the field is acceptable: anything, or with `whole` blanks only.
bool RestFits(const char* rest, const char* b, bool whole) { return !whole || SkipBlanks(rest, b) == b; }

// The longest number at the start of the field after blanks, in the "C" format. A value
// that single precision cannot hold is no number either: it would become infinite.
bool ParseCoordinate(const char* a, const char* b, double& v, bool whole)
{
    a = SkipPlus(SkipBlanks(a, b), b);
    auto r = std::from_chars(a, b, v, std::chars_format::general);
    return r.ec == std::errc() && std::fabs(v) <= FLT_MAX && RestFits(r.ptr, b, whole);
}

bool ParseInteger(const char* a, const char* b, long long& v, bool whole)
{
    a = SkipPlus(SkipBlanks(a, b), b);
    auto r = std::from_chars(a, b, v, 10);
    return r.ec == std::errc() && RestFits(r.ptr, b, whole);
}

// The wanted fields of one line; false when a field is missing or holds no number (with
// `whole`, also when a field holds more than its number).
bool ParseFields(std::string_view line, const Layout& l, double coord[3], long long colour[3], bool whole = false)
{
    const char* pos = line.data();
    const char* const end = pos + line.size();
    colour[0] = colour[1] = colour[2] = 255;
    std::uint64_t index = 0;
    for (int k = 0; k < l.fields;) {
        if (pos >= end)
            return false;
        const char* hit = static_cast<const char*>(std::memchr(pos, l.sep, end - pos));
        const char* pieceEnd = hit ? hit : end;
        if (index == l.piece[k]) {
            bool ok = k < 3 ? ParseCoordinate(pos, pieceEnd, coord[k], whole)
                            : ParseInteger(pos, pieceEnd, colour[k - 3], whole);
            if (!ok)
                return false;
            ++k;
        }
        ++index;
        pos = hit ? hit + 1 : end;
    }
    if (l.survey)
        std::swap(coord[0], coord[1]);
    return true;
}

// A line whose wanted fields, cut at the separator it would decide, are numbers through and
// through: a point rather than a header.
bool IsPointLine(std::string_view line, Layout l)
{
    l.sep = line.find(',') == std::string_view::npos ? ' ' : ',';
    double coord[3];
    long long colour[3];
    return ParseFields(line, l, coord, colour, true);
}

bool ParseLine(std::string_view line, const Layout& l, Point& out)
{
    double coord[3];
    long long colour[3];
    if (!ParseFields(line, l, coord, colour))
        return false;
    // Kept relative to the first point: two far-apart values may still overflow a float.
    const double rel[3] = {coord[0] - l.origin.x(), coord[1] - l.origin.y(), coord[2] - l.origin.z()};
    for (double v : rel)
        if (!(std::fabs(v) <= FLT_MAX))
            return false;
    out.x = static_cast<float>(rel[0]);
    out.y = static_cast<float>(rel[1]);
    out.z = static_cast<float>(rel[2]);
    const bool sixteenBit = l.rule == ColourDepthRule::RedAtLeast256
                                ? colour[0] >= 256
                                : (colour[0] > 255 || colour[1] > 255 || colour[2] > 255);
    if (sixteenBit || l.rule == ColourDepthRule::SixteenBit)
        for (long long& c : colour)
            c >>= 8;
    out.r = static_cast<std::uint8_t>(colour[0] & 0xFF);
    out.g = static_cast<std::uint8_t>(colour[1] & 0xFF);
    out.b = static_cast<std::uint8_t>(colour[2] & 0xFF);
    out.a = 255;
    return true;
}

std::size_t CountLines(const char* b, const char* e)
{
    std::size_t n = 0;
    for (const char* p = b; p < e;) {
        const void* nl = std::memchr(p, '\n', e - p);
        ++n;
        if (!nl)
            break;
        p = static_cast<const char*>(nl) + 1;
    }
    return n;
}

// Parses a run of whole lines on every core into blocks appended in order; false on a bad line.
bool ParseLines(std::string_view text, const Layout& layout, std::vector<PointBlock>& blocks)
{
    const std::size_t parts = std::min<std::size_t>(WorkerCount(), std::max<std::size_t>(1, text.size() / kMinBytesPerThread));
    std::vector<std::string_view> ranges;
    const char* const end = text.data() + text.size();
    const char* start = text.data();
    for (std::size_t i = 1; i <= parts && start < end; ++i) {
        const char* cut = i == parts ? end : text.data() + text.size() * i / parts;
        if (cut < start)
            cut = start;
        if (cut < end) {
            const void* nl = std::memchr(cut, '\n', end - cut);
            cut = nl ? static_cast<const char*>(nl) + 1 : end;
        }
        ranges.emplace_back(start, static_cast<std::size_t>(cut - start));
        start = cut;
    }
    std::vector<PointBlock> out(ranges.size());
    std::atomic<bool> bad{false};
    ParallelRanges(ranges.size(), 1, [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t r = b; r < e && !bad; ++r) {
            const char* p = ranges[r].data();
            const char* const q = p + ranges[r].size();
            out[r] = PointBlock(CountLines(p, q));
            Point pt;
            while (p < q && !bad) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', q - p));
                const char* lineEnd = nl ? nl : q;
                if (!ParseLine(StripCr(std::string_view(p, lineEnd - p)), layout, pt)) {
                    bad = true;
                    return;
                }
                out[r].Push(pt);
                p = nl ? nl + 1 : q;
            }
        }
    });
    if (bad)
        return false;
    for (PointBlock& b : out)
        blocks.push_back(std::move(b));
    return true;
}

enum class FileOutcome { Read, BadLine, ReadError };

struct ImportState {
    Layout layout;
    bool originSet = false;
    std::vector<PointBlock> blocks;
};

FileOutcome ReadFile(int fd, std::uint64_t size, const TextImportSettings& settings, ImportState& st,
                     platform::IProgress* progress)
{
    LineSource src(fd);
    auto report = [&]() {
        if (!progress)
            return false;
        int pos = size > 0 ? static_cast<int>(1000.0 * static_cast<double>(src.Position()) / static_cast<double>(size)) : 0;
        progress->SetPos(pos);
        return progress->PumpAndCheckCancel();
    };
    const auto outcome = [&](FileOutcome o) { return src.Failed() ? FileOutcome::ReadError : o; };

    std::string_view line;
    if (!src.NextLine(line))
        return outcome(FileOutcome::Read);
    // A first line that is a header goes, then the lines to skip; a first line that is a point
    // stays, and the lines to skip follow it.
    std::string firstLine;
    const bool firstIsPoint = !settings.firstLineMayBeHeader || IsPointLine(line, st.layout);
    if (firstIsPoint)
        firstLine = line;
    bool more = true;
    for (unsigned n = 0; n < settings.skipLines && more; ++n)
        more = src.NextLine(line);
    if (firstIsPoint)
        line = firstLine;
    else if (!more || !src.NextLine(line))
        return outcome(FileOutcome::Read);

    // The first data line decides the separator for the rest of the file and, for the
    // first file, the origin that the points are kept relative to.
    st.layout.sep = line.find(',') == std::string_view::npos ? ' ' : ',';
    if (!st.originSet) {
        double coord[3];
        long long colour[3];
        if (!ParseFields(line, st.layout, coord, colour))
            return FileOutcome::BadLine;
        st.layout.origin = Offset(coord[0], coord[1], coord[2]);
        st.originSet = true;
    }
    Point first;
    if (!ParseLine(line, st.layout, first))
        return FileOutcome::BadLine;
    PointBlock head(1);
    head.Push(first);
    st.blocks.push_back(std::move(head));
    if (report())
        return outcome(FileOutcome::Read);

    const std::size_t want = settings.blockBytes ? settings.blockBytes : kDefaultBytesPerWorker * WorkerCount();
    for (;;) {
        std::string_view text = src.NextLines(want);
        if (text.empty())
            break;
        if (!ParseLines(text, st.layout, st.blocks))
            return FileOutcome::BadLine;
        if (report())
            break;
    }
    return outcome(FileOutcome::Read);
}

}  // namespace

std::optional<LoadedCloud> ImportTextCloud(const std::vector<std::string>& paths, const TextImportSettings& settings,
                                           const ProgressFactory& progressFactory)
{
    ImportState st;
    st.layout = MakeLayout(settings);
    bool anyRead = false;
    try {
        for (const std::string& path : paths) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
                ::close(fd);
                fd = -1;
            }
            if (fd < 0) {
                platform::Message(msg::kLoadFailed);
                continue;
            }
            FileOutcome outcome;
            {
                std::unique_ptr<platform::IProgress> progress = progressFactory ? progressFactory(path) : nullptr;
                if (progress)
                    progress->SetRange(0, 1000);
                outcome = ReadFile(fd, static_cast<std::uint64_t>(info.st_size), settings, st, progress.get());
            }
            ::close(fd);
            if (outcome == FileOutcome::BadLine) {
                platform::Message(msg::kFieldsMissing);
                return std::nullopt;
            }
            if (outcome == FileOutcome::ReadError) {
                platform::Message(msg::kLoadFailed);
                return std::nullopt;
            }
            anyRead = true;
        }
        if (!anyRead)
            return std::nullopt;
        LoadedCloud result;
        result.cloud.reset(new Cloud);
        AppendBlocks(*result.cloud, st.blocks);
        result.offset = st.layout.origin + CenterCloud(*result.cloud);
        if (st.layout.fields == 3)
            ColorByHeight(*result.cloud);
        return result;
    } catch (const std::bad_alloc&) {
        st.blocks.clear();
        platform::Message(msg::kLoadFailed);
        return std::nullopt;
    }
}

std::optional<LoadedCloud> ImportLasCloud(const std::string& lasPath, const ProgressFactory& progress)
{
    static const char* const kExchange = "~tmp_data.xyz";
    platform::ScratchFolder scratch;
    if (!scratch.ok()) {
        platform::Message(msg::kLoadFailed);
        return std::nullopt;
    }
    const int rc = platform::Programs().RunAndWait(
        platform::AppDir() + "lastools/las2txt64",
        {"-i", AbsolutePath(lasPath), "-o", kExchange, "-parse", "xyzRGB"}, scratch.Path());
    std::error_code ec;
    if (rc != 0 || !std::filesystem::is_regular_file(scratch.File(kExchange), ec)) {
        platform::Message(msg::kLoadFailed);
        return std::nullopt;
    }
    TextImportSettings settings;
    settings.fields = 6;
    settings.firstLineMayBeHeader = false;
    settings.colourDepth =
        AnyColourAbove255(scratch.File(kExchange)) ? ColourDepthRule::SixteenBit : ColourDepthRule::AnyAbove255;
    return ImportTextCloud({scratch.File(kExchange)}, settings, progress);
}

}  // namespace cloudio
