// The modeless dialog "断面表示": the section drawn in the 3D view, either the single section
// along the picked polyline or, when the cross-section flag is set, one cross section at a time
// of a series laid across it at a fixed pitch. It binds the section parameters, steps through
// the cross sections, rebuilds the ground lines on request, asks the view to highlight the
// points of the shown section, and hosts the exports and the starts of Kestra and Velmar.
//
// The view, in this order: construct it, SetSectionLine, SetMultiSectionFlag, SetPathsSource,
// SetHighlight, Create. Later Enter presses: show(), FillSectionList, RecomputeSection.
#pragma once

#include "project/ProjectDocument.h"
#include "project/ProjectPaths.h"
#include "section/SectionCtrl.h"
#include "section/SectionExport.h"
#include "section/SectionValues.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SectionPolylineAdapter;

class CDlgSectionView : public QDialog {
    Q_OBJECT
public:
    // The current section polyline, asked afresh by every computation (the view's line set may
    // move or drop it meanwhile); null when there is none.
    using PolylineSource = std::function<const Polyline3*()>;
    // Shows the cloud points within tolerance of line in the 3D view.
    using Highlight = std::function<void(const Polyline3& line, double tolerance)>;

    explicit CDlgSectionView(QWidget* parent = nullptr);
    ~CDlgSectionView() override;

    // The cloud (a shared pointer to a pcl::PointCloud<pcl::PointXYZRGB> or any cloud with
    // `points` and size()), the polyline and the offset (Eigen::Vector3d: absolute = local +
    // offset). The dialog keeps the cloud alive. `revision` changes whenever the same cloud
    // object is edited in place.
    template <class CloudPtr, class OffsetT>
    void SetSectionLine(const CloudPtr& cloud, PolylineSource polyline, const OffsetT& offset,
                        std::uint64_t revision = 0)
    {
        SectionCloudView view;
        if (cloud && !cloud->points.empty())
            view = SectionCloudView(cloud->points.data(), cloud->points.size(), revision);
        SetSectionSource(view, cloud, std::move(polyline),
                         SectionOffset(offset.x(), offset.y(), offset.z()));
    }
    void SetSectionSource(const SectionCloudView& cloud, std::shared_ptr<const void> owner,
                          PolylineSource polyline, const SectionOffset& offset);
    // The cross-section flag (MultiSectionFlag in SectionValues.h).
    static void SetMultiSectionFlag(int value);
    // The project's paths as they stand now: the workspace folder and the configured Kestra
    // and Velmar programs (empty: the defaults). Asked at every export and launch, since the
    // project may be saved and the tool configuration changed while the dialog lives.
    using PathsSource = std::function<ProjectPaths()>;
    void SetPathsSource(PathsSource source) { pathsSource_ = std::move(source); }
    void SetHighlight(Highlight highlight) { highlight_ = std::move(highlight); }
    // Initialises from the remembered values, computes the first section, highlights it and
    // shows the dialog.
    void Create();

    void FillSectionList();
    void RecomputeSection();
    void RefreshSection();
    // Reads the edit boxes, the box, the radios and the list into the members; false (with a
    // message) when a box holds no number.
    bool ReadControls();
    void LayoutControls();

    // Handlers.
    void OnSelChangeSection();
    void OnNextSection();
    void OnPrevSection();
    void OnKillFocusPitch();
    void OnKillFocusLeft();
    void OnKillFocusRight();
    void OnUpdateLine();
    void OnStartAnalysisSoftware();
    void OnBnClickedOk();
    // Escape: hides without storing anything.
    void reject() override;
    void OnVelmar();
    void ExportSectionCad();
    void OnExportPoints();
    void OnExportLines();
    void OnImportPoints();
    void OnClipboard();

    bool IsSeries() const { return MultiSectionFlag() != 0; }
    CSectionCtrl& SectionCtrl() { return *ctrl_; }
    SectionExportSettings Settings() const;

    // The controls, for the view's tests and this folder's own.
    QLineEdit* ToleranceEdit() const { return tolerance_; }
    QLineEdit* SamplingEdit() const { return sampling_; }
    QLineEdit* PitchEdit() const { return pitch_; }
    QLineEdit* LeftEdit() const { return left_; }
    QLineEdit* RightEdit() const { return right_; }
    QCheckBox* SeparateBox() const { return separate_; }
    QRadioButton* DownRadio() const { return down_; }
    QRadioButton* UpRadio() const { return up_; }
    QComboBox* SectionList() const { return list_; }
    int SectionIndex() const { return sectionIndex_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadRemembered();
    void WriteControls();
    // Reads the controls; true when they changed `value`, one of the members.
    bool ReadChanged(const double& value);
    void DoHighlight();
    Polyline3 ShownLine() const;
    ProjectPaths CurrentPaths() const;

    SectionOffset offset_;
    PolylineSource polylineSource_;
    Highlight highlight_;
    std::unique_ptr<SectionPolylineAdapter> adapter_;
    PathsSource pathsSource_;

    CSectionCtrl* ctrl_ = nullptr;
    SectionValues values_;  // what the boxes held when last read
    int sectionIndex_ = 0;
    int columnWidth_ = 87;

    QLabel* toleranceLabel_ = nullptr;
    QLineEdit* tolerance_ = nullptr;
    QLabel* samplingLabel_ = nullptr;
    QLineEdit* sampling_ = nullptr;
    QCheckBox* separate_ = nullptr;
    QPushButton* updateLine_ = nullptr;
    QPushButton* exportPoints_ = nullptr;
    QPushButton* importPoints_ = nullptr;
    QPushButton* exportLines_ = nullptr;
    QPushButton* clipboard_ = nullptr;
    QRadioButton* down_ = nullptr;
    QRadioButton* up_ = nullptr;
    QPushButton* cad_ = nullptr;
    QPushButton* analysis_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* pitchLabel_ = nullptr;
    QLineEdit* pitch_ = nullptr;
    QLabel* leftLabel_ = nullptr;
    QLineEdit* left_ = nullptr;
    QLabel* rightLabel_ = nullptr;
    QLineEdit* right_ = nullptr;
    QLabel* listLabel_ = nullptr;
    QComboBox* list_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
};
