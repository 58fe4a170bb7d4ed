#include "ortho/ImageCtrl.h"

#include "ortho/SetTextDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

CImageCtrl::CImageCtrl(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 200);
    setFocusPolicy(Qt::ClickFocus);
    askLabel = [this](std::string& text) {
        SetTextDlg dlg(this);
        dlg.SetText(text);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        text = dlg.GetText();
        return true;
    };
}

bool CImageCtrl::SetImage(const QImage* image, platform::IProgress* progress)
{
    // Shown only with its levels: a paint while they are made (the progress keeps the window
    // painted) would reduce the whole image in view.
    OrthoImageLevels levels;
    if (image && !levels.Build(*image, progress))
        return false;
    SetImage(image, std::move(levels));
    return true;
}

void CImageCtrl::SetImage(const QImage* image, OrthoImageLevels levels)
{
    levels_ = std::move(levels);
    sourceImage = nullptr;
    if (!image || image->isNull()) {
        levels_.Clear();
        update();
        return;
    }
    emptyText.clear();
    sourceImage = image;
    centrePixel = QPoint(image->width() / 2, image->height() / 2);
    UpdateFitScale();
    update();
}

void CImageCtrl::UpdateFitScale()
{
    if (sourceImage)
        fitScale = std::min(double(width()) / sourceImage->width(), double(height()) / sourceImage->height());
}

void CImageCtrl::resizeEvent(QResizeEvent* event)
{
    // The dialog renders before it is first laid out: fit again once the size is known.
    UpdateFitScale();
    QWidget::resizeEvent(event);
}

QRect CImageCtrl::ImageRect() const
{
    if (!sourceImage)
        return QRect();
    const double s = fitScale * zoom;
    const int cx = width() / 2, cy = height() / 2;
    return QRect(cx - TruncPixel(centrePixel.x() * s + panDelta.x()), cy - TruncPixel(centrePixel.y() * s + panDelta.y()),
                 TruncPixel(sourceImage->width() * s), TruncPixel(sourceImage->height() * s));
}

QTransform CImageCtrl::ImageToClient() const
{
    const QRect r = ImageRect();
    if (r.width() <= 0 || r.height() <= 0)
        return QTransform();
    return QTransform(double(r.width()) / sourceImage->width(), 0, 0, double(r.height()) / sourceImage->height(),
                      r.x(), r.y());
}

QPoint CImageCtrl::ScreenToImage(const QPoint& client) const
{
    const QRect r = ImageRect();
    if (r.width() <= 0 || r.height() <= 0)
        return QPoint(0, 0);
    // The image pixel shown under the middle of the screen pixel, as paintEvent stretches it.
    return QPoint(FloorPixel((client.x() + 0.5 - r.x()) * sourceImage->width() / r.width()),
                  FloorPixel((client.y() + 0.5 - r.y()) * sourceImage->height() / r.height()));
}

CPoint2D CImageCtrl::ScreenToWorld(const QPoint& client) const
{
    if (!sourceImage || !extent)
        return CPoint2D();
    const QPoint i = ScreenToImage(client);
    return AnnotationImageToWorld(*extent, sourceImage->width(), sourceImage->height(), i.x(), i.y());
}

void CImageCtrl::OnClearDimensions()
{
    dimensions.clear();
    update();
}

void CImageCtrl::OnClearAreas()
{
    areas.clear();
    update();
}

void CImageCtrl::OnEditModeChanged()
{
    emit checkStateChanged();
    update();
}

void CImageCtrl::paintEvent(QPaintEvent* event)
{
    if (!sourceImage) {
        if (!emptyText.isEmpty()) {
            QPainter p(this);
            p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, emptyText);
        }
        return;
    }
    QPainter p(this);
    p.fillRect(event->rect(), QColor(220, 220, 220));
    const QRect shown = ImageRect().intersected(event->rect());
    if (shown.isEmpty())
        return;
    // Only the part in view is scaled, and the annotations are drawn over it through the same
    // mapping, in image pixels: they look as they are saved, without a copy of the image.
    const QTransform toClient = ImageToClient();
    levels_.Draw(p, *sourceImage, toClient, shown);
    p.setClipRect(shown);
    p.setTransform(toClient);
    // Scaled down, edges are blended as the saved image's pixels would be; at its size or larger
    // they are whole pixels, as saved.
    const bool reduced = toClient.m11() < 1 || toClient.m22() < 1;
    p.setRenderHint(QPainter::Antialiasing, reduced);
    p.setRenderHint(QPainter::SmoothPixmapTransform, reduced);
    DrawAnnotations(p, sourceImage->size());
}

void CImageCtrl::wheelEvent(QWheelEvent* event)
{
    if (!panning) {
        // Bounded below, so that a fast turn never makes the zoom zero or negative.
        const double factor = std::max(0.1, 1 + event->angleDelta().y() * 0.001);
        // From a 64th of the fitted view to 64 screen pixels an image pixel: beyond there is
        // nothing more to see, and the drawing's coordinates would outgrow the painter's.
        const double most = fitScale > 0 ? std::max(1.0, 64 / fitScale) : 1.0;
        zoom = std::clamp(zoom * factor, 1.0 / 64, most);
        update();
    }
    QWidget::wheelEvent(event);
}

void CImageCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        panning = 1;
        panStart = event->pos();
        panDelta = QPoint(0, 0);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (sourceImage && extent)
            AddVertex(ScreenToWorld(event->pos()));
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CImageCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (panning) {
        panDelta = panStart - event->pos();
        update();
    }
}

void CImageCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::MiddleButton || !panning) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    panning = 0;
    const double s = fitScale * zoom;
    centrePixel = QPoint(TruncPixel(centrePixel.x() + panDelta.x() / s),
                         TruncPixel(centrePixel.y() + panDelta.y() / s));
    panDelta = QPoint(0, 0);
    update();
}

void CImageCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* addDimension = menu.addAction(QString::fromUtf8("寸法 追加"));
    QAction* addArea = menu.addAction(QString::fromUtf8("面積 追加"));
    menu.addSeparator();
    QAction* clearDimensions = menu.addAction(QString::fromUtf8("寸法クリア"));
    QAction* clearAreas = menu.addAction(QString::fromUtf8("面積クリア"));
    addDimension->setCheckable(true);
    addDimension->setChecked(editMode == 1);
    addArea->setCheckable(true);
    addArea->setChecked(editMode == 2);
    clearDimensions->setEnabled(!dimensions.empty());
    clearAreas->setEnabled(!areas.empty());
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == addDimension)
        OnAddDimension();
    else if (chosen == addArea)
        OnAddArea();
    else if (chosen == clearDimensions)
        OnClearDimensions();
    else if (chosen == clearAreas)
        OnClearAreas();
}
