// Reads a file in large blocks and hands out single lines or runs of whole lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cloudio {

class LineSource {
public:
    explicit LineSource(int fd) : fd_(fd) {}

    // The next line without its line end (LF or CR LF); false at the end of the file.
    bool NextLine(std::string_view& line);
    // Whole lines, at least `want` bytes of them unless the file ends first, each ending
    // with '\n' except perhaps the file's last; empty at the end of the file. Valid until
    // the next call.
    std::string_view NextLines(std::size_t want);
    // Bytes of the file handed out so far.
    std::uint64_t Position() const { return base_ + begin_; }
    // A read error happened; what was handed out is all there is.
    bool Failed() const { return failed_; }

private:
    bool ReadMore(std::size_t want);

    int fd_;
    std::vector<char> buf_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t base_ = 0;  // file position of buf_[0]
    bool eof_ = false;
    bool failed_ = false;
};

// The line without a trailing CR.
inline std::string_view StripCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

}  // namespace cloudio
