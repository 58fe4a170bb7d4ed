// Whether a text cloud's colours are 16-bit: a file either holds 8-bit colours or 16-bit ones,
// so the question is answered once for the whole file, not point by point (in a 16-bit file a
// dark point may have every channel at or below 255).
#pragma once

#include <string>

namespace cloudio {

// True when any r, g or b value (the fourth to sixth fields of a line of x, y, z, r, g, b) of
// the file is above 255. The separator is "," when the file's first line holds one, else a
// blank, as the text import decides. Fields that hold no number are left to the import to
// report; a file that cannot be read gives false.
bool AnyColourAbove255(const std::string& path);

}  // namespace cloudio
