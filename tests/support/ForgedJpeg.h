// A JPEG whose frame header claims another size than its data has, as a damaged or forged file
// does.
#pragma once

#include "support/TempDir.h"

#include <QImage>
#include <QString>
#include <string>

namespace testing_support {

// Writes a width x height JPEG, then sets the size in its frame header (SOF0) to claimedWidth x
// claimedHeight (at most 65535 each). False when it could not.
inline bool WriteJpegClaimingSize(const std::string& path, int width, int height, int claimedWidth, int claimedHeight)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    if (!image.save(QString::fromStdString(path), "JPG"))
        return false;
    std::string bytes = ReadFileBytes(path);
    // FF C0, length (2), precision (1), height (2), width (2).
    const std::size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos || sof + 9 > bytes.size())
        return false;
    bytes[sof + 5] = char(claimedHeight >> 8);
    bytes[sof + 6] = char(claimedHeight & 0xFF);
    bytes[sof + 7] = char(claimedWidth >> 8);
    bytes[sof + 8] = char(claimedWidth & 0xFF);
    WriteFileBytes(path, bytes);
    return true;
}

}  // namespace testing_support
