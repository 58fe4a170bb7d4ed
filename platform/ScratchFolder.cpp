/*
 * Makes a new folder with mkdtemp under the system temporary folder, or /tmp when none is known,
 * and removes it with all content on destruction.
 */
#include "platform/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

ScratchFolder::ScratchFolder()
{
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "tovak-XXXXXX").string();
    if (ec)
        tmpl = "/tmp/tovak-XXXXXX";
    if (mkdtemp(tmpl.data()))
        dir_ = tmpl + "/";
}

ScratchFolder::~ScratchFolder()
{
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace platform
