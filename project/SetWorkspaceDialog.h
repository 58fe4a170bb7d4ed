// The dialog "写真選択/プロジェクトの設定": the user names the project file (and with it the
// workspace and output folders) and chooses the photos. OK writes the folders and the photo
// list into the project, makes the folders, copies the photos into the workspace and saves
// the project; exec then returns QDialog::Accepted.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class CProjectData;
class QLabel;
class QLineEdit;
class QPushButton;

class CSetWorkspaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSetWorkspaceDialog(QWidget* parent = nullptr);

    // Must be called before exec.
    void SetProject(CProjectData* project) { project_ = project; }
    // The save command of the main window; OK runs it before the dialog closes when the
    // project has a project file.
    void SetSaveCommand(std::function<void()> save) { save_ = std::move(save); }
    // Whether a path lies on a network drive; replaceable so the question can be tested.
    void SetNetworkPathCheck(std::function<bool(const std::string&)> check) { isNetworkPath_ = std::move(check); }

    // Loads the project's paths into the controls, then runs modally.
    int exec() override;

    void OnInitDialog();
    // Adds the chosen photos to those chosen earlier in this dialog.
    void OnBrowsePhotos();
    void UpdatePhotoNames();
    void ShowPhotoCount(int n);
    // The project file, and from it the workspace and output folders.
    void OnBrowseProjectFile();
    void OnClear();
    // 1 when the project file path may be used (asking about network drives), else 0.
    int ValidateProjectPath();
    void OnOK();

    const std::vector<std::string>& ChosenPhotos() const { return chosenPhotos_; }
    const std::string& Workspace() const { return workspace_; }
    QLineEdit* ProjectFileEdit() const { return projectFileEdit_; }
    QLineEdit* PhotoEdit() const { return photoEdit_; }
    QLineEdit* OutputEdit() const { return outputEdit_; }
    QLabel* CountLabel() const { return countLabel_; }
    QPushButton* BrowsePhotosButton() const { return browsePhotosButton_; }
    QPushButton* BrowseProjectButton() const { return browseProjectButton_; }
    QPushButton* ClearButton() const { return clearButton_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

private:
    // true: controls into the members; false: members into the controls.
    void UpdateData(bool saveAndValidate);

    CProjectData* project_ = nullptr;
    std::function<void()> save_;
    std::function<bool(const std::string&)> isNetworkPath_;
    std::vector<std::string> chosenPhotos_;
    std::string projectFile_;
    std::string workspace_;
    std::string photoText_;
    std::string outputFolder_;

    QLineEdit* photoEdit_ = nullptr;
    QPushButton* browsePhotosButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLineEdit* projectFileEdit_ = nullptr;
    QPushButton* browseProjectButton_ = nullptr;
    QLineEdit* outputEdit_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
