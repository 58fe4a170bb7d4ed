// A private folder for exchange files with outside programs, removed with its content when
// the object goes: a user's file of the same name is never read or replaced, and two
// running copies of the program never share one.
#pragma once

#include <string>

namespace platform {

// A new folder of this process only, removed with its content on destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !dir_.empty(); }
    // The folder with a trailing '/'; empty when it could not be made.
    const std::string& Path() const { return dir_; }
    std::string File(const std::string& name) const { return dir_ + name; }

private:
    std::string dir_;
};

}  // namespace platform
