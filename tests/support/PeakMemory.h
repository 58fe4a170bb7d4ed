// The peak resident memory of the test process, for tests that something large was never made.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace testing_support {

// The peak resident memory of this process since the last call, in MB; each call starts a new
// peak from the memory resident now.
inline long PeakSinceLastMb()
{
    std::ifstream status("/proc/self/status");
    long kb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            kb = std::atol(line.c_str() + 6);
    std::ofstream("/proc/self/clear_refs") << "5";
    return kb / 1024;
}

}  // namespace testing_support
