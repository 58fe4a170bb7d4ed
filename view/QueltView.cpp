/*
 * Hosts the 3D scene and the photo view in one stacked widget and routes the application's
 * commands to them. The tool mode set by the command handlers decides what a pick in the scene
 * does: picks go through ApplyPick into the document's line sets. Those sets are kept in the same
 * local frame as the cloud by shifting them whenever the offset moves or the scene re-centres
 * after a deletion. Loaded clouds and meshes become cloud_ and offset_ and are then handed to the
 * scene; a cloud read from a PLY also keeps its source and, after deletions, the source row of
 * each remaining point, so a later save can copy those rows. The section and orthophoto dialogs
 * get the cloud, the offset and callbacks that look the line sets up at each use.
 */
#include "view/QueltView.h"

#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "frame/panes/MakeColorRef.h"
#include "ortho/SaveOrthoTiff.h"
#include "platform/Services.h"
#include "project/ProgressDialog.h"
#include "project/TextHelpers.h"
#include "section/DlgSectionView.h"
#include "section/SectionValues.h"
#include "view/CloudLoad.h"
#include "view/DlgEnviromentSettings.h"
#include "view/PickTools.h"
#include "view/cloudio/CloudExport.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/CloudOps.h"
#include "view/cloudio/DlgTextFormatSetting.h"
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/MeshTexture.h"
#include "view/cloudio/ObjMesh.h"
#include "view/cloudio/PickedPoints.h"
#include "view/cloudio/PlyCloudReader.h"
#include "view/cloudio/PlySourceRows.h"
#include "view/cloudio/TextCloudImport.h"
#include "view/photo/PhotoView.h"
#include "view/scene/Scene.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

namespace {
CQueltView::SceneFactory& Factory()
{
    // A function-local static, made on first use; SetSceneFactory replaces it for every view
    // constructed afterwards, and by default it calls scene::CreatePclScene.
    static CQueltView::SceneFactory factory = [](QWidget* parent) { return scene::CreatePclScene(parent); };
    return factory;
}
}  // namespace

void CQueltView::SetSceneFactory(SceneFactory factory) { Factory() = std::move(factory); }

CQueltView::CQueltView(QWidget* parent) : QWidget(parent)
{
    setObjectName("QueltView");
    pages_ = new QStackedWidget(this);
    scenePage_ = new QWidget(pages_);
    scenePage_->setAutoFillBackground(true);
    photo_ = new CPhotoView(pages_);
    photoPage_ = photo_;
    // The photo view calls back through these closures at each use, so it always reads the current
    // tool mode, frame, document and background colour.
    PhotoHost host;
    host.toolMode = [this] { return toolMode_; };
    host.setStatusText = [this](const std::string& text) {
        if (frame_)
            frame_->SetStatusText(text);
    };
    host.refreshProjectTree = [this] {
        // Marks belong to the project: closing asks to save them.
        if (doc_)
            doc_->SetModifiedFlag();
        if (frame_)
            frame_->RefreshFileView(doc_);
    };
    host.backgroundColor = [this] { return backColor_; };
    photo_->SetHost(std::move(host));
    // The scene widget sits inside the scene page; the event filter lets Enter and digit keys
    // typed while it has focus reach this view, and picks and deletions come back through the two
    // handlers.
    scene_ = Factory()(scenePage_);
    auto* sceneLayout = new QVBoxLayout(scenePage_);
    sceneLayout->setContentsMargins(0, 0, 0, 0);
    sceneLayout->addWidget(scene_->Widget());
    scene_->Widget()->installEventFilter(this);
    scene_->SetPickHandler([this](const scene::PickEvent& e) { OnViewMouse(e); });
    scene_->SetDeletionHandler(
        [this](const scene::Vec3d& shift, const std::vector<char>& removed) { OnPointsDeleted(shift, removed); });
    pages_->addWidget(scenePage_);
    pages_->addWidget(photoPage_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // ResetView reads the saved background colour, so it must run before the scene is given that
    // colour.
    ResetView();
    scene_->SetBackgroundColor(backColor_);
    scene_->DrawCoordinateAxes(showAxes_ != 0);
    ResizeRenderWindow();

    // Each OnUpdate shows a tool as checked only while toolMode_ holds its number: 2 points, 3
    // distances, 8 deletion, 7 section, 10 cross sections.
    OnCommand(cmd::ResetCamera, [this] { OnResetCamera(); });
    OnCommand(cmd::SaveViewImage, [this] { OnSaveViewImage(); });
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
    OnCommand(cmd::FilePrint, [this] { OnFilePrint(); });
    OnCommand(cmd::SavePointsCsv, [this] { OnSavePointsCsv(); });
    OnCommand(cmd::CopyPointsToClipboard, [this] { OnCopyPointsToClipboard(); });
}

// The same int as MultiSectionFlag, so a write through either name is seen through the other.
int& CrossSectionFlag() { return MultiSectionFlag(); }

void CQueltView::SetToolMode(int n)
{
    // Choosing the mode that is already on turns it off: all shapes go, the GCP markers are drawn
    // again when they are switched on, and the frame is told of the plain cloud mode.
    if (n == toolMode_) {
        toolMode_ = 0;
        scene_->RemoveAllShapes();
        DrawGcpMarkers3D();
        if (frame_)
            frame_->On3DCloudMode();
    } else {
        toolMode_ = n;
        // Mode 10 sets the flag and any other new mode clears it; turning a mode off leaves the
        // flag as it was, and the orthophoto save then picks multisec or sec by it.
        CrossSectionFlag() = n == 10 ? 1 : 0;
        scene_->RemoveAllShapes();
    }
    // The rectangle deletion belongs to the deletion mode alone.
    scene_->SetDeletionMode(toolMode_ == 8);
    // Every change of mode drops the section dialog, whose callbacks are bound to the set name of
    // the mode it opened in; the next Enter builds it anew for the current set.
    sectionDlg_.reset();
}

namespace {
// SetToolMode may just have turned the tool off, so the set is drawn only when the mode is still
// on; the scene is rendered in either case.
void DrawSetWhenOn(CQueltView& view, CQueltDoc* doc, int mode, const char* set)
{
    if (view.GetToolMode() == mode && doc)
        view.Scene().DrawLineSets(doc->LineSets(), set);
    view.Scene().Render();
}
}  // namespace

void CQueltView::OnShowPointCoordinates()
{
    SetToolMode(2);
    DrawSetWhenOn(*this, doc_, 2, "points");
}

void CQueltView::OnShowDistance()
{
    SetToolMode(3);
    DrawSetWhenOn(*this, doc_, 3, "arrows");
}

void CQueltView::OnCreateSection()
{
    SetToolMode(7);
    // The highlight is removed only when this call turned the section tool off.
    if (toolMode_ != 7)
        scene_->RemoveHighlight();
    DrawSetWhenOn(*this, doc_, 7, "sec");
}

void CQueltView::OnCreateCrossSections()
{
    SetToolMode(10);
    if (toolMode_ != 10)
        scene_->RemoveHighlight();
    DrawSetWhenOn(*this, doc_, 10, "multisec");
}

void CQueltView::OnDeletePoints()
{
    SetToolMode(8);
    scene_->Widget()->setFocus();
}

void CQueltView::OnShowGcp3D()
{
    // Kept as 0 or 1, because DrawGcpMarkers3D draws the markers only for 1.
    showGcp3D_ = showGcp3D_ ? 0 : 1;
    RefreshOverlays();
}

void CQueltView::OnShowCameras()
{
    showCameras_ = !showCameras_;
    RefreshOverlays();
}

// Rebuilds every overlay: all shapes are removed, then cameras, axes and GCP markers are drawn
// again by their current switches before one render.
void CQueltView::RefreshOverlays()
{
    scene_->RemoveAllShapes();
    if (showCameras_ && doc_)
        scene_->DrawCameraPoses(doc_->GetProject());
    scene_->DrawCoordinateAxes(showAxes_ != 0);
    DrawGcpMarkers3D();
    if (frame_)
        frame_->On3DCloudMode();
    scene_->Render();
}

void CQueltView::DrawGcpMarkers3D()
{
    if (showGcp3D_ == 1 && doc_)
        scene_->DrawGcpMarkers(doc_->GetProject());
}

void CQueltView::OnViewMouse(const scene::PickEvent& e)
{
    if (!doc_)
        return;
    bool left = e.button == scene::PickEvent::Left;
    // Only these four modes edit line sets; a pick in any other mode is ignored.
    bool pickingTool = toolMode_ == 2 || toolMode_ == 3 || toolMode_ == 7 || toolMode_ == 10;
    if (!pickingTool)
        return;
    LineSetMap& sets = doc_->LineSets();
    // Before a left pick the shapes are rebuilt from the sets, so the drawing matches the sets
    // even when the pick changes nothing.
    if (left) {
        scene_->RemoveAllShapes();
        scene_->DrawLineSets(sets, "");
    }
    // A negative index means the click met no cloud point; the section tools then ignore a left
    // click.
    PickOutcome outcome = ApplyPick(sets, toolMode_, left, e.index >= 0, e.local);
    if (!outcome.redraw.empty()) {
        // Picks are saved with the project: closing now asks first.
        doc_->SetModifiedFlag();
        scene_->RemoveAllShapes();
        scene_->DrawLineSets(sets, outcome.redraw);
    }
    // The near points are shown again around the current sec polyline with the remembered
    // tolerance; with no current polyline an empty one is passed.
    if (outcome.highlight) {
        const Polyline3* line = GetLineSet(sets, "sec").GetCurrentLine();
        scene_->HighlightNearLine(line ? *line : Polyline3(), RememberedSectionValues().tolerance);
    }
    scene_->Render();
}

void CQueltView::OnPointsDeleted(const scene::Vec3d& shift, const std::vector<char>& removed)
{
    if (plySource_) {
        // The source rows follow the points, in the scene's order.
        if (!sourceRows_) {
            // Every row so far: as many as the points left and those just removed.
            const auto gone = std::count_if(removed.begin(), removed.end(), [](char r) { return r != 0; });
            // Example: 10 points left after 2 were removed gives before = 12, so rows 0 to 11 are
            // listed.
            const std::size_t before = (scene_->Cloud() ? scene_->Cloud()->size() : 0) + static_cast<std::size_t>(gone);
            // Made on the first deletion only; SetLoadedCloud and ClearCloud reset it, so each new
            // cloud starts listing afresh.
            sourceRows_.emplace();
            for (std::size_t i = 0; i < before; ++i)
                sourceRows_->push_back(static_cast<std::uint32_t>(i));
        }
        std::vector<std::uint32_t>& rows = *sourceRows_;
        // Compacts the rows in place, keeping each row whose flag is zero and any row beyond the
        // end of removed. Example: rows {0,1,2,3} with removed {0,1,0,1} leave {0,2}.
        std::size_t out = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (i >= removed.size() || !removed[i])
                rows[out++] = rows[i];
        rows.resize(out);
    }
    // The scene re-centred the remaining points: the picks move with them.
    cloud_ = scene_->Cloud();
    // The offset takes the same shift as the line sets below, so the picks stay in the cloud's new
    // local frame.
    offset_ += cloudio::Offset(shift[0], shift[1], shift[2]);
    if (doc_) {
        scene::ShiftLineSets(doc_->LineSets(), shift);
        // The edited cloud is written on the next save: closing asks first.
        doc_->SetModifiedFlag();
    }
}

void CQueltView::OnResetCamera()
{
    scene_->ResetCamera();
    ShowPhoto(-1);
}

void CQueltView::OnSaveViewImage()
{
    std::string path;
    if (!platform::Dialogs().SaveFile("3Dビューを画像ファイル保存", "PNG Files (*.png);;All Files (*.*) (*)", "",
                                      path))
        return;
    // A name with no dot gets .png; only the file name is checked, so a dot in a folder name does
    // not count.
    if (FileNameFromPath(path).find('.') == std::string::npos)
        path += ".png";
    if (scene_->SaveScreenshot(path))
        platform::Message("画像ファイルに保存しました\n" + path);
    else
        platform::Message("画像ファイルの保存に失敗しました\n" + path);
}

void CQueltView::OpenSectionDialog()
{
    if ((toolMode_ != 7 && toolMode_ != 10) || !doc_)
        return;
    const std::string name = toolMode_ == 10 ? "multisec" : "sec";
    CProjectData& project = doc_->GetProject();
    // The tool configuration is read again on every open, whether the dialog is built anew or
    // reused.
    project.ReadToolConfig();
    // An existing dialog is brought forward and its list and section are recomputed. SetToolMode
    // drops the dialog on a mode change, so a reused one still serves this mode's set.
    if (sectionDlg_) {
        sectionDlg_->show();
        sectionDlg_->raise();
        sectionDlg_->FillSectionList();
        sectionDlg_->RecomputeSection();
        return;
    }
    sectionDlg_ = std::make_unique<CDlgSectionView>(this);
    CQueltDoc* doc = doc_;
    // Looked up at each use: a stored pointer into the set would go stale as the set changes.
    // A shown mesh is cut through its vertices; otherwise the cloud.
    const cloudio::CloudPtr meshPoints = scene_->MeshPoints();
    sectionDlg_->SetSectionLine(
        meshPoints ? meshPoints : GetCloud(),
        [doc, name]() -> const Polyline3* { return GetLineSet(doc->LineSets(), name).GetCurrentLine(); }, GetOffset(),
        scene_->CloudRevision());
    // The dialog's flag follows the tool in use: 1 for cross sections, 0 for a single section.
    CDlgSectionView::SetMultiSectionFlag(toolMode_ == 10 ? 1 : 0);
    // Asked at each export: the project may be saved or the configuration changed meanwhile.
    sectionDlg_->SetPathsSource([doc]() {
        CProjectData& current = doc->GetProject();
        current.ReadToolConfig();
        return current.paths;
    });
    // A highlight asked for by the dialog goes through the scene and is rendered at once.
    sectionDlg_->SetHighlight([this](const Polyline3& line, double tolerance) {
        scene_->HighlightNearLine(line, tolerance);
        scene_->Render();
    });
    sectionDlg_->Create();
}

void CQueltView::OnSaveOrthoTiff()
{
    if (!doc_)
        return;
    CQueltDoc* doc = doc_;
    // The flag was last set by SetToolMode, so the sets follow the last tool chosen: multisec
    // after cross sections, sec otherwise.
    const int multi = CrossSectionFlag();
    C3DLines& lines = GetLineSet(doc->LineSets(), multi ? "multisec" : "sec");
    OrthoDocument source;
    source.project = &doc->GetProject();
    source.dimensions = &doc->Dimensions();
    source.areas = &doc->Areas();
    // Other sets are looked up by name when the dialog asks for them; GetLineSet makes a missing
    // one.
    source.lineSet = [doc](const std::string& name) -> C3DLines& { return GetLineSet(doc->LineSets(), name); };
    CSaveOrthoTiff dlg;
    dlg.SetSectionLines(&lines, multi);
    dlg.SetSource(GetCloud(), GetOffset(), source);
    dlg.exec();
}

void CQueltView::OnResetImageView()
{
    FitPhoto();
    photo_->update();
}

void CQueltView::OnFilePrint()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter(&printer);
    // Only the photo page is rendered, even while the scene page is the one shown.
    photoPage_->render(&painter);
}

void CQueltView::OnSettings()
{
    CDlgEnviromentSettings dlg(this);
    dlg.SetValues(backColor_, showAxes_);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Reached only when the dialog was accepted; cancelling leaves both the colour and the axes as
    // they were.
    ApplyBackgroundColor(dlg.GetColor());
    showAxes_ = dlg.GetShowAxes();
    scene_->DrawCoordinateAxes(showAxes_ != 0);
    scene_->Render();
}

void CQueltView::ApplyBackgroundColor(std::uint32_t colorRef)
{
    backColor_ = colorRef;
    scene_->SetBackgroundColor(colorRef);
    // Applies the new colour to the scene page's palette and renders the scene when it is shown.
    ResizeRenderWindow();
}

void CQueltView::keyPressEvent(QKeyEvent* event)
{
    // Enter opens the section dialog only in modes 7 and 10; digit keys 0 to 9 centre the photo on
    // the GCP of that number, whatever the modifiers.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (toolMode_ == 7 || toolMode_ == 10))
        OpenSectionDialog();
    else if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
        CenterOnGcp(event->key() - Qt::Key_0);
    // Every key goes on to QWidget, including those handled above.
    QWidget::keyPressEvent(event);
}

bool CQueltView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scene_->Widget() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // From the scene widget, digits centre on a GCP only when no modifier is held.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (toolMode_ == 7 || toolMode_ == 10))
            OpenSectionDialog();
        else if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9 && key->modifiers() == Qt::NoModifier)
            CenterOnGcp(key->key() - Qt::Key_0);
    }
    // The base result is returned unchanged, so the scene widget still gets the key itself.
    return QWidget::eventFilter(watched, event);
}

CQueltView::~CQueltView()
{
    // ResetView reads this value back when the next view starts.
    platform::Profile().WriteInt("Settings", "3DViewBackColor", static_cast<int>(backColor_));
}

void CQueltView::ResetView()
{
    // The dialog holds the line sets that the reset empties: it closes with them.
    sectionDlg_.reset();
    photoIndex_ = -1;
    photo_->ResetView();
    // GCP markers and cameras start hidden and the marker scale neutral for each new project.
    showGcp3D_ = 0;
    showCameras_ = false;
    markerScale_ = 1.0;
    ClearCloud();
    // A new project: no picks, and no frame for them until a cloud or the project file.
    offset_ = cloudio::Offset::Zero();
    offsetKnown_ = false;
    // With no saved value the colour is 0.
    backColor_ = static_cast<std::uint32_t>(platform::Profile().GetInt("Settings", "3DViewBackColor", 0));
}

void CQueltView::ResizeRenderWindow()
{
    // Paints the scene page's background in backColor_, so it matches the scene's colour.
    QPalette pal = scenePage_->palette();
    pal.setColor(QPalette::Window, ColorFromRef(backColor_));
    scenePage_->setPalette(pal);
    // The photo page is shown while a photo index is set, the scene page otherwise; only the scene
    // page is rendered here.
    pages_->setCurrentWidget(IsPhotoMode() ? photoPage_ : scenePage_);
    if (!IsPhotoMode())
        scene_->Render();
}

void CQueltView::SetDocument(CQueltDoc* doc)
{
    doc_ = doc;
    photo_->SetProject(doc ? &doc->GetProject() : nullptr);
}

void CQueltView::ShowPhoto(int n)
{
    if (!doc_)
        return;
    // Any negative n is stored as -1, which IsPhotoMode reads as 3D mode.
    photoIndex_ = n < 0 ? -1 : n;
    ResizeRenderWindow();  // the photo page is current first, so a fit sees its size
    photo_->ShowPhoto(n);
}

void CQueltView::FitPhoto()
{
    // A project opened from the command line is loaded before the window is laid out.
    if (!isVisible()) {
        // showEvent performs the pending fit once the window is shown.
        fitPending_ = true;
        return;
    }
    photo_->FitPhoto();
}

void CQueltView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The fit runs once, after QWidget has handled the show.
    if (fitPending_) {
        fitPending_ = false;
        photo_->FitPhoto();
    }
}

void CQueltView::CenterOnGcp(int number) { photo_->CenterOnGcp(number); }

bool CQueltView::HasCloud() const { return cloud_ && !cloud_->empty(); }
const cloudio::CloudPtr& CQueltView::GetCloud() const { return cloud_; }
const cloudio::Offset& CQueltView::GetOffset() const { return offset_; }

bool CQueltView::SetLoadedCloud(cloudio::LoadedCloud&& loaded)
{
    // A failed or empty load keeps the cloud that is shown.
    if (!loaded.cloud || loaded.cloud->empty())
        return false;
    cloud_ = std::move(loaded.cloud);
    // Once an offset is known, MoveOffset shifts the picks to the new offset; the first cloud just
    // sets it.
    MoveOffset(loaded.offset);
    plySource_ = std::move(loaded.plySource);
    // A new cloud has no deletions yet, so the row list starts unset.
    sourceRows_.reset();
    ShowCloudInScene();
    return true;
}

void CQueltView::ClearCloud()
{
    cloud_.reset();
    plySource_.reset();
    sourceRows_.reset();
    // The scene holds the same cloud: both let go, so its memory is freed, deletions cannot
    // bring it back and a camera reset frames what comes next rather than the old cloud.
    scene_->RemoveAllClouds();
    scene_->ShowCloud(nullptr, {0.0, 0.0, 0.0});
}

void CQueltView::MoveOffset(const cloudio::Offset& offset)
{
    if (offsetKnown_ && doc_ && offset != offset_) {
        // Example: offset_ (100,200,0) and a new offset (110,200,0) give the shift (10,0,0),
        // passed to ShiftLineSets for every set.
        const cloudio::Offset shift = offset - offset_;
        scene::ShiftLineSets(doc_->LineSets(), {shift.x(), shift.y(), shift.z()});
    }
    offset_ = offset;
    offsetKnown_ = true;
}

void CQueltView::SetLineSetsFrame(const cloudio::Offset& offset)
{
    // Once a loaded cloud has fixed the frame, the project's offset is ignored.
    if (HasCloud())
        return;
    offset_ = offset;
    offsetKnown_ = true;
}

void CQueltView::ShowCalculationResult(const std::string& path, const cloudio::Offset& frameOrigin)
{
    ClearCloud();
    LoadPlyCloud(path, frameOrigin);
    // LoadPlyCloud returns without rendering when the path is empty or the file cannot be opened;
    // this render shows the emptied scene.
    if (!HasCloud())
        scene_->Render();
}

void CQueltView::ShowCloudInScene()
{
    // Any earlier cloud leaves the scene first; the scene gets the local points together with the
    // offset.
    scene_->RemoveAllClouds();
    scene_->ShowCloud(cloud_, {offset_.x(), offset_.y(), offset_.z()});
    scene_->PlaceCameraAboveCloud();
    // The marker scale is read after the camera is placed above the new cloud.
    markerScale_ = scene_->MarkerScale();
}

void CQueltView::LoadPlyCloud(const std::string& path, const cloudio::Offset& frameOrigin)
{
    if (path.empty())
        return;
    std::ifstream probe(path, std::ios::binary);
    if (!probe)
        return;  // a missing dense cloud is not reported
    QApplication::setOverrideCursor(Qt::WaitCursor);
    scene_->RemoveAllShapes();
    cloudio::LoadedCloud loaded;
    cloudio::PlyLoad result = cloudio::PlyLoad::Failed;
    // The read runs under RunCloudLoad with a progress object; result stays Failed unless
    // ReadPlyCloud sets it.
    RunCloudLoad([&](cloudio::LoadProgress& progress) { result = cloudio::ReadPlyCloud(path, loaded, &progress); },
                 this);
    if (result == cloudio::PlyLoad::Loaded) {
        // The file's offset is moved into the user's frame; the frame is kept only when the cloud
        // was accepted, for the frame check when saving.
        loaded.offset += frameOrigin;
        if (SetLoadedCloud(std::move(loaded)))
            plySourceFrame_ = frameOrigin;
    } else if (result == cloudio::PlyLoad::Cancelled) {
        // The user called the load off: nothing is shown, whatever was before.
        ClearCloud();
    } else {
        platform::Message(cloudio::msg::kLoadFailed);
    }
    // Whatever the result, the extrinsics are read again and the GCP markers and axes are drawn
    // again.
    if (doc_)
        doc_->GetProject().ReadExtrinsicsJson();
    DrawGcpMarkers3D();
    scene_->DrawCoordinateAxes(showAxes_ != 0);
    QApplication::restoreOverrideCursor();
    ResizeRenderWindow();
}

void CQueltView::ImportTextCloud(const std::vector<std::string>& paths, bool askFormat)
{
    if (paths.empty())
        return;
    cloudio::TextImportSettings settings;
    // When askFormat is false, the default settings are used without asking.
    if (askFormat && !AskTextImportFormat(paths.front(), settings, this))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each progress request opens a new progress dialog over the window and hands its ownership to
    // the caller.
    auto progress = [this](const std::string&) -> std::unique_ptr<platform::IProgress> {
        auto dlg = std::make_unique<CProgressDialog>(window());
        dlg->show();
        return dlg;
    };
    if (auto loaded = cloudio::ImportTextCloud(paths, settings, progress))
        SetLoadedCloud(std::move(*loaded));
    QApplication::restoreOverrideCursor();
    ResizeRenderWindow();
}

void CQueltView::ImportLasCloud(const std::string& path)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (auto loaded = cloudio::ImportLasCloud(path))
        SetLoadedCloud(std::move(*loaded));
    QApplication::restoreOverrideCursor();
    ResizeRenderWindow();
}

void CQueltView::LoadTextureMesh(const std::string& path, const cloudio::Offset& frameOrigin)
{
    // The mesh lies where a cloud of the same place lies: in the loaded cloud's frame, or
    // centred as a cloud would be when there is none.
    std::optional<std::array<double, 3>> origin;
    if (HasCloud()) {
        // Example: offset_ (1000,2000,0) with frameOrigin (1000,0,0) gives origin (0,2000,0), the
        // cloud's offset in the mesh file's frame.
        const cloudio::Offset o = offset_ - frameOrigin;
        origin = std::array<double, 3>{o.x(), o.y(), o.z()};
    }
    // The file is read and checked whole, its textures decoded and its actors built on worker
    // threads; the scene changes only once all of it is ready.
    cloudio::TexturedMesh mesh;
    std::string error;
    cloudio::Offset meshOffset;
    scene::PreparedMeshPtr ready;
    cloudio::LoadProgress reading, decoding, building;
    // The driver makes room for each texture while the images decode.
    const scene::TextureRoomPtr room = scene_->MakeTextureRoom();
    // Each image size is passed to the room as it decodes; with no room nothing is reserved.
    const cloudio::TextureSized sized = [&room](int width, int height) {
        if (room)
            room->Reserve(width, height);
    };
    // The three callbacks are the work, the combined fraction of the three progress objects, and a
    // cancel that sets all three flags.
    RunLoad(
        [&] {
            if (!cloudio::ReadTexturedObjWithImages(path, mesh, error, &reading, &decoding, origin, sized))
                return;
            // The mesh's own origin moved into the user's frame; it is used only when no cloud
            // gave the frame.
            meshOffset = cloudio::Offset(mesh.origin[0], mesh.origin[1], mesh.origin[2]) + frameOrigin;
            ready = scene_->PrepareTextureMesh(std::move(mesh), error, &building, room);
        },
        [&] { return cloudio::TexturedObjFraction(reading, decoding, &building); },
        [&] {
            reading.cancel = true;
            decoding.cancel = true;
            building.cancel = true;
        },
        this, "メッシュの読み込み");
    if (!ready) {
        if (!error.empty())  // empty when the user cancelled
            platform::Message(error);
        return;
    }
    scene_->ShowTextureMesh(std::move(ready));
    // Only without a cloud does the mesh set the offset; ShowCloud is called again so the scene
    // takes the new offset, even when cloud_ is null.
    if (!origin) {
        // The mesh brings the offset, as a cloud would; the scene places overlays by it.
        MoveOffset(meshOffset);
        scene_->ShowCloud(cloud_, {offset_.x(), offset_.y(), offset_.z()});
    }
    ResizeRenderWindow();
}

void CQueltView::ExportTextCloud(const std::string& path)
{
    cloudio::TextExportFormat format;
    if (!AskTextExportFormat(true, format, this))
        return;
    cloudio::ExportTextCloud(cloud_.get(), offset_, path, format);
}

void CQueltView::SaveCloud(const std::string& path) { cloudio::SaveCloud(cloud_.get(), offset_, path); }

void CQueltView::ExportLasCloud(const std::string& path) { cloudio::ExportLasCloud(cloud_.get(), offset_, path); }

CQueltView::SaveOutcome CQueltView::SaveCloudByExtension(const std::string& path, const cloudio::Offset& frameOrigin)
{
    if (!cloud_)
        return SaveOutcome::Saved;  // nothing loaded: the file stays as it is
    // The extension must be exactly .ply or .PLY; mixed case falls through to the plain save.
    const bool ply = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".ply") == 0 ||
                                          path.compare(path.size() - 4, 4, ".PLY") == 0);
    // The source's rows are in the frame the file was read in.
    if (plySource_ && ply && frameOrigin == plySourceFrame_) {
        cloudio::PlySourceCopy copy =
            cloudio::WritePlySourceRows(*plySource_, sourceRows_ ? &*sourceRows_ : nullptr, path);
        // The rows were copied. When the write replaced the source file itself, the new file
        // becomes the source and its rows are exactly the points, so the row list is dropped.
        if (copy.written) {
            if (copy.written->path == plySource_->path) {  // the source itself was rewritten
                plySource_ = std::move(copy.written);
                sourceRows_.reset();
            }
            return SaveOutcome::Saved;
        }
        // A failure that was not caused by a changed source ends the save as Failed, without
        // writing the cloud another way.
        if (!copy.sourceChanged)
            return SaveOutcome::Failed;
        // The file changed since it was read: its rows are no longer these points.
        if (platform::Message(path + "\n" + cloudio::msg::kRowsNotKept, platform::MsgButtons::YesNo) !=
            platform::Answer::Yes)
            return SaveOutcome::KeptByUser;
    }
    // The plain save writes the cloud with its offset moved into the target frame, offset_ minus
    // frameOrigin.
    if (cloudio::SaveCloudByExtension(cloud_.get(), offset_ - frameOrigin, path) != cloudio::SaveResult::Saved)
        return SaveOutcome::Failed;
    if (plySource_ && cloudio::AbsolutePath(path) == plySource_->path) {
        // The source is gone: later saves write the cloud as it is, without asking again.
        plySource_.reset();
        sourceRows_.reset();
    }
    return SaveOutcome::Saved;
}

void CQueltView::SaveCameraParameters(const std::string& path) { scene_->SaveCameraParameters(path); }
void CQueltView::LoadCameraParameters(const std::string& path) { scene_->LoadCameraParameters(path); }

namespace {
cloudio::PickedPointList PickedPoints(CQueltDoc* doc)
{
    cloudio::PickedPointList points;
    if (!doc)
        return points;
    auto it = doc->LineSets().find("points");
    if (it == doc->LineSets().end())
        return points;
    // The points of the current polyline only: a project may bring older polylines into the set.
    const Polyline3* line = it->second.GetCurrentLine();
    if (!line)
        return points;
    for (const LinePoint3& p : *line) {
        // Only the coordinates are copied from each pick.
        pcl::PointXYZRGB q;
        q.x = p.x;
        q.y = p.y;
        q.z = p.z;
        points.push_back(q);
    }
    return points;
}
}  // namespace

void CQueltView::OnSavePointsCsv()
{
    cloudio::PickedPointList points = PickedPoints(doc_);
    // An empty list is passed as null; the callback asks for the export format and hands back only
    // its survey flag, or false when the user cancels.
    cloudio::SavePointsCsv(points.empty() ? nullptr : &points, offset_, [this](bool& survey) {
        cloudio::TextExportFormat format;
        if (!AskTextExportFormat(false, format, this))
            return false;
        survey = format.survey;
        return true;
    });
}

void CQueltView::OnCopyPointsToClipboard()
{
    cloudio::PickedPointList points = PickedPoints(doc_);
    cloudio::CopyPointsToClipboard(points.empty() ? nullptr : &points, offset_);
}
