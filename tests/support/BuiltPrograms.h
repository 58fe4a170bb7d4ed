// The build's program folder (build/bin, where ctest says) as the program folder for as long
// as the object lives, so that a test runs our own outside programs as the installed program
// does.
#pragma once

#include "platform/Services.h"

#include <cstdlib>
#include <string>

namespace testing_support {

class UseBuiltPrograms {
public:
    UseBuiltPrograms()
    {
        const char* bin = std::getenv("TOVAK_BIN_DIR");
        platform::SetAppDirForTesting(bin ? std::string(bin) + "/" : std::string("../bin/"));
    }
    ~UseBuiltPrograms() { platform::SetAppDirForTesting(""); }
    UseBuiltPrograms(const UseBuiltPrograms&) = delete;
    UseBuiltPrograms& operator=(const UseBuiltPrograms&) = delete;
};

}  // namespace testing_support
