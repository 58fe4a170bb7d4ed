// The size of an image as its file's header gives it, read without decoding any pixel, so that
// the memory a decode would take can be judged first.
#pragma once

#include <string>

namespace skivra {

// Width and height from the header of a JPEG, PNG or BMP file. False for any other file, one
// that cannot be read, or a header that gives no size.
bool ReadImageHeaderSize(const std::string& path, int& width, int& height);

}  // namespace skivra
