#include "ortho/ImageCtrl.h"

#include "ortho/SetTextDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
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

void CImageCtrl::SetImage(const QImage* image)
{
    if (!image || image->isNull())
        return;
    workImage_ = QImage(image->size(), image->format());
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

void CImageCtrl::paintEvent(QPaintEvent*)
{
    if (!sourceImage)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(220, 220, 220));
    workImage_ = sourceImage->copy();
    DrawAnnotations(workImage_);
    const QRect target = ImageRect();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, workImage_);
}

void CImageCtrl::wheelEvent(QWheelEvent* event)
{
    if (!panning) {
        // Bounded below, so that a fast turn never makes the zoom zero or negative.
        const double factor = std::max(0.1, 1 + event->angleDelta().y() * 0.001);
        zoom *= factor;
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
