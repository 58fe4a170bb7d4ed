// The camera sensor lookup before a calculation: the outside tools need the sensor width of
// the camera that took the photos, from the database in the program's sys/ folder.
#include "project/ProjectData.h"

#include "platform/Services.h"
#include "project/FileUtil.h"
#include "project/TextHelpers.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

struct PhotoExif {
    bool hasExif = false;
    std::string make, model;
    float focalLength = 0, focalLength35 = 0, pixelX = 0, pixelY = 0;
    int imageWidth = 0;  // as the image reader reports it, EXIF or not
};

// A missing tag reads as 0, so that every derived width from it fails the > 0 test.
float TagFloat(const Exiv2::ExifData& data, const char* key)
{
    auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end() || it->count() == 0)
        return 0.0f;
    return it->toFloat(0);
}

std::string TagText(const Exiv2::ExifData& data, const char* key)
{
    auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() ? std::string() : it->toString();
}

// false when exiv2 cannot open or parse the file.
bool ReadPhotoExif(const std::string& path, PhotoExif& exif)
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return false;
        image->readMetadata();
        exif.imageWidth = image->pixelWidth();
        const Exiv2::ExifData& data = image->exifData();
        exif.hasExif = !data.empty();
        if (!exif.hasExif)
            return true;
        exif.make = TagText(data, "Exif.Image.Make");
        exif.model = TagText(data, "Exif.Image.Model");
        exif.focalLength = TagFloat(data, "Exif.Photo.FocalLength");
        exif.focalLength35 = TagFloat(data, "Exif.Photo.FocalLengthIn35mmFilm");
        exif.pixelX = TagFloat(data, "Exif.Photo.PixelXDimension");
        exif.pixelY = TagFloat(data, "Exif.Photo.PixelYDimension");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A camera name as a database key: EXIF text is the photo's, so control characters (a line
// break would forge a line) and ';' (the width's separator) go, blanks collapse to one, the
// ends are trimmed and ASCII letters are upper-cased (multi-byte names pass through). The
// database's own names are read the same way, so a key once written is found again.
std::string SensorKey(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ';')
            continue;
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The leading number of text as atof reads it; 0 when there is none or it is not finite.
double LeadingNumber(const std::string& text)
{
    double value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

struct SensorSearch {
    bool found = false;
    double similarWidth = 0.0;  // of the last entry whose name contains the model
};

bool SearchSensorDatabase(const std::string& path, const std::string& key, const std::string& model,
                          SensorSearch& result)
{
    std::vector<std::string> lines;
    if (!ReadTextLines(path, lines))
        return false;
    for (const auto& line : lines) {
        std::size_t semicolon = line.find(';');
        if (semicolon == std::string::npos || semicolon < 1)
            continue;
        std::string name = SensorKey(line.substr(0, semicolon));
        if (name == key) {
            result.found = true;
            break;
        }
        if (name.find(model) != std::string::npos)
            result.similarWidth = LeadingNumber(line.substr(semicolon + 1));
    }
    return true;
}

// The sensor width from the 35 mm equivalent focal length: the ratio of the focal lengths
// scales the 35 mm frame's diagonal (43.267 mm) to the sensor's, whose width follows from
// the photo's aspect.
double DeriveSensorWidth(const PhotoExif& exif)
{
    double diagonal = 43.267 / exif.focalLength35 * exif.focalLength;
    float w = exif.pixelX, h = exif.pixelY;
    float ratio = w / std::sqrt(w * w + h * h);
    return ratio * diagonal;
}

// The entry goes on a line of its own after what is there, ending as the file's lines end
// (CR LF when the file has no line end yet); the file is replaced whole so that a failed
// write leaves the old database intact.
bool AppendSensorEntry(const std::string& path, const std::string& key, double width)
{
    std::string bytes;
    if (::access(path.c_str(), W_OK) != 0 || !ReadWholeFile(path, bytes))
        return false;
    const std::size_t lf = bytes.find('\n');
    const std::string eol = (lf == std::string::npos || (lf > 0 && bytes[lf - 1] == '\r')) ? "\r\n" : "\n";
    if (!bytes.empty() && bytes.back() != '\n')
        bytes += eol;
    bytes += key + ";" + FormatDouble(width, 5) + eol;
    return WriteFileReplacing(path, bytes);
}

}  // namespace

int CProjectData::LookupCameraSensor()
{
    using platform::Answer;
    using platform::MsgButtons;
    if (images.empty())
        return 0;
    const std::string& photo = images.front();
    PhotoExif exif;
    if (!ReadPhotoExif(photo, exif)) {
        // Not an image exiv2 can read: the settings stay as they are; the tools will report
        // the photo themselves.
        platform::Message(photo + "\nファイルを開けません。", MsgButtons::Ok);
        return 0;
    }
    if (!exif.hasExif) {
        exifUsable = 0;
        pixelWidth = exif.imageWidth;
        return 0;
    }
    exifUsable = 1;
    // A model of control characters or blanks alone names no camera either.
    const std::string model = SensorKey(exif.model);
    if (model.empty()) {
        platform::Message("Exif属性にカメラモデル名が含まれていないため、一般値が使用されます", MsgButtons::Ok);
        exifUsable = 0;
        pixelWidth = exif.imageWidth;
        return 0;
    }

    ReadPipelineFile();
    const std::string database = paths.cameraDatabase;
    // Without a make the key is the model alone, as the database reads it back.
    const std::string key = SensorKey(exif.make + " " + model);
    SensorSearch search;
    if (database.empty() || !SearchSensorDatabase(database, key, model, search))
        return 0;
    if (search.found)
        return 1;

    // A width that is not a finite positive number (a missing or zero focal length or pixel
    // size) is never written; the similar entry or the general value stands in.
    double width = DeriveSensorWidth(exif);
    if (!(std::isfinite(width) && width > 0.0)) {
        if (search.similarWidth != 0.0) {
            width = search.similarWidth;
        } else {
            if (platform::Message("exif情報のカメラセンサーデータが取得できません\n1/2.3インチ型センサーの一般値を"
                                  "適用して計算を続行します\n\nよろしいですか ?",
                                  MsgButtons::OkCancel) != Answer::Ok)
                return 0;
            width = 6.2;
        }
    }
    return AppendSensorEntry(database, key, width) ? 1 : 0;
}
