// Expected files of the project tests, kept in tests/data/project/.
#pragma once

#include "support/TempDir.h"

#include <cstdlib>
#include <string>

inline std::string Golden(const std::string& name)
{
    const char* data = std::getenv("TOVAK_TEST_DATA");
    return testing_support::ReadFileBytes(std::string(data ? data : "tests/data") + "/project/" + name);
}
