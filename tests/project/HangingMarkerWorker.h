// A worker program for the marker search whose first worker takes one photo and hangs on it,
// as on a file whose read never ends; the workers started after it are the real ones, and they
// start only once that photo is taken. It becomes the program folder for as long as it lives.
#pragma once

#include "platform/Services.h"
#include "project/ArMarkerSearch.h"
#include "support/TempDir.h"

#include <csignal>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

class HangingMarkerWorker {
public:
    // pixels: what the hanging worker says the photo has once decoded (0: it says nothing).
    explicit HangingMarkerWorker(int photo, std::uint64_t pixels = 0) : before_(platform::AppDir())
    {
        const char* bin = std::getenv("TOVAK_BIN_DIR");
        const std::string real =
            std::filesystem::absolute(std::string(bin ? bin : "../bin") + "/" + kArMarkerSearchProgram).string();
        const std::string k = std::to_string(photo), me = folder_.dir();
        std::string script = "#!/bin/sh\n"
                             "if mkdir '" + me + "taken' 2>/dev/null; then\n";
        // The size goes before the claim: the search weighs a claimed photo by it, and a size
        // still unwritten when a slow machine reaches the time limit would end the worker.
        if (pixels)
            script += "  printf %s " + std::to_string(pixels) + " > \"$2" + k + ".pixels\"\n";
        script += "  printf %s $$ > \"$2" + k + ".claim\"\n";
        // Its process id is told only once the real workers may start: killed before that, it
        // would leave them waiting for a folder that never comes.
        script += "  printf %s \"$2\" > '" + me + "folder.part' && mv '" + me + "folder.part' '" + me + "folder'\n"
                  "  printf %s $$ > '" + me + "pid'\n"
                  "  exec sleep 600\n"
                  "fi\n"
                  "while [ ! -e '" + me + "folder' ]; do sleep 0.01; done\n"
                  "exec '" + real + "' \"$@\"\n";
        const std::string program = folder_.file(kArMarkerSearchProgram);
        WriteFileBytes(program, script);
        chmod(program.c_str(), 0755);
        platform::SetAppDirForTesting(folder_.dir());
    }
    ~HangingMarkerWorker() { platform::SetAppDirForTesting(before_); }
    HangingMarkerWorker(const HangingMarkerWorker&) = delete;
    HangingMarkerWorker& operator=(const HangingMarkerWorker&) = delete;

    // The hanging worker's process id, 0 before it has started.
    pid_t Pid() const { return static_cast<pid_t>(std::atol(ReadFileBytes(folder_.file("pid")).c_str())); }
    // Whether the hanging worker still runs.
    bool Hangs() const { return Pid() > 0 && ::kill(Pid(), 0) == 0; }
    // Whether a real worker has finished photo i.
    bool Searched(int i) const
    {
        const std::string search = ReadFileBytes(folder_.file("folder"));
        return !search.empty() && std::filesystem::exists(search + std::to_string(i) + ".txt");
    }

private:
    TempDir folder_;
    std::string before_;
};

}  // namespace testing_support
