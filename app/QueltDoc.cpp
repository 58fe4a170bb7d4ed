#include "app/QueltDoc.h"

#include "app/QueltApp.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "frame/OutputWnd.h"
#include "platform/AtomicFile.h"
#include "platform/Services.h"
#include "project/DlgBeforRunMessage.h"
#include "project/FileUtil.h"
#include "project/PathHelpers.h"
#include "project/SetWorkspaceDialog.h"
#include "project/TextHelpers.h"
#include "view/QueltView.h"
#include "view/scene/Scene.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
std::string LastChars(const std::string& s, std::size_t n)
{
    return s.size() >= n ? s.substr(s.size() - n) : s;
}
bool OneOf(const std::string& s, std::initializer_list<const char*> options)
{
    for (const char* o : options)
        if (s == o)
            return true;
    return false;
}
}  // namespace

CQueltDoc::CQueltDoc()
{
    project_.SetDocument(this);
    OnCommand(cmd::FileNew, [this] { OnFileNew(); });
    OnCommand(cmd::FileOpen, [this] { OnFileOpen(); });
    OnCommand(cmd::FileSave, [this] { DoFileSave(); });
    OnCommand(cmd::FileSaveAs, [this] { DoSaveAs(); });
    OnCommand(cmd::SelectPhotos, [this] { OnSelectPhotos(); });
    OnCommand(cmd::StartCalculation, [this] { OnStartCalculation(); });
    OnCommand(cmd::OpenPointCloud, [this] { OnOpenPointCloud(); });
    OnCommand(cmd::OpenMesh, [this] { OnOpenMesh(); });
    OnCommand(cmd::SavePointCloud, [this] { OnSavePointCloud(); });
    OnCommand(cmd::AddPhoto, [this] { OnAddPhoto(); });
    OnCommand(cmd::RemovePhoto, [this] { OnRemovePhoto(); });
}
CQueltDoc::~CQueltDoc() = default;

bool CQueltDoc::OnNewDocument()
{
    ResetDocument();
    pathName_.clear();
    SetTitle("無題");
    SetModifiedFlag(false);
    return true;
}

int CQueltDoc::OnOpenDocument(const std::string& path)
{
    std::error_code ec;
    std::ifstream probe(path, std::ios::binary);
    if (path.empty() || !fs::is_regular_file(path, ec) || !probe) {
        platform::Message(path + "\nファイルを開けません。");
        return 0;
    }
    return LoadProject(path);
}

int CQueltDoc::LoadProject(const std::string& path)
{
    ResetDocument();
    project_.ReadProjectFile(path);
    project_.ReadGcpJson();
    project_.ListImages();
    if (frame_)
        frame_->RefreshFileView(this);
    if (view_) {
        LoadDenseCloud();
        view_->SetShowCameras(false);
        view_->ShowPhoto(0);
        view_->FitPhoto();
        if (frame_)
            frame_->On3DCloudMode();
    }
    SetModifiedFlag(false);
    SetPathName(path);
    if (view_) {
        if (!project_.paths.viewPositionFile.empty())
            view_->LoadCameraParameters(project_.paths.viewPositionFile);
        view_->ResizeRenderWindow();
    }
    return 1;
}

void CQueltDoc::OnFileNew()
{
    if (!SaveModified())
        return;
    ResetDocument();
    // The user has just been asked: the empty project has nothing left to save.
    SetModifiedFlag(false);
    SetTitle("無題");
    if (frame_)
        frame_->RefreshFileView(this);
    if (view_)
        view_->update();
}

void CQueltDoc::OnFileOpen()
{
    if (!SaveModified())
        return;
    std::string path;
    if (!platform::Dialogs().OpenFile("開く", "Tovak Project Files (*.tvp);;All Files (*)", path))
        return;
    if (OnOpenDocument(path) == 1 && theApp())
        theApp()->AddToRecentFile(path);
}

bool CQueltDoc::SaveModified()
{
    if (!modified_)
        return true;
    std::string name = title_.empty() ? std::string("無題") : title_;
    // Yes saves, No discards, Cancel (or closing the box) calls the command off.
    switch (platform::Message(name + " への変更を保存しますか?", platform::MsgButtons::YesNoCancel)) {
    case platform::Answer::Yes: return DoFileSave() == 1;
    case platform::Answer::No: return true;
    default: return false;
    }
}

int CQueltDoc::OnSaveDocument(const std::string& path)
{
    project_.paths.projectFile = path;
    pathName_ = path;
    SetTitle(FileNameFromPath(path));
    // Nothing is written at the root because a folder is still unknown.
    if (!project_.paths.outputDir.empty())
        project_.paths.viewPositionFile = JoinPath(project_.paths.outputDir, "viewposition.txt");
    // What could not be written is named, and the project stays modified: closing still
    // asks, so nothing is lost without the user knowing.
    std::vector<std::string> failed;
    if (project_.SaveProjectFile(0) != 1)
        failed.push_back(project_.paths.projectFile);
    if (project_.WriteGcpJson(0) != 1)
        failed.push_back(JoinPath(project_.paths.matchesDir, "gcp_i.json"));
    bool cloudKept = false;
    if (view_) {
        if (!project_.paths.viewPositionFile.empty())
            view_->SaveCameraParameters(project_.paths.viewPositionFile);
        // In the tools' frame, so that a resumed meshing step still fits its scene. A cloud
        // whose every point was deleted is written too: empty, so the points stay deleted.
        const std::string cloud = JoinPath(project_.paths.mvsDir, "scene_dense.ply");
        if (!project_.paths.mvsDir.empty() && view_->GetCloud()) {
            switch (view_->SaveCloudByExtension(cloud, LocalOrigin())) {
            case CQueltView::SaveOutcome::Failed: failed.push_back(cloud); break;
            case CQueltView::SaveOutcome::KeptByUser: cloudKept = true; break;
            case CQueltView::SaveOutcome::Saved: break;
            }
        }
    }
    if (!failed.empty()) {
        std::string text;
        for (const std::string& path : failed)
            text += path + "\n";
        platform::Message(text + "ファイルを保存できません。");
        return 0;
    }
    // The user kept the dense cloud's file: the edits of the cloud are still unsaved.
    SetModifiedFlag(cloudKept);
    return 1;
}

int CQueltDoc::DoFileSave()
{
    if (!project_.paths.projectFile.empty())
        return DoSave(project_.paths.projectFile);
    return DoSaveAs();
}

int CQueltDoc::DoSave(const std::string& path)
{
    const int saved = OnSaveDocument(path);
    // A project saved under a new name (Save As, the project dialog) is as recent as one opened.
    if (saved == 1 && theApp())
        theApp()->AddToRecentFile(path);
    return saved;
}

int CQueltDoc::DoSaveAs()
{
    std::string path;
    if (!platform::Dialogs().SaveFile("名前を付けて保存", "Tovak Project Files (*.tvp)", pathName_, path) ||
        path.empty())
        return 0;
    if (FileNameFromPath(path).find('.') == std::string::npos)
        path += ".tvp";
    return DoSave(path);
}

void CQueltDoc::OnSelectPhotos()
{
    CSetWorkspaceDialog dlg;
    dlg.SetProject(&project_);
    // The dialog saves the project before it closes, through the framework's save command.
    // What it changed is unsaved until that save succeeds: a project just saved is not
    // modified, one whose save failed stays so.
    bool saved = false;
    dlg.SetSaveCommand([this, &saved] {
        SetModifiedFlag();
        if (frame_)
            frame_->RouteCommand(cmd::FileSave);
        else
            DoFileSave();
        saved = !modified_;
    });
    if (dlg.exec() != QDialog::Accepted)
        return;
    project_.ListImages();
    if (frame_)
        frame_->RefreshFileView(this);
    SetModifiedFlag(!saved);
}

int CQueltDoc::CheckBeforeCalculation()
{
    using platform::Answer;
    using platform::MsgButtons;
    if (project_.paths.projectFile.empty()) {
        if (platform::Message("プロジェクトファイル名の設定が必要です。\n設定を行いますか?", MsgButtons::YesNo) ==
                Answer::Yes &&
            frame_)
            frame_->PostCommand(cmd::SelectPhotos);
        return 0;
    }
    // Its outcome never stops the calculation.
    project_.LookupCameraSensor();
    if (project_.useExifGps == 1)
        return 1;
    if (project_.gcps.size() == 1 || project_.gcps.size() == 2)
        return platform::Message("GCPは少なくとも３点が必要です。\nGCPを無視して計算を続行しますか？",
                                 MsgButtons::YesNo) == Answer::Yes
                   ? 1
                   : 0;
    for (const auto& [number, gcp] : project_.gcps) {
        (void)number;
        if (gcp.X == kUnsetCoordinate || gcp.Y == kUnsetCoordinate || gcp.Z == kUnsetCoordinate) {
            if (platform::Message("GCP座標値が設定されていません。\n設定を行いますか?", MsgButtons::YesNo) ==
                    Answer::Yes &&
                frame_)
                frame_->PostCommand(cmd::GcpEditor);
            return 0;
        }
    }
    return 1;
}

void CQueltDoc::OnStartCalculation()
{
    if (CheckBeforeCalculation() != 1)
        return;
    DlgBeforRunMessage dlg;
    dlg.SetProject(&project_);
    if (dlg.exec() != QDialog::Accepted)
        return;
    DoFileSave();
    // Nothing ran (no command, or a program missing): the cloud shown is still the project's.
    if (project_.RunCalculation(frame_ ? frame_->GetLogList() : nullptr) == 0)
        return;
    if (view_) {
        project_.ReadLocalOrigin();  // the run made, moved or removed it
        view_->ShowCalculationResult(project_.GetDenseCloudPath(), LocalOrigin());
    }
    if (frame_)
        frame_->On3DCloudMode();
}

void CQueltDoc::OnOpenPointCloud()
{
    std::vector<std::string> paths;
    if (!platform::Dialogs().OpenFiles("点群データを開く", "すべてのファイル(*.*) (*)", paths) || paths.empty() ||
        !view_)
        return;
    std::string ext = LastChars(paths.back(), 3);
    if (OneOf(ext, {"ply", "PLY"})) {
        // The project's own dense cloud, opened by hand, lies in the tools' frame as well.
        std::error_code ec;
        const std::string dense = project_.GetDenseCloudPath();
        if (!dense.empty() && fs::equivalent(paths.front(), dense, ec))
            LoadDenseCloud();
        else
            view_->LoadPlyCloud(paths.front());
    }
    else if (OneOf(ext, {"csv", "CSV", "txt", "TXT", "xyz", "XYZ"}))
        view_->ImportTextCloud(paths, true);
    else if (OneOf(ext, {"las", "LAS"}))
        view_->ImportLasCloud(paths.front());
}

void CQueltDoc::OnOpenMesh()
{
    std::string path;
    if (!platform::Dialogs().OpenFile("メッシュデータを開く", "", path) || !view_)
        return;
    // A mesh the tools wrote beside the project's dense cloud lies in the tools' frame, as
    // that cloud does.
    std::error_code ec;
    const std::string dense = project_.GetDenseCloudPath();
    if (!dense.empty() && fs::equivalent(fs::path(path).parent_path(), fs::path(dense).parent_path(), ec)) {
        project_.ReadLocalOrigin();
        view_->LoadTextureMesh(path, LocalOrigin());
    } else {
        view_->LoadTextureMesh(path);
    }
}

void CQueltDoc::OnSavePointCloud()
{
    std::string path;
    if (!platform::Dialogs().SaveFile("点群データを保存",
                                      "XYZ Files(*.xyz) (*.xyz);;CSV Files(*.csv) (*.csv);;TEXT Files(*.txt) "
                                      "(*.txt);;PLY Files(*.ply) (*.ply);;PCD Files(*.pcd) (*.pcd);;Las "
                                      "Files(*.las) (*.las);;All Files (*.*) (*)",
                                      "", path) ||
        !view_)
        return;
    std::string ext = LastChars(path, 3);
    if (OneOf(ext, {"TXT", "txt", "CSV", "csv", "XYZ", "xyz"}))
        view_->ExportTextCloud(path);
    else if (OneOf(ext, {"ply", "PLY", "pcd", "PCD"}))
        view_->SaveCloud(path);
    else if (OneOf(ext, {"las", "LAS", "laz", "LAZ"}))
        view_->ExportLasCloud(path);
}

void CQueltDoc::OnAddPhoto()
{
    const std::string& input = project_.paths.inputDir;
    if (input.empty()) {
        platform::Message("先に「写真選択」を行ってください");
        return;
    }
    std::vector<std::string> chosen;
    if (!platform::Dialogs().OpenFiles("写真を追加", "", chosen))
        return;
    for (const std::string& p : chosen) {
        std::string tail = LastChars(p, 4);
        if (tail != ".jpg" && tail != ".JPG")
            continue;
        std::error_code ec;
        fs::copy_file(p, JoinPath(input, FileNameFromPath(p)), fs::copy_options::overwrite_existing, ec);
    }
    project_.RelistImagesKeepGcps();
    if (frame_)
        frame_->RefreshFileView(this);
    SetModifiedFlag();
}

void CQueltDoc::OnRemovePhoto()
{
    if (!view_)
        return;
    int n = view_->GetPhotoIndex();
    if (n < 0 || n >= static_cast<int>(project_.images.size()))
        return;
    const std::string& input = project_.paths.inputDir;
    std::string photo = project_.images[static_cast<std::size_t>(n)];
    std::string target = JoinPath(input, FileNameFromPath(photo));
    std::error_code ec;
    if (photo == target) {
        std::string removed = JoinPath(input, "_removed_");
        fs::create_directories(removed, ec);
        // A photo removed earlier under the same name is never replaced: this one stays put.
        MoveFileNoReplace(target, JoinPath(removed, FileNameFromPath(photo)));
    } else if (!input.empty()) {
        fs::remove(target, ec);
    }
    project_.RemoveImage(n);
    if (frame_)
        frame_->RefreshFileView(this);
    SetModifiedFlag();
}

void CQueltDoc::ResetDocument()
{
    project_.Reset();
    lineSets_.clear();
    if (view_) {
        // The old project's picks, lines and highlight go with its clouds and meshes, and the
        // scene is drawn anew so that none of it stays on screen.
        view_->Scene().RemoveAllClouds();
        view_->Scene().RemoveAllShapes();
        view_->Scene().RemoveHighlight();
        view_->ResetView();
        view_->Scene().Render();
        view_->update();
    }
}

std::string CQueltDoc::GetPhotoPath(int n) const
{
    const auto& images = project_.images;
    return n >= 0 && n < static_cast<int>(images.size()) ? images[static_cast<std::size_t>(n)]
                                                        : std::string();
}

LineSetsData CQueltDoc::LineSetsForFile() const
{
    LineSetsData data;
    for (const auto& [name, set] : lineSets_)
        data[name] = set.lines;
    return data;
}

void CQueltDoc::AppendPolylines(const std::string& setName, const std::vector<Polyline3>& lines)
{
    C3DLines& set = lineSets_[setName];
    for (const Polyline3& line : lines)
        set.AddLine() = line;
}

Eigen::Vector3d CQueltDoc::LocalOrigin() const
{
    return Eigen::Vector3d(project_.localOrigin[0], project_.localOrigin[1], project_.localOrigin[2]);
}

void CQueltDoc::LoadDenseCloud()
{
    // A save of the cloud that was killed left its temporary file, as large as the cloud.
    if (!project_.paths.mvsDir.empty())
        platform::AtomicFile::RemoveLeftovers(project_.paths.mvsDir);
    // The origin is read again with every load: a run may have made, moved or removed it.
    project_.ReadLocalOrigin();
    view_->LoadPlyCloud(project_.GetDenseCloudPath(), LocalOrigin());
}

void CQueltDoc::SetLineSetsFrame(const std::array<double, 3>& offset)
{
    if (view_)
        view_->SetLineSetsFrame(cloudio::Offset(offset[0], offset[1], offset[2]));
}

void CQueltDoc::SetModifiedFlag(bool modified)
{
    modified_ = modified;
    if (frame_)
        frame_->setWindowModified(modified);
}

std::array<double, 3> CQueltDoc::GlobalOffset() const
{
    if (!view_)
        return {0.0, 0.0, 0.0};
    const cloudio::Offset& o = view_->GetOffset();
    return {o.x(), o.y(), o.z()};
}

void CQueltDoc::SetPathName(const std::string& path)
{
    pathName_ = path;
    SetTitle(FileNameFromPath(path));
}

void CQueltDoc::SetTitle(const std::string& title)
{
    title_ = title;
    if (frame_)
        frame_->SetTitleFromDocument(title);
}
