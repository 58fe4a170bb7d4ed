// A very small SVG writer: a document collects its text in memory and is written to a file at once.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// One document's text. Numbers use the stream's default format (6 significant digits) in the
// classic "C" locale, whatever the global locale is, so a decimal comma never reaches the file.
class SvgDocument {
public:
    SvgDocument();

    template <class T>
    SvgDocument& operator<<(const T& value)
    {
        out_ << value;
        return *this;
    }

    // The text so far, with '\n' line ends.
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// The drawing style of one element.
struct SvgStyle {
    std::string fill;              // empty gives fill="none"
    std::string stroke = "black";  // empty writes no stroke
    std::string title;             // non-empty adds a title child element
    float strokeWidth = 1.0f;
    float opacity = -1.0f;         // written only when greater than 0
};

// XML declaration, comment and svg start tag; the size line only when both sizes are non-zero.
void BeginSvg(SvgDocument& doc, std::uint64_t width, std::uint64_t height);

// The style's attribute text; with a title the start tag is closed and the title element follows.
std::string StyleAttributes(const SvgStyle& style);

// Points are the pairs (x[i], y[i]); a y list shorter than the x list ends the points early.
void WritePolyline(SvgDocument& doc, const std::vector<float>& x, const std::vector<float>& y,
                   const SvgStyle& style);
void WriteCircle(SvgDocument& doc, float cx, float cy, float r, const SvgStyle& style);
void WriteRect(SvgDocument& doc, float x, float y, float width, float height, const SvgStyle& style);
void WriteText(SvgDocument& doc, float x, float y, float fontSize, const std::string& fill,
               const std::string& content);

// Appends the closing tag and writes the document with CR LF line ends, replacing the file only
// once the whole text is on disk. On failure returns false and, if given, sets *error to the reason.
bool SaveSvg(SvgDocument& doc, const std::string& fileName, std::string* error = nullptr);
