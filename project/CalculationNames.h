// The texts of the calculation settings that the project stores as indexes: the coordinate
// systems (0 geocentric, n the Japanese plane rectangular zone n) and the cloud densities.
#pragma once

#include <array>

extern const std::array<const char*, 20> CoordinateSystemNames;
extern const std::array<const char*, 3> DensityNames;
