// The transform between the view's client area and the photo shown in it: fit, zoom about a
// point, pan and centring. Plain arithmetic, no widgets.
//
// Three coordinate systems meet here: photo pixels (y down, as the GCP observations are
// stored), viewport photo coordinates (the same with y up: y' = H - y) and client pixels
// (integers, y down). The screen and photo sizes are taken only by Fit; a resized window or
// a photo of another size keeps the values of the last fit in every transform.
//
// Viewport photo coordinates and client coordinates run continuously over the pixels' areas:
// the photo spans 0 to W and 0 to H, client pixel i spans i to i + 1. Photo pixel coordinates
// put a pixel's centre at its integer coordinates, as the reconstruction does: a mark and the
// pixel it names are half a pixel from their viewport corner.
#pragma once

#include "project/Point2D.h"

struct ClientPoint {
    int x = 0;
    int y = 0;
};

class ImageViewport {
public:
    int screenWidth = 0;
    int screenHeight = 0;
    CPoint2D origin;  // viewport photo coordinates at the client area's bottom-left corner
    double scale = 0.0;  // client pixels per photo pixel
    double photoWidth = 0.0;
    double photoHeight = 0.0;

    // Viewport photo coordinates to a client point (truncated toward zero).
    ClientPoint ToScreen(double x, double y) const;
    // The same without rounding: where the photo is drawn.
    CPoint2D ToScreenExact(double x, double y) const;
    // A client point to viewport photo coordinates.
    CPoint2D ToImage(ClientPoint p) const;
    // Photo pixels <-> viewport photo coordinates (its own inverse).
    CPoint2D FlipY(double x, double y) const { return CPoint2D(x, photoHeight - y); }
    CPoint2D FlipY(const CPoint2D& p) const { return FlipY(p.x, p.y); }
    // The client pixel that shows a point given in photo pixels.
    ClientPoint PixelToScreen(double x, double y) const;
    // The photo pixel coordinates shown at the middle of a client pixel: a click in the middle
    // of a displayed photo pixel gives that pixel's integer coordinates at any zoom.
    CPoint2D PixelAt(ClientPoint p) const;

    // Takes the client size and centres the photo with 2.5 % free on each side of its limiting
    // dimension. Nothing changes while either size is not positive (a photo that could not be
    // read has no size, and a zero scale would break every later transform).
    void Fit(int w, int h);
    // Scales by f keeping the photo point under p where it is; a result that is not positive
    // is refused.
    void ZoomAt(double f, ClientPoint p);
    // Whether a wheel turn by delta may zoom further: in up to 50 view widths of displayed
    // photo, out down to half a view width.
    bool CanZoom(int delta) const;
    // Puts a point given in photo pixels at the centre of the client area.
    void CenterOn(const CPoint2D& p);

    // Zoom factor of a wheel turn; delta is taken as a signed 16-bit value (120 per notch).
    static double WheelFactor(int delta);
};
