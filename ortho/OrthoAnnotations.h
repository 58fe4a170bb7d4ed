// The distance dimensions and area polygons drawn over the orthophoto: the coordinate
// transforms between image pixels and plane coordinates, the editing state and its rules,
// and the drawing in image pixels. CImageCtrl (ImageCtrl.h) puts these on screen; the
// dialog's save draws them onto the saved copy.
#pragma once

#include "ortho/OrthoModel.h"
#include "project/Feature2D.h"

#include <QPoint>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QImage;
class QPainter;

// Image pixel of a plane point, for an image of cols x rows pixels showing `extent` (its edges
// the image's outer edges): the pixel whose ground footprint holds the point, as OrthoPixelMap
// places the overlays.
QPoint AnnotationWorldToImage(const OrthoExtent& extent, int cols, int rows, double x, double y);
// Plane point (id 0) of an image pixel: the pixel's centre.
CPoint2D AnnotationImageToWorld(const OrthoExtent& extent, int cols, int rows, int ix, int iy);
// Pixel height of the annotation labels on an image at metresPerPixel: 1600 times the metres
// a pixel, at most a twentieth of the image's shorter side (at least 1). 0: the default size.
int AnnotationLabelHeight(double metresPerPixel, int imageWidth, int imageHeight);
// Area of the closed polygon, square metres, either orientation.
double PolygonArea(const std::vector<CPoint2D>& vertices);

class COrthoAnnotations {
public:
    virtual ~COrthoAnnotations() = default;

    // Asks for an annotation's label (initially the proposal); false when cancelled.
    std::function<bool(std::string& text)> askLabel;

    // Choosing the current mode again turns editing off; the vertices drawn so far are
    // dropped and the list of the new mode is shown.
    void SetEditMode(int mode);
    // A vertex at plane point p: the third dimension vertex asks for the label and ends the
    // dimension; in area mode the polygon grows. Nothing in mode 0.
    void AddVertex(const CPoint2D& p);
    // Ends the area being drawn when it has three vertices or more.
    void CloseAreaPolygon();
    // The annotation being edited and the shown lists, onto an image of the rendered size.
    void DrawAnnotations(QImage& image) const;
    // The same through a painter whose coordinates are the pixels of an image of imageSize: a
    // strip of it (translated), or the screen (through the view's scale). Widths and text are
    // in image pixels and scale with the painter; the areas' hatch too.
    void DrawAnnotations(QPainter& painter, QSize imageSize) const;
    // Rows top .. top + strip's height of image with the annotations drawn over them: a strip of
    // the saved image, made without a copy of the whole.
    void DrawAnnotatedRows(const QImage& image, int top, QImage& strip) const;

    const OrthoExtent* extent = nullptr;
    int editMode = 0;  // 0 none, 1 dimension, 2 area
    Feature2D current;
    std::vector<Feature2D> dimensions;
    std::vector<Feature2D> areas;
    int showDimensions = 0;
    int showAreas = 0;

protected:
    // The edit mode changed by the menu: the owner updates its check boxes.
    virtual void OnEditModeChanged() {}

private:
    void DrawDimension(QPainter& p, const Feature2D& f, QSize image) const;
    void DrawArea(QPainter& p, const Feature2D& f, bool markers, QSize image) const;
};
