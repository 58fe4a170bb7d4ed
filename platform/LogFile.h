// A file written from empty as it grows, flushed line by line so that it can be watched while
// it is written (a run's log). It is opened only when its path names nothing yet or a plain
// file of its own: never through a symbolic link, a second name of another file, a pipe or a
// device, so that writing it can reach no other file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates or empties the file; false (nothing opened, nothing changed) when it cannot be
    // made or is not a plain file of its own.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends text; false once a write failed.
    bool Write(std::string_view text);
    void Close();

private:
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace platform
