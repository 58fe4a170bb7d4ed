#include "app/QueltDoc.h"

#include "frame/MainFrame.h"
#include "platform/Services.h"
#include "project/TextHelpers.h"
#include "view/QueltView.h"

#include <fstream>

CQueltDoc::CQueltDoc() { project_.SetDocument(this); }
CQueltDoc::~CQueltDoc() = default;

bool CQueltDoc::OnNewDocument()
{
    ResetDocument();
    pathName_.clear();
    SetTitle("無題");
    modified_ = false;
    return true;
}

int CQueltDoc::OnOpenDocument(const std::string& path)
{
    std::ifstream probe(path, std::ios::binary);
    if (path.empty() || !probe) {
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
        view_->ShowPhoto(0);
        if (frame_)
            frame_->On3DCloudMode();
    }
    modified_ = false;
    SetPathName(path);
    if (view_)
        view_->ResizeRenderWindow();
    return 1;
}

void CQueltDoc::ResetDocument()
{
    project_.Reset();
    lineSets_.clear();
    if (view_)
        view_->ResetView();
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

std::array<float, 3> CQueltDoc::GlobalOffset() const { return {0.0f, 0.0f, 0.0f}; }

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
