/*
 * SvgDocument collects text in an in-memory stream whose numbers use the classic locale. BeginSvg
 * opens the document, and each Write function appends one element, with StyleAttributes and
 * EndElement handling the shared style and ending. SaveSvg appends the closing svg tag itself, so
 * callers only begin the document and add elements. It then converts LF to CR LF and writes the
 * whole text to a uniquely named temporary file beside the target, flushes that file to disk, and
 * renames it over the target.
 */
#include "SvgWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Each stream has its own locale, so StyleAttributes' separate stream calls this as well as the
// document's.
void UseClassicNumbers(std::ostringstream& out)
{
    out.imbue(std::locale::classic());
}

// The text written as a text-mode file is on the platform the files are exchanged with.
std::string WithCrLf(const std::string& text)
{
    std::string bytes;
    // One extra byte is reserved per 16 characters for the inserted CRs; a 160-byte text reserves
    // 170, and denser lines simply grow the string.
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

// write may accept fewer bytes than asked, so the loop moves past what went out until nothing is
// left. On any error but EINTR it stops with errno still set, which SaveSvg reads right after.
bool WriteAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The element's ending: an element whose style closed the start tag for a title needs its end tag.
void EndElement(SvgDocument& doc, const SvgStyle& style, const char* endTag)
{
    // StyleAttributes has already closed the start tag with '>' when there is a title, so only
    // then is a full end tag written instead of "/>".
    if (style.title.empty())
        doc << "/>\n";
    else
        doc << endTag;
}

}  // namespace

SvgDocument::SvgDocument()
{
    UseClassicNumbers(out_);
}

void BeginSvg(SvgDocument& doc, std::uint64_t width, std::uint64_t height)
{
    doc << "<?xml version=\"1.0\" standalone=\"yes\"?>\n";
    doc << "<!-- SVG graphic -->\n";
    doc << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'\n";
    // Both sizes must be non-zero; 20 by 20 gives width="20px" height="20px" viewBox="0 0 20 20".
    if (width != 0 && height != 0) {
        doc << "width=\"" << width << "px\" height=\"" << height << "px\"";
        doc << " preserveAspectRatio=\"xMinYMin meet\"";
        doc << " viewBox=\"0 0 " << width << ' ' << height << '"';
    }
    doc << " version=\"1.1\">\n";
}

std::string StyleAttributes(const SvgStyle& style)
{
    std::ostringstream out;
    UseClassicNumbers(out);
    if (!style.stroke.empty())
        out << " stroke=\"" << style.stroke << "\" stroke-width=\"" << style.strokeWidth << '"';
    if (!style.fill.empty())
        out << " fill=\"" << style.fill << '"';
    else
        out << " fill=\"none\"";
    // The default of -1 and also 0 leave the attribute out.
    if (style.opacity > 0)
        out << " opacity=\"" << style.opacity << '"';
    if (!style.title.empty())
        out << " tooltip=\"enable\"><title>" << style.title << "</title>";
    return out.str();
}

void WritePolyline(SvgDocument& doc, const std::vector<float>& x, const std::vector<float>& y,
                   const SvgStyle& style)
{
    doc << "<polyline points=\"";
    const size_t n = std::min(x.size(), y.size());
    // Each pair is written as "x,y " with a trailing space.
    for (size_t i = 0; i < n; ++i)
        doc << x[i] << ',' << y[i] << ' ';
    doc << '"' << StyleAttributes(style);
    EndElement(doc, style, "</polyline>");
}

void WriteCircle(SvgDocument& doc, float cx, float cy, float r, const SvgStyle& style)
{
    doc << "<circle cx=\"" << cx << '"' << " cy=\"" << cy << '"' << " r=\"" << r << '"';
    doc << StyleAttributes(style);
    EndElement(doc, style, "</circle>");
}

void WriteRect(SvgDocument& doc, float x, float y, float width, float height, const SvgStyle& style)
{
    doc << "<rect x=\"" << x << '"' << " y=\"" << y << '"' << " width=\"" << width << '"'
        << " height=\"" << height << '"';
    doc << StyleAttributes(style);
    EndElement(doc, style, "</rect>");
}

void WriteText(SvgDocument& doc, float x, float y, float fontSize, const std::string& fill,
               const std::string& content)
{
    doc << "<text" << " x=\"" << x << '"' << " y=\"" << y << '"' << " font-size=\"" << fontSize << '"';
    if (!fill.empty())
        doc << " fill=\"" << fill << '"';
    doc << '>' << content << "</text>\n";
}

bool SaveSvg(SvgDocument& doc, const std::string& fileName, std::string* error)
{
    // Every failure path reports through this lambda, which turns the saved errno into text.
    auto fail = [&](int err) {
        if (error)
            *error = std::strerror(err);
        return false;
    };

    // A temporary file in the same folder, renamed over the target once complete, so a failed
    // write never leaves a truncated file where a good one was.
    std::string tmp;
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        tmp = fileName + "." + std::to_string(::getpid()) + "-" + std::to_string(i) + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(errno);

    doc << "</svg>";
    // fsync runs before the rename, so the new name never points at data still in memory; errno is
    // kept at once because close can overwrite it.
    bool ok = WriteAll(fd, WithCrLf(doc.text())) && ::fsync(fd) == 0;
    int err = errno;
    // A close error counts only when writing succeeded, so the first error is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), fileName.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok)
        return true;
    ::unlink(tmp.c_str());
    return fail(err);
}
