// Degrees to radians with the constant the drawings of the view and the orthophoto share.
#pragma once

inline double DegToRad(double x) { return x * 0.0174532925199433; }
