// The one view: the 3D scene or one photo of the project, the tool modes, and the hand-over
// to the section and orthophoto dialogs.
#pragma once

#include "frame/CommandTarget.h"

#include <QWidget>
#include <Eigen/Core>
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QStackedWidget;
namespace pcl {
struct PointXYZRGB;
template <typename T>
class PointCloud;
}  // namespace pcl
namespace cloudio {
using CloudPtr = std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>>;
using Offset = Eigen::Vector3d;
struct LoadedCloud;
struct PlySource;
}  // namespace cloudio
namespace scene {
class IScene;
struct PickEvent;
}  // namespace scene
class CQueltDoc;
class CMainFrame;
class CPhotoView;
class CDlgSectionView;

// Application-wide: true when cross sections ("multisec") rather than one section ("sec") are
// the subject of the section dialog and the orthophoto overlays.
int& CrossSectionFlag();

class CQueltView : public QWidget, public CCommandTarget {
    Q_OBJECT
public:
    explicit CQueltView(QWidget* parent = nullptr);
    ~CQueltView() override;

    // Makes the 3D scene of every view created afterwards (tests pass a recording one).
    using SceneFactory = std::function<std::unique_ptr<scene::IScene>(QWidget* parent)>;
    static void SetSceneFactory(SceneFactory factory);
    scene::IScene& Scene() { return *scene_; }

    void SetDocument(CQueltDoc* doc);
    CQueltDoc* GetDocument() const { return doc_; }
    void SetFrame(CMainFrame* frame) { frame_ = frame; }

    void ResetView();
    void ResizeRenderWindow();
    bool IsPhotoMode() const { return photoIndex_ >= 0; }
    int GetPhotoIndex() const { return photoIndex_; }
    int GetToolMode() const { return toolMode_; }
    void ToggleGcpMode() { toolMode_ = toolMode_ == 1 ? 0 : 1; }
    // Switches tool n on, or off when it is on already.
    void SetToolMode(int n);
    void OpenSectionDialog();
    CDlgSectionView* SectionDialog() const { return sectionDlg_.get(); }
    void ApplyBackgroundColor(std::uint32_t colorRef);
    int GetShowAxes() const { return showAxes_; }
    int GetShowGcp3D() const { return showGcp3D_; }
    bool GetShowCameras() const { return showCameras_; }

    // Command handlers.
    void OnShowPointCoordinates();
    void OnShowDistance();
    void OnShowGcp3D();
    void OnShowCameras();
    void OnDeletePoints();
    void OnSettings();
    void OnCreateSection();
    void OnCreateCrossSections();
    void OnSaveOrthoTiff();
    void OnResetImageView();
    // Prints what the view draws itself (the photo); the 3D scene is not printed.
    void OnFilePrint();
    void OnResetCamera();
    void OnSaveViewImage();
    void RefreshOverlays();

    // n >= 0 shows photo n in 2D mode; -1 returns to 3D mode.
    void ShowPhoto(int n);
    void FitPhoto();
    void CenterOnGcp(int number);

    std::uint32_t BackgroundColor() const { return backColor_; }
    void SetShowCameras(bool show) { showCameras_ = show; }

    // Clouds and meshes, called by the document's commands.
    bool HasCloud() const;
    // The loaded cloud in local coordinates and the absolute position of its origin.
    const cloudio::CloudPtr& GetCloud() const;
    const cloudio::Offset& GetOffset() const;
    double GetMarkerScale() const { return markerScale_; }
    // Makes a loaded cloud the view's cloud; an empty one keeps what is shown.
    bool SetLoadedCloud(cloudio::LoadedCloud&& loaded);
    // frameOrigin: where the file's frame lies in the user's frame (the project's local
    // origin for its dense cloud), added to the global offset.
    void LoadPlyCloud(const std::string& path, const cloudio::Offset& frameOrigin = cloudio::Offset::Zero());
    // The dense cloud a calculation left: shown, or when it is missing or unreadable, no cloud
    // at all (never the one shown before the run).
    void ShowCalculationResult(const std::string& path, const cloudio::Offset& frameOrigin = cloudio::Offset::Zero());
    // No cloud, in the view and in the scene. The offset stays: it is the frame of the picks.
    void ClearCloud();
    // The offset the document's line sets are relative to, when they come from a project
    // file and no cloud is loaded yet.
    void SetLineSetsFrame(const cloudio::Offset& offset);
    void ImportTextCloud(const std::vector<std::string>& paths, bool askFormat);
    void ImportLasCloud(const std::string& path);
    // frameOrigin: as for a cloud. The mesh takes the loaded cloud's frame, or without a cloud
    // brings the offset as a cloud does.
    void LoadTextureMesh(const std::string& path, const cloudio::Offset& frameOrigin = cloudio::Offset::Zero());
    void ExportTextCloud(const std::string& path);
    void SaveCloud(const std::string& path);
    void ExportLasCloud(const std::string& path);
    // The project's save of the cloud: a cloud read from a PLY with view lists keeps its
    // remaining points' rows as that file has them (the meshing step needs the lists); when
    // that file is no longer what was read, the user decides whether the cloud is written
    // without them or the file is kept as it is. The cloud is written in the frame whose origin
    // lies at frameOrigin in the user's frame; a cloud whose every point was deleted is written
    // empty. Without a loaded cloud nothing is written.
    enum class SaveOutcome { Saved, Failed, KeptByUser };
    SaveOutcome SaveCloudByExtension(const std::string& path,
                                     const cloudio::Offset& frameOrigin = cloudio::Offset::Zero());
    void SaveCameraParameters(const std::string& path);
    void LoadCameraParameters(const std::string& path);
    void OnSavePointsCsv();
    void OnCopyPointsToClipboard();

protected:
    void keyPressEvent(class QKeyEvent* event) override;
    void showEvent(class QShowEvent* event) override;
    // Enter and digits typed while the 3D scene has the focus reach the view as well.
    bool eventFilter(QObject* watched, class QEvent* event) override;

private:
    void OnViewMouse(const scene::PickEvent& e);
    void OnPointsDeleted(const std::array<double, 3>& shift, const std::vector<char>& removed);
    // Takes offset as the view's, moving the document's picks so that they keep their
    // absolute positions.
    void MoveOffset(const cloudio::Offset& offset);
    void ShowCloudInScene();
    void DrawGcpMarkers3D();

    CQueltDoc* doc_ = nullptr;
    CMainFrame* frame_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* scenePage_ = nullptr;
    QWidget* photoPage_ = nullptr;
    CPhotoView* photo_ = nullptr;
    std::unique_ptr<CDlgSectionView> sectionDlg_;
    bool fitPending_ = false;  // a fit asked for before the window had its size
    int photoIndex_ = -1;
    int toolMode_ = 0;
    std::uint32_t backColor_ = 0;  // 0x00BBGGRR, red in the low byte
    bool showCameras_ = false;
    int showGcp3D_ = 0;
    int showAxes_ = 1;
    double markerScale_ = 1.0;
    std::unique_ptr<scene::IScene> scene_;
    cloudio::CloudPtr cloud_;
    cloudio::Offset offset_ = cloudio::Offset::Zero();
    // False until a cloud or a project file gave the offset: the first cloud then brings it
    // without moving the picks.
    bool offsetKnown_ = false;
    // The PLY whose rows the cloud's points are, when a save should copy them, and the row of
    // each remaining point in it (none while no point was deleted; empty once all were).
    std::shared_ptr<const cloudio::PlySource> plySource_;
    std::optional<std::vector<std::uint32_t>> sourceRows_;
    cloudio::Offset plySourceFrame_ = cloudio::Offset::Zero();  // where the source's frame lies
};
