// Whether a JPEG file holds its image to the end. A decoder given a JPEG cut short fills the
// missing part of the image with grey, or, in a progressive JPEG, leaves the whole image
// blurred, and only warns; OpenCV passes no warning on, so such a photo would be searched as if
// it were whole.
#pragma once

#include <string>

enum class JpegEnd {
    NotJpeg,   // no JPEG start-of-image marker: for other decoders to judge
    Whole,     // the segments and the image data run to the end-of-image marker
    CutShort,  // the data ends before it
};

// Walks the segments from the start-of-image marker (skipping each by its length, so that a
// thumbnail inside the EXIF data is passed over) and the entropy-coded data of every scan up to
// the end-of-image marker. Data after that marker (a camera's trailer) is not looked at.
JpegEnd FindJpegEnd(const std::string& data);
