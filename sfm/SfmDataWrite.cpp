// The byte-keeping write-back: the source's own bytes with only the moved numbers put in.
#include "sfm/SfmData.h"

#include "platform/AtomicFile.h"
#include "platform/StopSignal.h"
#include "sfm/SfmNumbers.h"
#include "sfm/SfmSource.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sfm {

namespace rj = rapidjson;

namespace {

using Span = SfmData::Span;

// The write-back's reading of the source, front to back in large pieces, and its output,
// handed on in large pieces.
class Copier {
public:
    // source and sink are held by reference and must outlive the Copier. out_ is reserved for two
    // pieces: it is flushed once it reaches a piece, so before an append it holds less than one
    // piece, and an append adds at most one.
    Copier(const SfmData::Source& source, const std::function<bool(const char*, std::size_t)>& sink)
        : source_(source), sink_(sink)
    {
        in_.resize(kPiece);
        out_.reserve(2 * kPiece);
    }

    // The source's bytes from the last position up to end.
    bool CopyTo(std::uint64_t end)
    {
        while (at_ < end) {
            // The window is read again only when at_ falls outside it. It then starts at at_ and
            // holds up to one piece: for a 3 MiB source with at_ at 2.5 MiB, it holds the last 0.5
            // MiB.
            if (at_ < inStart_ || at_ >= inStart_ + inSize_) {
                inStart_ = at_;
                inSize_ = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, source_.Size() - at_));
                if (!source_.Read(inStart_, in_.data(), inSize_))
                    return Fail("元のシーンを読み直せません。");
                // The stop request is checked after each piece is read, so a stop takes effect
                // within about one piece of copying.
                if (platform::StopRequested())
                    return Fail(kStopped);
            }
            // The copy is bounded by both end and the window's end; whatever is left over is
            // handled on the next turn with a fresh window.
            const std::size_t n = static_cast<std::size_t>(std::min(end, inStart_ + inSize_) - at_);
            out_.append(in_.data() + (at_ - inStart_), n);
            at_ += n;
            if (out_.size() >= kPiece && !Flush())
                return false;
        }
        return true;
    }
    // A number in place of the source's bytes of span, which stay when they read as the same
    // number.
    bool Replace(const Span& span, double value)
    {
        // Everything before the span is copied first, so at_ equals span.offset from here on.
        if (!CopyTo(span.offset))
            return false;
        char copy[64];
        const char* old = copy;
        // The old bytes come from the window when the whole span lies inside it. Otherwise they
        // are read again into copy, which holds at most 64 bytes; a longer span or a failed read
        // leaves old null, and the number is written anew.
        if (span.offset >= inStart_ && span.offset + span.length <= inStart_ + inSize_)
            old = in_.data() + (span.offset - inStart_);
        else if (span.length > sizeof copy || !source_.Read(span.offset, copy, span.length))
            old = nullptr;
        double was = 0;
        // The signbit test is needed because == counts -0 and 0 as equal. Any spelling that parses
        // to the same value is kept: "1.50" stays for 1.5, although the writer would spell it
        // "1.5".
        if (old && ParseDouble(old, span.length, &was) && was == value && std::signbit(was) == std::signbit(value))
            return CopyTo(span.offset + span.length);
        // The buffer and the writer are reset for each number, so the buffer holds only this one.
        numbers_.Clear();
        writer_.Reset(numbers_);
        // rapidjson's Writer::Double returns false for NaN and infinity unless asked to write
        // them.
        if (!writer_.Double(value))
            return Fail("数値にならない値があります。");
        out_.append(numbers_.GetString(), numbers_.GetSize());
        // The old bytes are skipped, not copied: at_ moves past them while out_ holds the new
        // spelling.
        at_ = span.offset + span.length;
        return true;
    }
    bool Finish() { return CopyTo(source_.Size()) && Flush(); }

    std::string error;

private:
    static constexpr std::size_t kPiece = 1 << 20;

    bool Flush()
    {
        // The sink is never called with zero bytes.
        if (!out_.empty() && !sink_(out_.data(), out_.size()))
            return Fail("書き込みに失敗しました (ディスクの空きなど)。");
        out_.clear();
        return true;
    }
    bool Fail(const std::string& why)
    {
        error = why;
        return false;
    }

    const SfmData::Source& source_;
    const std::function<bool(const char*, std::size_t)>& sink_;
    std::vector<char> in_;
    std::uint64_t inStart_ = 0;
    std::size_t inSize_ = 0;
    std::uint64_t at_ = 0;
    std::string out_;
    // Numbers as the scene's own writer spells them ("1.0", "0.1", "1e21").
    rj::StringBuffer numbers_;
    rj::Writer<rj::StringBuffer> writer_;
};

}  // namespace

// With no source, nothing is written and the call succeeds. The Unchanged check comes before any
// byte reaches the sink. When moved_ is false, the source is copied through unaltered.
bool SfmData::Write(const std::function<bool(const char*, std::size_t)>& sink, std::string* error) const
{
    if (!source_)
        return true;
    if (!source_->Unchanged(error))
        return false;
    Copier copier(*source_, sink);
    bool ok = true;
    if (moved_) {
        // The poses' numbers in the file's order (a pose may hold its centre first); the
        // landmarks' are in it already.
        std::vector<std::pair<Span, double>> poses;
        poses.reserve(poseSpans_.size());
        for (std::size_t i = 0; i < poseSpans_.size(); ++i) {
            // Each pose owns 12 consecutive spans: nine rotation entries in row-major order, then
            // three centre coordinates. Example: i = 13 gives pose 1, k = 1, which is rotation(0,
            // 1); i = 23 gives pose 1, k = 11, which is center[2].
            const Pose& p = poses_[i / 12];
            const std::size_t k = i % 12;
            poses.emplace_back(poseSpans_[i], k < 9 ? p.rotation(static_cast<Eigen::Index>(k / 3),
                                                                 static_cast<Eigen::Index>(k % 3))
                                                    : p.center[static_cast<Eigen::Index>(k - 9)]);
        }
        std::sort(poses.begin(), poses.end(),
                  [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
        // The three lists merged by their place in the file.
        std::size_t p = 0, s = 0, c = 0;
        const auto offsetOf = [](const std::vector<Span>& spans, std::size_t i) {
            return i < spans.size() ? spans[i].offset : std::numeric_limits<std::uint64_t>::max();
        };
        // A three-way merge picks the smallest offset each round, with ties going to poses, then
        // structure. Structure and control points own three spans each, one per coordinate of X.
        while (ok && (p < poses.size() || s < structureSpans_.size() || c < controlPointSpans_.size())) {
            const std::uint64_t po = p < poses.size() ? poses[p].first.offset : std::numeric_limits<std::uint64_t>::max();
            const std::uint64_t so = offsetOf(structureSpans_, s);
            const std::uint64_t co = offsetOf(controlPointSpans_, c);
            if (po <= so && po <= co) {
                ok = copier.Replace(poses[p].first, poses[p].second);
                ++p;
            } else if (so <= co) {
                ok = copier.Replace(structureSpans_[s], structure_[s / 3].X[static_cast<Eigen::Index>(s % 3)]);
                ++s;
            } else {
                ok = copier.Replace(controlPointSpans_[c], controlPoints_[c / 3].X[static_cast<Eigen::Index>(c % 3)]);
                ++c;
            }
        }
    }
    // When a failure came from Unchanged, the message is already in *error and copier.error is
    // empty, so this branch overwrites it with an empty string.
    if (ok && copier.Finish())
        return true;
    if (error)
        *error = copier.error;
    return false;
}

std::string SfmData::ToText() const
{
    std::string text;
    // Errors are dropped here: after a failure, text holds only what was flushed before it.
    Write(
        [&text](const char* data, std::size_t n) {
            text.append(data, n);
            return true;
        },
        nullptr);
    return text;
}

bool SfmData::SaveFile(const std::string& path, std::string* error) const
{
    platform::AtomicFile file(path);
    std::string why;
    const auto sink = [&file](const char* data, std::size_t n) { return file.Write(data, n); };
    // Commit is reached only after the whole write has succeeded.
    if (file.ok() && Write(sink, &why) && file.Commit())
        return true;
    // A stop's message is passed on unchanged. Otherwise the path leads the message. why stays
    // empty when the file failed to open or to commit, and then only the sentence end is added.
    if (error)
        *error = why == kStopped ? why : path + " に書き込めません" + (why.empty() ? std::string("。") : ": " + why);
    return false;
}

}  // namespace sfm
