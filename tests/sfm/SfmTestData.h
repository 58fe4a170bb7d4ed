// The scene files the reconstruction wrote, kept as fixtures.
#pragma once

#include "support/TempDir.h"

#include <cstdlib>
#include <string>

inline std::string SfmFixture(const std::string& name)
{
    return std::string(std::getenv("TOVAK_TEST_DATA")) + "/reconstruction/" + name;
}
