// One camera of the last reconstruction, as "extrinsics.json" gives it.
#pragma once

#include <array>

struct CameraPose {
    int key = 0;  // the photo index
    std::array<std::array<double, 3>, 3> rotation{};  // rows as in the file
    std::array<double, 3> center{};
};
