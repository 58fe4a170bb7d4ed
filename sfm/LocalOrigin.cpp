#include "sfm/LocalOrigin.h"

#include "platform/AtomicFile.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace sfm {
namespace {

// Integers without a fraction, other values in the shortest form that reads back to the same
// double; false for NaN and infinity.
bool FormatNumber(double value, std::string& out)
{
    if (!std::isfinite(value))
        return false;
    char buf[64];
    if (std::fabs(value) < 9007199254740992.0 && std::trunc(value) == value) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        out.append(buf, r.ptr);
        return true;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
    return true;
}

}  // namespace

const char* const kLocalOriginFileName = "local_frame_origin.txt";

bool ReadLocalOrigin(const std::string& path, Eigen::Vector3d* origin)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The file is three short lines; more than that is not ours to read.
    char buf[1024];
    in.read(buf, sizeof buf - 1);
    buf[in.gcount()] = '\0';
    const char* p = buf;
    const char* const last = buf + in.gcount();
    Eigen::Vector3d o;
    for (int i = 0; i < 3; ++i) {
        while (p < last && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
        if (p < last && *p == '+')
            ++p;
        // from_chars, unlike strtod, does not follow the locale's decimal separator.
        auto r = std::from_chars(p, last, o[i]);
        if (r.ec != std::errc() || !std::isfinite(o[i]))
            return false;
        p = r.ptr;
    }
    *origin = o;
    return true;
}

bool WriteLocalOrigin(const std::string& path, const Eigen::Vector3d& origin)
{
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (!FormatNumber(origin[i], text))
            return false;
        text += '\n';
    }
    platform::AtomicFile file(path);
    return file.ok() && file.Write(text) && file.Commit();
}

}  // namespace sfm
