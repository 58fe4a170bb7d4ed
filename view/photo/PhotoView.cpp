#include "view/photo/PhotoView.h"

#include "frame/panes/MakeColorRef.h"
#include "platform/AvailableMemory.h"
#include "project/ProjectData.h"
#include "view/photo/AddGCPDialog.h"
#include "view/photo/PhotoSizeLimit.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QWheelEvent>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {
// The wheel's cursor is taken this many pixels right of and below its client position.
constexpr int kWheelCursorShift = 4;
// Shift + click removes an observation strictly closer than this, in photo pixels.
constexpr int kPickRadius = 20;

ClientPoint ToClient(QPoint p) { return {p.x(), p.y()}; }
}  // namespace

CPhotoView::CPhotoView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PhotoView");
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is painted by DrawPhoto (borders included): no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPhotoView::ResetView()
{
    photoIndex_ = -1;
    image_ = QImage();
    viewport_.scale = 1.0;
    viewport_.origin = CPoint2D();
    panning_ = false;
    fitPending_ = false;
}

std::string CPhotoView::PhotoPath(int n) const
{
    const auto& images = project_->images;
    return n >= 0 && n < static_cast<int>(images.size()) ? images[static_cast<std::size_t>(n)] : std::string();
}

void CPhotoView::SetStatus(const std::string& text) const
{
    if (host_.setStatusText)
        host_.setStatusText(text);
}

void CPhotoView::ShowPhoto(int n)
{
    ShowPhoto(n, (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0);
}

void CPhotoView::ShowPhoto(int n, bool altHeld)
{
    if (!project_)
        return;
    int centred = -1;
    if (altHeld) {
        int b = FindGcpAtViewCenter();
        if (b == -1) {
            centred = altGcp_;
        } else {
            altGcp_ = b;
            centred = b;
        }
    }
    std::string path = PhotoPath(n);
    photoIndex_ = n < 0 ? -1 : n;
    if (path.empty())
        return;  // 3D mode, or a photo not in the list: the last image stays in memory

    // The previous photo goes first, so that two are never held at once.
    const bool first = image_.isNull();
    image_ = QImage();
    // The size the header gives is judged before any pixel is decoded. The photo is kept at full
    // size: GCPs are marked on its pixels.
    QImageReader reader(QString::fromStdString(path));
    std::string refusal;
    const QSize claimed = reader.size();
    if (claimed.isValid()) {
        // The decoded image, and a converted copy unless it is decoded in the shown format.
        const QImage::Format decoded = reader.imageFormat();
        const bool shownFormat = decoded == QImage::Format_RGB32 || decoded == QImage::Format_ARGB32_Premultiplied;
        refusal = PhotoSizeRefusal(std::uint64_t(claimed.width()), std::uint64_t(claimed.height()),
                                   shownFormat ? 4 : 8, platform::AvailableMemoryBytes());
    }
    QImage loaded;
    if (refusal.empty())
        loaded = reader.read();
    if (loaded.isNull()) {
        // The previous photo is not shown under this photo's GCP marks: it would invite wrong marks.
        SetStatus("写真を読み込めません: " + path + (refusal.empty() ? "" : " (" + refusal + ")"));
        unreadableNamed_ = true;
        update();
        return;
    }
    image_ = loaded.hasAlphaChannel() ? std::move(loaded).convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                      : std::move(loaded).convertToFormat(QImage::Format_RGB32);
    // The status bar no longer names a photo that could not be read under one that shows.
    if (unreadableNamed_)
        SetStatus("");
    unreadableNamed_ = false;
    if (first)
        FitPhoto();
    CenterOnGcp(centred);
}

QSize CPhotoView::ClientSize()
{
    // A page of a stacked widget gets its geometry only once it is the current page and the
    // layout has run; the fit needs the size it is about to have.
    if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()))
        if (geometry() != stack->contentsRect())
            setGeometry(stack->contentsRect());
    return size();
}

void CPhotoView::FitPhoto()
{
    if (image_.isNull())
        return;
    viewport_.photoWidth = image_.width();
    viewport_.photoHeight = image_.height();
    QSize s = ClientSize();
    // Before the window is first laid out there is no size to fit into: fit on the first resize.
    fitPending_ = s.width() <= 0 || s.height() <= 0;
    viewport_.Fit(s.width(), s.height());
}

void CPhotoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fitPending_ && width() > 0 && height() > 0)
        FitPhoto();
}

void CPhotoView::CenterOnGcp(int number)
{
    if (number >= 0 && project_) {
        auto gcp = project_->gcps.find(number);
        if (gcp != project_->gcps.end()) {
            auto obs = gcp->second.observations.find(photoIndex_);
            if (obs != gcp->second.observations.end())
                viewport_.CenterOn(obs->second);
        }
    }
    update();
}

int CPhotoView::FindGcpAtViewCenter() const
{
    if (!project_)
        return -1;
    const ImageViewport& v = viewport_;
    CPoint2D p = v.PixelAt({v.screenWidth / 2, v.screenHeight / 2});
    int k = project_->FindNearestObservation(photoIndex_, p, v.screenHeight);
    if (k == -1)
        return -1;
    const CPoint2D& obs = project_->gcps.at(k).observations.at(photoIndex_);
    ClientPoint s = v.PixelToScreen(obs.x, obs.y);
    bool inside = s.x >= 0 && s.x <= v.screenWidth && s.y >= 0 && s.y <= v.screenHeight;
    return inside ? k : -1;
}

QRectF CPhotoView::PhotoArea() const
{
    CPoint2D tl = viewport_.ToScreenExact(0, image_.height());
    CPoint2D br = viewport_.ToScreenExact(image_.width(), 0);
    return QRectF(QPointF(tl.x, tl.y), QPointF(br.x, br.y));
}

QRect CPhotoView::GetPhotoScreenRect() const
{
    // The client pixels whose centres the photo covers: those it paints.
    QRectF area = PhotoArea();
    QPoint tl(qRound(area.left()), qRound(area.top()));
    QPoint br(qRound(area.right()), qRound(area.bottom()));
    return QRect(tl.x(), tl.y(), br.x() - tl.x(), br.y() - tl.y());
}

void CPhotoView::DrawPhoto(QPainter& painter) const
{
    QRect r = GetPhotoScreenRect();
    QRect client = rect();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Drawn where the viewport puts it to a fraction of a client pixel, so that what is seen
    // under the cursor is what a click marks. Qt snaps an image drawn at its own size to whole
    // pixels: a millionth of a pixel more keeps it in place.
    QRectF area = PhotoArea();
    if (area.size() == QSizeF(image_.size()))
        area.setSize(area.size() + QSizeF(1e-6, 1e-6));
    painter.drawImage(area, image_);
    painter.restore();
    // The borders around the photo; rectangles given by their edges, right and bottom
    // exclusive, and an empty one draws nothing.
    auto fill = [&painter](int left, int top, int right, int bottom) {
        if (right > left && bottom > top)
            painter.fillRect(QRect(left, top, right - left, bottom - top), Qt::black);
    };
    int clientRight = client.x() + client.width();
    int clientBottom = client.y() + client.height();
    int rRight = r.x() + r.width();
    int rBottom = r.y() + r.height();
    fill(0, 0, r.x(), clientBottom);
    fill(rRight, 0, clientRight, clientBottom);
    fill(r.x(), 0, rRight, r.y());
    fill(r.x(), rBottom, rRight, clientBottom);
}

void CPhotoView::DrawGcpCrosses(QPainter& painter) const
{
    if (!project_)
        return;
    painter.save();
    painter.setPen(QPen(QColor(255, 0, 0), 3, Qt::SolidLine));
    painter.setBackgroundMode(Qt::TransparentMode);
    const int ascent = painter.fontMetrics().ascent();
    for (const auto& [number, gcp] : project_->gcps) {
        auto obs = gcp.observations.find(photoIndex_);
        if (obs == gcp.observations.end())
            continue;
        ClientPoint s = viewport_.PixelToScreen(obs->second.x, obs->second.y);
        painter.drawLine(s.x - 5, s.y - 5, s.x + 5, s.y + 5);
        painter.drawLine(s.x + 5, s.y - 5, s.x - 5, s.y + 5);
        // Text placed by its top-left corner.
        painter.drawText(s.x + 10, s.y - 10 + ascent, QString::number(number));
    }
    painter.restore();
}

void CPhotoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (image_.isNull()) {
        std::uint32_t c = host_.backgroundColor ? host_.backgroundColor() : 0;
        painter.fillRect(rect(), ColorFromRef(c));
        return;
    }
    DrawPhoto(painter);
    DrawGcpCrosses(painter);
}

void CPhotoView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!IsPhotoMode())
        return;
    QPoint p = event->position().toPoint() + QPoint(kWheelCursorShift, kWheelCursorShift);
    int delta = static_cast<std::int16_t>(event->angleDelta().y());
    double f = ImageViewport::WheelFactor(delta);
    if (viewport_.CanZoom(delta)) {
        viewport_.ZoomAt(f, ToClient(p));
        update();
    }
}

void CPhotoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        // Qt keeps the mouse grabbed for this widget until the button is released.
        panning_ = true;
        panStart_ = event->pos();
        savedOrigin_ = viewport_.origin;
    } else if (event->button() == Qt::LeftButton && host_.toolMode && host_.toolMode() == 1) {
        PickGcpObservation(event->modifiers(), event->pos());
    }
    QWidget::mousePressEvent(event);
}

void CPhotoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton)
        panning_ = false;
    QWidget::mouseReleaseEvent(event);
}

void CPhotoView::mouseMoveEvent(QMouseEvent* event)
{
    CPoint2D p = viewport_.PixelAt(ToClient(event->pos()));
    char text[96];
    std::snprintf(text, sizeof text, "(X , Y) = (%8.3lf , %8.3lf)", p.x, p.y);
    SetStatus(text);
    unreadableNamed_ = false;
    if (panning_)
        PanPhoto(event->pos());
    else
        QWidget::mouseMoveEvent(event);
}

void CPhotoView::PanPhoto(QPoint q)
{
    CPoint2D d = viewport_.ToImage(ToClient(panStart_)) - viewport_.ToImage(ToClient(q));
    viewport_.origin.x = savedOrigin_.x + d.x;
    viewport_.origin.y = savedOrigin_.y + d.y;
    update();
}

void CPhotoView::PickGcpObservation(Qt::KeyboardModifiers modifiers, QPoint point)
{
    if (!project_)
        return;
    // Only a photo of the list that is on screen takes marks: an observation of a photo
    // outside the list would be dropped at the next purge.
    bool onPhoto = !image_.isNull() && photoIndex_ >= 0 &&
                   photoIndex_ < static_cast<int>(project_->images.size());
    if (onPhoto) {
        CPoint2D p = viewport_.PixelAt(ToClient(point));
        if (modifiers & Qt::ShiftModifier) {
            int k = project_->FindNearestObservation(photoIndex_, p, kPickRadius);
            if (k >= 0)
                project_->RemoveObservation(photoIndex_, k);
        } else {
            CAddGCPDialog dlg;
            if (dlg.DoModal() == QDialog::Accepted)
                project_->SetObservation(photoIndex_, dlg.GetPointNumber(), p);
        }
    }
    if (host_.refreshProjectTree)
        host_.refreshProjectTree();
    update();
}
