#include "converter/ImageHeaderSize.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QImageReader>

namespace skivra {

bool ReadImageHeaderSize(const std::string& path, int& width, int& height)
{
    // Opened as a regular file first: a reader handed a named pipe would wait for a writer.
    const platform::RegularFileInput file(path);
    if (!file.ok())
        return false;
    QFile device;
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    // The formats the converter is known to decode; Qt reads just their headers here.
    QImageReader reader(&device);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png" && format != "bmp")
        return false;
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    width = size.width(), height = size.height();
    return true;
}

}  // namespace skivra
