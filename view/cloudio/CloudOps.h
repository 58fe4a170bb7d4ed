// Whole-cloud operations of the 3D scene: centring on the global offset and the height ramp.
#pragma once

#include "view/cloudio/CloudTypes.h"

namespace cloudio {

// Smallest and largest x, y, z of the cloud; false (and nothing set) for an empty cloud.
bool GetBounds(const Cloud& cloud, Eigen::Vector3f& min, Eigen::Vector3f& max);

// Moves the cloud so that its bounding-box centre lies at the origin and returns that centre,
// which the caller adds to its offset. An empty cloud stays as it is and gives zero.
Offset CenterCloud(Cloud& cloud);

// Colours every point by its height on the ramp light green - green - dark green - ochre -
// dark red, lowest to highest. A flat cloud gets the lowest colour throughout.
void ColorByHeight(Cloud& cloud);

}  // namespace cloudio
