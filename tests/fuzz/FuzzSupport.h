// Shared pieces of the libFuzzer targets: quiet messages and a scratch file for the input.
#pragma once

#include "platform/Services.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// What every loaded cloud must be, whatever the file held: finite points and offset. A
// value that overflows single precision would otherwise turn the whole cloud into NaN.
template <class Loaded>
void CheckLoadedCloud(const Loaded& loaded)
{
    if (!loaded)
        return;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(loaded->offset[k]))
            std::abort();
    for (const auto& p : loaded->cloud->points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            std::abort();
}

// Messages are answered as a user who presses the first button would, without a word.
class QuietMessages : public platform::IMessages {
public:
    platform::Answer Show(const std::string&, platform::MsgButtons buttons, platform::MsgIcon) override
    {
        return buttons == platform::MsgButtons::YesNo ? platform::Answer::Yes : platform::Answer::Ok;
    }
};

inline void InstallQuietServices()
{
    static QuietMessages messages;
    platform::Services s;
    s.messages = &messages;
    platform::Install(s);
}

// Writes the input to path, replacing what was there; aborts when it cannot, since every
// later run would then read a stale file.
inline void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// A fresh private folder for the inputs (trailing '/'), removed when the fuzzer exits.
inline std::string ScratchFolder()
{
    static char folder[] = "/tmp/tovak-fuzz-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return std::string(folder) + "/";
}

}  // namespace fuzz
