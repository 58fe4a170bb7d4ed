/*
 * Tests the SVG writer. StyleAttributes turns a style into an attribute string, the Write*
 * functions append elements to an SvgDocument, BeginSvg writes the header, and SaveSvg puts the
 * document in a file. Most tests run a table of cases in a loop and compare the output with
 * literal text. Together they pin down number format, independence from the global locale, line
 * ends and what a failed save leaves on disk.
 */
#include "SvgWriter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <locale>

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Sets every field directly; an opacity of -1 or 0 gives no opacity attribute in the tables below.
SvgStyle Style(const std::string& stroke, float width, const std::string& fill, float opacity,
               const std::string& title)
{
    SvgStyle s;
    s.stroke = stroke;
    s.strokeWidth = width;
    s.fill = fill;
    s.opacity = opacity;
    s.title = title;
    return s;
}

struct StyleCase {
    SvgStyle style;
    std::string attributes;
};

TEST(SvgStyleTest, AttributesFollowTheStyleRules)
{
    // From the table: an empty stroke drops both stroke and stroke-width; an empty fill becomes
    // "none"; opacity is written only above 0; a title adds tooltip and ends the start tag with a
    // <title> child.
    const StyleCase cases[] = {
        {SvgStyle(), " stroke=\"black\" stroke-width=\"1\" fill=\"none\""},
        {Style("", 3, "", -1, ""), " fill=\"none\""},
        {Style("red", 2.5f, "blue", -1, ""), " stroke=\"red\" stroke-width=\"2.5\" fill=\"blue\""},
        {Style("", 1, "", 0, ""), " fill=\"none\""},
        {Style("", 1, "", 0.5f, ""), " fill=\"none\" opacity=\"0.5\""},
        {Style("red", 1, "", 1, "T"),
         " stroke=\"red\" stroke-width=\"1\" fill=\"none\" opacity=\"1\" tooltip=\"enable\"><title>T</title>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StyleAttributes(c.style), c.attributes);
}

TEST(SvgDocumentTest, ElementsEndWithSlashOrEndTagWithoutLineEnd)
{
    // `plain` gives a self-closing element; `titled` gives the same start, then `closed` and the
    // end tag.
    const SvgStyle plain = Style("", 1, "", -1, "");
    const SvgStyle titled = Style("", 1, "", -1, "T");
    const std::string closed = " fill=\"none\" tooltip=\"enable\"><title>T</title>";
    struct Case {
        std::function<void(SvgDocument&, const SvgStyle&)> write;
        std::string start, endTag;
    };
    const Case cases[] = {
        {[](SvgDocument& d, const SvgStyle& s) { WriteCircle(d, 1, 2, 3, s); },
         "<circle cx=\"1\" cy=\"2\" r=\"3\"", "</circle>"},
        {[](SvgDocument& d, const SvgStyle& s) { WriteRect(d, 1, 2, 3, 4, s); },
         "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"", "</rect>"},
        {[](SvgDocument& d, const SvgStyle& s) { WritePolyline(d, {1, 3}, {2, 4}, s); },
         "<polyline points=\"1,2 3,4 \"", "</polyline>"},
    };
    // Each case writes plain, then titled, then a text element into one document, so the expected
    // text shows the line break after the plain element and none after the titled element's end
    // tag.
    for (const auto& c : cases) {
        SvgDocument doc;
        c.write(doc, plain);
        c.write(doc, titled);
        WriteText(doc, 0, 0, 1, "", "x");
        // The element after a titled one follows on the same line.
        EXPECT_EQ(doc.text(), c.start + " fill=\"none\"/>\n" + c.start + closed + c.endTag +
                                  "<text x=\"0\" y=\"0\" font-size=\"1\">x</text>\n");
    }
}

TEST(SvgDocumentTest, PolylinePointsUseThePairsBothListsHave)
{
    const SvgStyle none = Style("", 1, "", -1, "");
    struct Case {
        std::vector<float> x, y;
        std::string points;
    };
    // Pairs go only as far as the shorter list and the extra values are dropped; empty lists give
    // an empty points value, and every pair is followed by a space.
    const Case cases[] = {
        {{1.5f}, {2}, "1.5,2 "},
        {{1, 2}, {3, 4, 5}, "1,3 2,4 "},
        {{1, 2, 3}, {4}, "1,4 "},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        SvgDocument doc;
        WritePolyline(doc, c.x, c.y, none);
        EXPECT_EQ(doc.text(), "<polyline points=\"" + c.points + "\" fill=\"none\"/>\n");
    }
}

TEST(SvgDocumentTest, NumbersKeepSixSignificantDigits)
{
    // %g style: 1234567 becomes 1.23457e+06, 1e-7 becomes 1e-07, and 0.1f prints as 0.1 even
    // though the float is not exactly 0.1.
    const std::pair<float, std::string> cases[] = {
        {1.0f, "1"}, {34.14782f, "34.1478"}, {0.5f, "0.5"}, {-2.25f, "-2.25"},
        {1234567.0f, "1.23457e+06"}, {1e-7f, "1e-07"}, {0.1f, "0.1"},
    };
    for (const auto& [value, text] : cases) {
        SvgDocument doc;
        WriteText(doc, value, 0, 1, "", "");
        EXPECT_EQ(doc.text(), "<text x=\"" + text + "\" y=\"0\" font-size=\"1\"></text>\n") << text;
    }
}

// The lines BeginSvg always writes before the optional size part.
const char* const kHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
    "<!-- SVG graphic -->\n"
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'\n";

TEST(SvgDocumentTest, SizeLineOnlyWhenBothSizesAreSet)
{
    // A zero in either size leaves out width, height, preserveAspectRatio and viewBox. The largest
    // uint64 value below is printed in full, with no grouping and no overflow.
    const std::pair<std::uint64_t, std::uint64_t> unsized[] = {{0, 0}, {0, 5}, {5, 0}};
    for (const auto& [w, h] : unsized) {
        SvgDocument doc;
        BeginSvg(doc, w, h);
        EXPECT_EQ(doc.text(), std::string(kHead) + " version=\"1.1\">\n");
    }
    SvgDocument doc;
    BeginSvg(doc, 18446744073709551615ull, 7);
    EXPECT_EQ(doc.text(), std::string(kHead) +
                              "width=\"18446744073709551615px\" height=\"7px\" preserveAspectRatio=\"xMinYMin meet\""
                              " viewBox=\"0 0 18446744073709551615 7\" version=\"1.1\">\n");
}

// A locale writing 1234.5 as "1.234,5".
struct DecimalComma : std::numpunct<char> {
    // With grouping "\3", 1234.5 would be printed as "1.234,5" if the writer used the global
    // locale.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(SvgDocumentTest, IgnoresTheGlobalLocale)
{
    // The global locale is set only around the writes and is put back before the checks, so later
    // tests never run under it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    SvgDocument doc;
    BeginSvg(doc, 1200, 3400);
    WriteCircle(doc, 1234.5f, 0.25f, 1000, Style("red", 1.5f, "", 0.75f, ""));
    const std::string attributes = StyleAttributes(Style("red", 1.5f, "", 0.75f, ""));
    std::locale::global(previous);

    // Every number keeps '.' and no thousands separator.
    EXPECT_EQ(doc.text(), std::string(kHead) +
                              "width=\"1200px\" height=\"3400px\" preserveAspectRatio=\"xMinYMin meet\""
                              " viewBox=\"0 0 1200 3400\" version=\"1.1\">\n"
                              "<circle cx=\"1234.5\" cy=\"0.25\" r=\"1000\" stroke=\"red\" stroke-width=\"1.5\""
                              " fill=\"none\" opacity=\"0.75\"/>\n");
    EXPECT_EQ(attributes, " stroke=\"red\" stroke-width=\"1.5\" fill=\"none\" opacity=\"0.75\"");
}

// Counting entries shows whether a save left temporary files behind.
size_t EntryCount(const std::filesystem::path& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST(SaveSvgTest, WritesCrLfAndClosingTagAndReplacesTheFile)
{
    TempDir dir;
    const std::string file = dir.file("a.svg");
    // The 5000-byte old file is longer than the new one, so any leftover tail from writing in
    // place would show.
    testing_support::WriteFileBytes(file, std::string(5000, 'o'));
    SvgDocument doc;
    doc << "<a>\n\n" << "<b/>\r\n";
    // The pre-filled text shows that a successful save does not touch error.
    std::string error = "unchanged";
    ASSERT_TRUE(SaveSvg(doc, file, &error));
    EXPECT_EQ(error, "unchanged");
    // Like a text-mode write: every '\n' becomes CR LF, including one already preceded by CR.
    EXPECT_EQ(ReadFileBytes(file), "<a>\r\n\r\n<b/>\r\r\n</svg>");
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(SaveSvgTest, FailureLeavesNoFileBehindAndKeepsTheOldOne)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "taken.svg");
    struct Case {
        std::string file;
        std::string reason;
    };
    // A missing parent folder and a folder at the target name; the reason text is checked as
    // written.
    const Case cases[] = {
        {dir.file("missing/a.svg"), "No such file or directory"},
        {dir.file("taken.svg"), "Is a directory"},
    };
    for (const auto& c : cases) {
        SvgDocument doc;
        doc << "<x/>";
        std::string error;
        EXPECT_FALSE(SaveSvg(doc, c.file, &error));
        EXPECT_EQ(error, c.reason);
        // The error pointer is optional, and the call fails without it too.
        EXPECT_FALSE(SaveSvg(doc, c.file));
    }
    // The blocking folder survives and no new entry appears.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.svg"));
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

}  // namespace
