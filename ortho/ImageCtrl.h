// The orthophoto dialog's image area: shows the rendered image fitted into the widget, zoomed
// by the wheel and panned with the middle button, and lets the user draw distance dimensions
// and area polygons in plane coordinates (the editing rules and drawing: COrthoAnnotations).
#pragma once

#include "ortho/OrthoAnnotations.h"
#include "ortho/OrthoImageLevels.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTransform>
#include <QWidget>

class CImageCtrl : public QWidget, public COrthoAnnotations {
    Q_OBJECT
public:
    explicit CImageCtrl(QWidget* parent = nullptr);

    // The rendered image, owned by the dialog; shown until the next call. Null shows nothing and
    // lets the dialog release the image. Makes the image's reduced levels (progress sees them);
    // false, with what was shown before still shown, when progress was cancelled.
    bool SetImage(const QImage* image, platform::IProgress* progress = nullptr);
    // The same with the levels made already.
    void SetImage(const QImage* image, OrthoImageLevels levels);
    // The memory the control holds for the image's zoomed-out views.
    std::uint64_t LevelBytes() const { return levels_.Bytes(); }
    void SetExtent(const OrthoExtent* e) { extent = e; }

    // The image area the dialog opens with.
    QSize sizeHint() const override { return QSize(600, 600); }

    // Where paintEvent draws the image, in client pixels.
    QRect ImageRect() const;
    // Image pixels to client pixels, as the image is drawn.
    QTransform ImageToClient() const;
    QPoint ScreenToImage(const QPoint& client) const;
    CPoint2D ScreenToWorld(const QPoint& client) const;

    // Context menu commands.
    void OnAddDimension() { SetEditMode(1); }
    void OnAddArea() { SetEditMode(2); }
    void OnClearDimensions();
    void OnClearAreas();

    const QImage* sourceImage = nullptr;
    double fitScale = 1.0;
    double zoom = 1.0;
    int panning = 0;
    QPoint panStart;
    QPoint panDelta;
    QPoint centrePixel;
    // Said in the empty image area while no image is shown (empty: nothing); a new image clears it.
    QString emptyText;

signals:
    // The edit mode changed by the menu; the show flags may have been turned on.
    void checkStateChanged();

protected:
    void OnEditModeChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UpdateFitScale();

    OrthoImageLevels levels_;
};
