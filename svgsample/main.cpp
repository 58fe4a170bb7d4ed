// Writes three example SVG files into the current folder.
#include "SvgWriter.h"

#include <cmath>
#include <iostream>
#include <locale>
#include <string>
#include <vector>

namespace {

bool Save(SvgDocument& doc, const std::string& fileName)
{
    std::string error;
    if (SaveSvg(doc, fileName, &error))
        return true;
    std::cerr << "error: cannot write " << fileName << ": " << error << '\n';
    return false;
}

// The returned style keeps the defaults for everything else: no fill, so fill="none", no title,
// and no opacity attribute.
SvgStyle Stroke(const char* colour, float width)
{
    SvgStyle style;
    style.stroke = colour;
    style.strokeWidth = width;
    return style;
}

// Sixteen chords of a circle, written point list first, without the polyline writer.
bool FirstExample()
{
    SvgDocument doc;
    BeginSvg(doc, 0, 0);
    const SvgStyle style = Stroke("blue", 1);
    // The loop runs for a = 0, 0.4, …, 6.0, which is 16 steps. Each chord joins the point at a to
    // the point 0.785 rad further on, on a circle of radius 20 centred at (20, 20).
    for (double a = 0; a < 6.28; a += 0.4) {
        const double b = a + 0.785;
        const float x1 = static_cast<float>(std::cos(a) * 20 + 20);
        const float y1 = static_cast<float>(std::sin(a) * 20 + 20);
        const float x2 = static_cast<float>(std::cos(b) * 20 + 20);
        const float y2 = static_cast<float>(std::sin(b) * 20 + 20);
        doc << "<polyline points=\"" << x1 << ',' << y1 << ',' << x2 << ',' << y2 << '"'
            << StyleAttributes(style) << "/>\n";
    }
    return Save(doc, "FirstExample.svg");
}

bool SecondExample()
{
    SvgDocument doc;
    BeginSvg(doc, 20, 20);
    SvgStyle circle = Stroke("red", 1);
    circle.fill = "blue";
    circle.title = "Hello";
    // The circle has a title, so it ends with "</circle>"; the rectangle's untitled style ends
    // with "/>".
    WriteCircle(doc, 10, 10, 4, circle);
    WriteRect(doc, 4, 4, 12, 12, Stroke("black", 1));
    WriteText(doc, 8, 11, 6, "green", "H");
    return Save(doc, "SecondExample.svg");
}

// A cardioid-like curve of 120 points.
bool ThirdExample()
{
    std::vector<float> x(120), y(120);
    for (int k = 0; k < 120; ++k) {
        const double t = (2.0 * k * 3.141592653589793) / 120;
        // The y term is subtracted from 40 because SVG y grows downward. For k = 0, t = 0 gives x
        // = 60 and y = 40 − (2 − 1)·20 = 20.
        x[k] = static_cast<float>((2 * std::sin(t) - std::sin(2 * t)) * 20 + 60);
        y[k] = static_cast<float>(40 - (2 * std::cos(t) - std::cos(2 * t)) * 20);
    }
    SvgDocument doc;
    BeginSvg(doc, 120, 120);
    WritePolyline(doc, x, y, Stroke("blue", 2));
    return Save(doc, "ThirdExample.svg");
}

}  // namespace

int main()
{
    // The files use '.' as decimal point whatever the user's locale.
    std::locale::global(std::locale::classic());
    bool ok = FirstExample();
    // Each example is called before "&& ok", so a failed one does not stop the later ones, and
    // main returns 1 if any failed.
    ok = SecondExample() && ok;
    ok = ThirdExample() && ok;
    return ok ? 0 : 1;
}
