// The view's photo page: one photo of the project with the GCP marks of that photo, zoom with
// the wheel, panning with the middle button, the cursor position for the status bar and, in
// the GCP tool, marking (click) and deleting (Shift + click) observations.
//
// The host (the view) owns the tool mode, the status bar and the project tree; it reaches
// them through PhotoHost. The page works on the project's GCP map directly.
#pragma once

#include "view/photo/ImageViewport.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class CProjectData;
class QPainter;

struct PhotoHost {
    std::function<int()> toolMode;                        // 1 = GCP add/delete
    std::function<void(const std::string&)> setStatusText;  // status-bar pane 0
    std::function<void()> refreshProjectTree;
    std::function<std::uint32_t()> backgroundColor;       // COLORREF of the empty page
};

class CPhotoView : public QWidget {
    Q_OBJECT
public:
    explicit CPhotoView(QWidget* parent = nullptr);

    // Null while there is no document: ShowPhoto then does nothing.
    void SetProject(CProjectData* project) { project_ = project; }
    void SetHost(PhotoHost host) { host_ = std::move(host); }

    // n >= 0 shows photo n; -1 (or a photo not in the list) keeps the last image in memory.
    // With Alt held the view follows the GCP centred before.
    void ShowPhoto(int n);
    void ShowPhoto(int n, bool altHeld);
    int GetPhotoIndex() const { return photoIndex_; }
    bool HasImage() const { return !image_.isNull(); }
    // Fits the current photo into the page (does not repaint).
    void FitPhoto();
    // Centres on GCP number's observation in this photo when there is one; repaints.
    void CenterOnGcp(int number);
    // Back to the state of a new view: no photo, scale 1, origin (0, 0), no panning.
    void ResetView();

    // The GCP kept centred under Alt, or -1.
    int FindGcpAtViewCenter() const;
    // Client rectangle covered by the current image.
    QRect GetPhotoScreenRect() const;
    void DrawPhoto(QPainter& painter) const;
    void DrawGcpCrosses(QPainter& painter) const;
    // Tool mode 1: Shift removes the observation within 20 photo pixels, else the GCP number
    // dialog assigns the point. The project tree is refreshed either way.
    void PickGcpObservation(Qt::KeyboardModifiers modifiers, QPoint point);
    void PanPhoto(QPoint q);

    const ImageViewport& Viewport() const { return viewport_; }
    ImageViewport& Viewport() { return viewport_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize ClientSize();
    // Where the photo lies in the client area, to a fraction of a pixel.
    QRectF PhotoArea() const;
    bool IsPhotoMode() const { return photoIndex_ >= 0; }
    std::string PhotoPath(int n) const;
    void SetStatus(const std::string& text) const;

    CProjectData* project_ = nullptr;
    PhotoHost host_;
    ImageViewport viewport_;
    QImage image_;
    int photoIndex_ = -1;
    int altGcp_ = -1;
    bool panning_ = false;
    bool fitPending_ = false;  // a fit was asked before the page had a size
    bool unreadableNamed_ = false;  // the status bar names a photo that could not be read
    QPoint panStart_;
    CPoint2D savedOrigin_;
};
