/*
 * Unread bytes sit in buf_ between begin_ and end_. ReadMore slides them to the front and appends
 * more, and NextLine and NextLines return views into the buffer and advance begin_. A returned
 * view therefore lasts only until the next call moves or refills the buffer.
 */
#include "view/cloudio/LineSource.h"

#include "view/cloudio/HugePages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cloudio {

bool LineSource::ReadMore(std::size_t want)
{
    if (eof_)
        return false;
    // Moving the unread bytes to the front while adding begin_ to base_ keeps Position equal to
    // the bytes handed out.
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        base_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (buf_.size() < end_ + want) {
        // Growing into a fresh huge-page reservation advises the larger block before its copy
        // touches it.
        if (buf_.capacity() < end_ + want) {
            std::vector<char> bigger;
            ReserveHuge(bigger, end_ + want);
            bigger.assign(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(end_));
            buf_.swap(bigger);
        }
        buf_.resize(end_ + want);
    }
    std::size_t target = end_ + want;
    while (end_ < target) {
        ssize_t n = ::read(fd_, buf_.data() + end_, target - end_);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative count an error; either sets eof_, so later
        // calls read nothing.
        if (n <= 0) {
            failed_ = n < 0;
            eof_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(n);
    }
    return true;
}

bool LineSource::NextLine(std::string_view& line)
{
    for (;;) {
        const char* b = buf_.data() + begin_;
        // Before the first read the buffer has no storage: memchr must not see its null data.
        const void* nl = end_ > begin_ ? std::memchr(b, '\n', end_ - begin_) : nullptr;
        if (nl) {
            std::size_t len = static_cast<const char*>(nl) - b;
            line = StripCr(std::string_view(b, len));
            begin_ += len + 1;
            return true;
        }
        if (eof_) {
            if (begin_ == end_)
                return false;
            line = StripCr(std::string_view(b, end_ - begin_));
            begin_ = end_;
            return true;
        }
        // The read asks for at least 64 KiB or the unread amount, whichever is larger. A line
        // longer than the buffer roughly doubles it on each pass.
        ReadMore(std::max<std::size_t>(1 << 16, end_ - begin_));
    }
}

std::string_view LineSource::NextLines(std::size_t want)
{
    if (end_ - begin_ < want)
        ReadMore(want - (end_ - begin_));
    for (;;) {
        const char* b = buf_.data() + begin_;
        std::size_t avail = end_ - begin_;
        // The last newline ends the run on a whole line; bytes after it wait for the next call.
        const void* nl = avail > 0 ? memrchr(b, '\n', avail) : nullptr;
        if (nl) {
            std::size_t len = static_cast<const char*>(nl) - b + 1;
            begin_ += len;
            return std::string_view(b, len);
        }
        if (eof_) {
            begin_ = end_;
            return std::string_view(b, avail);
        }
        ReadMore(std::max({want, avail, std::size_t{1}}));  // one line longer than a block
    }
}

}  // namespace cloudio
