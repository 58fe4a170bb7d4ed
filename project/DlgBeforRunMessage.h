// The confirmation dialog "確認" shown before a calculation: the user reviews the project's
// calculation settings, may write the commands the calculation would run into a batch file,
// and starts with "計算開始" (exec returns QDialog::Accepted, the settings then written into
// the project) or cancels (QDialog::Rejected).
#pragma once

#include <QDialog>

class CProjectData;
class QCheckBox;
class QComboBox;
class QPushButton;

class DlgBeforRunMessage : public QDialog {
    Q_OBJECT
public:
    explicit DlgBeforRunMessage(QWidget* parent = nullptr);

    // Must be called before exec.
    void SetProject(CProjectData* project) { project_ = project; }
    // Loads the project's settings into the controls, then runs modally.
    int exec() override;

    void OnInitDialog();
    // The coordinate system only counts with EXIF GPS; skipping the cloud needs a surface to
    // make and a "scene.mvs" of an earlier run.
    void UpdateControlStates();
    void OnClickedMakeSurface();
    void OnClickedUseExifGps();
    // Writes all six settings into the project.
    void ApplyToProject();
    void OnBnClickedOk();
    // Writes the commands the calculation would run, one per line, into a file the user names.
    void OnExportBatchCommands();

    QCheckBox* MakeSurfaceCheck() const { return makeSurfaceCheck_; }
    QCheckBox* UseExifGpsCheck() const { return useExifGpsCheck_; }
    QCheckBox* SkipCloudCheck() const { return skipCloudCheck_; }
    QCheckBox* ShowConsoleCheck() const { return showConsoleCheck_; }
    QComboBox* CoordinateSystemCombo() const { return coordinateSystemCombo_; }
    QComboBox* DensityCombo() const { return densityCombo_; }
    QPushButton* ExportButton() const { return exportButton_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

private:
    // true: controls into the members; false: members into the controls.
    void UpdateData(bool saveAndValidate);
    bool SceneMvsExists() const;

    CProjectData* project_ = nullptr;
    int makeSurface_ = 0;
    int useExifGps_ = 0;
    int skipCloud_ = 0;
    int showConsole_ = 0;

    QComboBox* densityCombo_ = nullptr;
    QCheckBox* useExifGpsCheck_ = nullptr;
    QComboBox* coordinateSystemCombo_ = nullptr;
    QCheckBox* makeSurfaceCheck_ = nullptr;
    QCheckBox* skipCloudCheck_ = nullptr;
    QCheckBox* showConsoleCheck_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
