// The one document: the project, the named 3D line sets and the orthophoto annotations, and
// the project commands (new, open, save, photos, calculation, clouds and meshes).
#pragma once

#include "frame/CommandTarget.h"
#include "project/Feature2D.h"
#include "project/ProjectData.h"
#include "project/ProjectDocument.h"
#include "view/LineSets.h"

#include <Eigen/Core>
#include <string>
#include <vector>

class CMainFrame;
class CQueltView;

class CQueltDoc : public CCommandTarget, public IProjectDocument {
public:
    CQueltDoc();
    ~CQueltDoc() override;

    void SetFrame(CMainFrame* frame) { frame_ = frame; }
    void SetView(CQueltView* view) { view_ = view; }
    CQueltView* GetFirstView() const { return view_; }

    // The framework's document behaviour.
    bool OnNewDocument();
    // 1 when the project was loaded, 0 when the file could not be opened (after a message).
    int OnOpenDocument(const std::string& path);
    int LoadProject(const std::string& path);
    void ResetDocument();

    const std::string& GetPathName() const { return pathName_; }
    void SetPathName(const std::string& path);
    const std::string& GetTitle() const { return title_; }
    void SetTitle(const std::string& title);
    bool IsModified() const { return modified_; }
    // The title shows a modified project with "*".
    void SetModifiedFlag(bool modified = true);

    // The framework's save of a modified project before it is replaced or closed:
    // false when the user cancelled (or the save failed).
    bool SaveModified();
    int OnSaveDocument(const std::string& path);
    int DoFileSave();
    int DoSaveAs();
    // Saves under path and enters it in the recent-file list when that succeeded.
    int DoSave(const std::string& path);

    // Command handlers.
    void OnFileNew();
    void OnFileOpen();
    void OnSelectPhotos();
    void OnStartCalculation();
    int CheckBeforeCalculation();
    void OnOpenPointCloud();
    void OnOpenMesh();
    void OnSavePointCloud();
    void OnAddPhoto();
    void OnRemovePhoto();

    CProjectData& GetProject() { return project_; }
    LineSetMap& LineSets() { return lineSets_; }
    // Full path of photo n; empty when n is outside the photo list.
    std::string GetPhotoPath(int n) const;

    // IProjectDocument: what the project file keeps beyond the project data.
    LineSetsData LineSetsForFile() const override;
    void AppendPolylines(const std::string& setName, const std::vector<Polyline3>& lines) override;
    std::array<double, 3> GlobalOffset() const override;
    void SetLineSetsFrame(const std::array<double, 3>& offset) override;
    std::vector<Feature2D>& Dimensions() override { return dimensions_; }
    std::vector<Feature2D>& Areas() override { return areas_; }

    // The project's local origin: where the tools' frame lies in the user's frame.
    Eigen::Vector3d LocalOrigin() const;

private:
    // Loads the project's dense cloud with the local origin read afresh.
    void LoadDenseCloud();

    CProjectData project_;
    LineSetMap lineSets_;
    std::vector<Feature2D> dimensions_;
    std::vector<Feature2D> areas_;
    CMainFrame* frame_ = nullptr;
    CQueltView* view_ = nullptr;
    std::string pathName_;
    std::string title_;
    bool modified_ = false;
};
