#include "view/QueltView.h"

#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "view/DlgEnviromentSettings.h"

#include <QKeyEvent>
#include "platform/Services.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QColor FromColorRef(std::uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
}  // namespace

CQueltView::CQueltView(QWidget* parent) : QWidget(parent)
{
    setObjectName("QueltView");
    pages_ = new QStackedWidget(this);
    scenePage_ = new QWidget(pages_);
    scenePage_->setAutoFillBackground(true);
    photoPage_ = new QWidget(pages_);
    pages_->addWidget(scenePage_);
    pages_->addWidget(photoPage_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    ResetView();
    ResizeRenderWindow();

    OnCommand(cmd::ShowPointCoordinates, [this] { OnShowPointCoordinates(); });
    OnUpdate(cmd::ShowPointCoordinates, [this](CmdUI& ui) { ui.checked = toolMode_ == 2; });
    OnCommand(cmd::ShowDistance, [this] { OnShowDistance(); });
    OnUpdate(cmd::ShowDistance, [this](CmdUI& ui) { ui.checked = toolMode_ == 3; });
    OnCommand(cmd::ShowGcp3D, [this] { OnShowGcp3D(); });
    OnUpdate(cmd::ShowGcp3D, [this](CmdUI& ui) { ui.checked = showGcp3D_ != 0; });
    OnCommand(cmd::ShowCameras, [this] { OnShowCameras(); });
    OnUpdate(cmd::ShowCameras, [this](CmdUI& ui) { ui.checked = showCameras_; });
    OnCommand(cmd::DeletePoints, [this] { OnDeletePoints(); });
    OnUpdate(cmd::DeletePoints, [this](CmdUI& ui) { ui.checked = toolMode_ == 8; });
    OnCommand(cmd::Settings, [this] { OnSettings(); });
    OnCommand(cmd::CreateSection, [this] { OnCreateSection(); });
    OnUpdate(cmd::CreateSection, [this](CmdUI& ui) { ui.checked = toolMode_ == 7; });
    OnCommand(cmd::CreateCrossSections, [this] { OnCreateCrossSections(); });
    OnUpdate(cmd::CreateCrossSections, [this](CmdUI& ui) { ui.checked = toolMode_ == 10; });
    OnCommand(cmd::SaveOrthoTiff, [this] { OnSaveOrthoTiff(); });
    OnCommand(cmd::ResetImageView, [this] { OnResetImageView(); });
}

int& CrossSectionFlag()
{
    static int flag = 0;
    return flag;
}

void CQueltView::SetToolMode(int n)
{
    if (n == toolMode_) {
        toolMode_ = 0;
        if (frame_)
            frame_->On3DCloudMode();
    } else {
        toolMode_ = n;
        CrossSectionFlag() = n == 10 ? 1 : 0;
    }
}

void CQueltView::OnShowPointCoordinates() { SetToolMode(2); }
void CQueltView::OnShowDistance() { SetToolMode(3); }
void CQueltView::OnShowGcp3D() { showGcp3D_ = showGcp3D_ ? 0 : 1; }
void CQueltView::OnShowCameras() { showCameras_ = !showCameras_; }
void CQueltView::OnDeletePoints() { SetToolMode(8); }
void CQueltView::OnCreateSection() { SetToolMode(7); }
void CQueltView::OnCreateCrossSections() { SetToolMode(10); }

void CQueltView::OpenSectionDialog()
{
    if (toolMode_ != 7 && toolMode_ != 10)
        return;
    Say("断面図ダイアログはまだ使えません");
}

void CQueltView::OnSaveOrthoTiff() { Say("オルソtiff保存はまだ使えません"); }

void CQueltView::OnResetImageView() { update(); }

void CQueltView::OnSettings()
{
    CDlgEnviromentSettings dlg(this);
    dlg.SetValues(backColor_, showAxes_);
    if (dlg.exec() != QDialog::Accepted)
        return;
    ApplyBackgroundColor(dlg.GetColor());
    showAxes_ = dlg.GetShowAxes();
}

void CQueltView::ApplyBackgroundColor(std::uint32_t colorRef)
{
    backColor_ = colorRef;
    ResizeRenderWindow();
}

void CQueltView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (toolMode_ == 7 || toolMode_ == 10))
        OpenSectionDialog();
    else if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
        CenterOnGcp(event->key() - Qt::Key_0);
    QWidget::keyPressEvent(event);
}

void CQueltView::Say(const char* text)
{
    if (frame_)
        frame_->SetStatusText(text);
}

CQueltView::~CQueltView()
{
    platform::Profile().WriteInt("Settings", "3DViewBackColor", static_cast<int>(backColor_));
}

void CQueltView::ResetView()
{
    photoIndex_ = -1;
    backColor_ = static_cast<std::uint32_t>(platform::Profile().GetInt("Settings", "3DViewBackColor", 0));
}

void CQueltView::ResizeRenderWindow()
{
    QPalette pal = scenePage_->palette();
    pal.setColor(QPalette::Window, FromColorRef(backColor_));
    scenePage_->setPalette(pal);
    pages_->setCurrentWidget(IsPhotoMode() ? photoPage_ : scenePage_);
}

void CQueltView::ShowPhoto(int n)
{
    photoIndex_ = n < 0 ? -1 : n;
    ResizeRenderWindow();
}

void CQueltView::CenterOnGcp(int) {}

// The cloud operations reach the 3D scene and the cloud formats; until those are bound the
// commands only say so.
namespace {
void NotYet(CMainFrame* frame);
}

void CQueltView::LoadPlyCloud(const std::string&) {}
void CQueltView::ImportTextCloud(const std::vector<std::string>&, bool) { NotYet(frame_); }
void CQueltView::ImportLasCloud(const std::string&) { NotYet(frame_); }
void CQueltView::LoadTextureMesh(const std::string&) { NotYet(frame_); }
void CQueltView::ExportTextCloud(const std::string&) { NotYet(frame_); }
void CQueltView::SaveCloud(const std::string&) { NotYet(frame_); }
void CQueltView::ExportLasCloud(const std::string&) { NotYet(frame_); }
void CQueltView::SaveCloudByExtension(const std::string&) {}
void CQueltView::SaveCameraParameters(const std::string&) {}
void CQueltView::LoadCameraParameters(const std::string&) {}

namespace {
void NotYet(CMainFrame* frame)
{
    if (frame)
        frame->SetStatusText("点群の読み書きはまだ使えません");
}
}  // namespace
