/*
 * A modal dialog that edits a copy of the project's paths and photo list in its members. exec
 * loads the copy from the project. The browse and clear buttons change the members, and
 * UpdateData(false) pushes them into the read-only edits. Only OnOK writes back to the project: it
 * validates the project file, fills in empty folders, creates them, stores paths and photos,
 * copies the photos, saves, and accepts. SetProject must come before exec, or OK does nothing.
 */
#include "project/SetWorkspaceDialog.h"

#include "platform/Services.h"
#include "project/PathHelpers.h"
#include "project/ProjectData.h"
#include "project/ProjectPathCheck.h"
#include "project/TextHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The network question defaults to the statfs check; SetNetworkPathCheck can replace or clear it.
CSetWorkspaceDialog::CSetWorkspaceDialog(QWidget* parent) : QDialog(parent), isNetworkPath_(IsOnNetworkFileSystem)
{
    setWindowTitle(QStringLiteral("写真選択/プロジェクトの設定"));

    photoEdit_ = new QLineEdit(this);
    browsePhotosButton_ = new QPushButton(QStringLiteral("参照..."), this);
    countLabel_ = new QLabel(this);
    projectFileEdit_ = new QLineEdit(this);
    browseProjectButton_ = new QPushButton(QStringLiteral("参照..."), this);
    outputEdit_ = new QLineEdit(this);
    clearButton_ = new QPushButton(QStringLiteral("クリア"), this);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), this);
    for (QLineEdit* edit : {photoEdit_, projectFileEdit_, outputEdit_}) {
        edit->setReadOnly(true);
        edit->setMinimumWidth(420);
    }
    // Only OK stays default. Enter always presses OK, even when another button has focus, because
    // the others have autoDefault off.
    okButton_->setDefault(true);
    for (QPushButton* b : {browsePhotosButton_, browseProjectButton_, clearButton_, cancelButton_})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("写真ファイル名"), this), 0, 0);
    grid->addWidget(photoEdit_, 0, 1);
    grid->addWidget(browsePhotosButton_, 0, 2);
    grid->addWidget(countLabel_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("プロジェクトファイル"), this), 2, 0);
    grid->addWidget(projectFileEdit_, 2, 1);
    grid->addWidget(browseProjectButton_, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("出力フォルダ"), this), 3, 0);
    grid->addWidget(outputEdit_, 3, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearButton_);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(browsePhotosButton_, &QPushButton::clicked, this, &CSetWorkspaceDialog::OnBrowsePhotos);
    connect(browseProjectButton_, &QPushButton::clicked, this, &CSetWorkspaceDialog::OnBrowseProjectFile);
    connect(clearButton_, &QPushButton::clicked, this, &CSetWorkspaceDialog::OnClear);
    connect(okButton_, &QPushButton::clicked, this, &CSetWorkspaceDialog::OnOK);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

int CSetWorkspaceDialog::exec()
{
    // Runs on every exec, so a reopened dialog starts from the project again and not from an edit
    // left by a cancelled run.
    OnInitDialog();
    return QDialog::exec();
}

void CSetWorkspaceDialog::UpdateData(bool saveAndValidate)
{
    // The edits are read-only: the members change only through the buttons, so only the
    // direction into the controls carries anything.
    if (saveAndValidate)
        return;
    photoEdit_->setText(Q(photoText_));
    projectFileEdit_->setText(Q(projectFile_));
    outputEdit_->setText(Q(outputFolder_));
}

void CSetWorkspaceDialog::OnInitDialog()
{
    // Photos chosen in an earlier run of the dialog are dropped, while the count label shows the
    // project's current number of images.
    chosenPhotos_.clear();
    if (project_) {
        projectFile_ = project_->paths.projectFile;
        workspace_ = project_->paths.workspaceDir;
        photoText_ = project_->paths.inputDir;
        outputFolder_ = project_->paths.outputDir;
    }
    ShowPhotoCount(project_ ? static_cast<int>(project_->images.size()) : 0);
    UpdateData(false);
}

void CSetWorkspaceDialog::OnBrowsePhotos()
{
    std::vector<std::string> paths;
    // A cancelled file dialog adds nothing, but the display is still refreshed from the current
    // list.
    if (platform::Dialogs().OpenFiles("開く", "", paths)) {
        for (const auto& path : paths)
            if (!path.empty())
                chosenPhotos_.push_back(path);
    }
    UpdatePhotoNames();
}

void CSetWorkspaceDialog::UpdatePhotoNames()
{
    photoText_.clear();
    for (const auto& path : chosenPhotos_) {
        // Only paths with a folder part add a quoted name to the text, for example "/w/a.jpg" adds
        // "a.jpg" in quotes and a space. The count still includes every path.
        if (path.find('/') != std::string::npos)
            photoText_ += "\"" + FileNameFromPath(path) + "\" ";
    }
    ShowPhotoCount(static_cast<int>(chosenPhotos_.size()));
    UpdateData(false);
}

void CSetWorkspaceDialog::ShowPhotoCount(int n)
{
    // Zero, and any negative count, shows the hint instead of a number.
    if (n < 1)
        countLabel_->setText(QStringLiteral(" [参照...]ボタンから、JPGファイルを複数指定してください"));
    else
        countLabel_->setText(QStringLiteral(" %1 枚の画像を使用します…").arg(n));
}

void CSetWorkspaceDialog::OnBrowseProjectFile()
{
    const std::string folder = project_ ? project_->paths.workspaceDir : std::string();
    std::string suggested = projectFile_;
    // A bare file name is suggested inside the project's workspace folder.
    if (suggested.find('/') == std::string::npos && !folder.empty())
        suggested = JoinPath(folder, suggested);
    std::string path;
    // Cancelling, or an empty answer, leaves every member unchanged.
    if (!platform::Dialogs().SaveFile("名前を付けて保存", "Tovak Project Files (*.tvp);;All Files (*)", suggested,
                                      path) ||
        path.empty())
        return;
    // As the document's save-as: a name without an extension becomes a ".tvp" file.
    if (FileNameFromPath(path).find('.') == std::string::npos)
        path += ".tvp";
    projectFile_ = path;
    workspace_ = WorkspaceFromProjectPath(projectFile_);
    outputFolder_ = JoinPath(workspace_, "outReconstruction");
    UpdateData(false);
}

// The project file is kept; OnOK derives the workspace and output folder from it again.
void CSetWorkspaceDialog::OnClear()
{
    workspace_.clear();
    photoText_.clear();
    outputFolder_.clear();
    chosenPhotos_.clear();
    ShowPhotoCount(0);
    UpdateData(false);
}

int CSetWorkspaceDialog::ValidateProjectPath()
{
    using platform::Answer;
    using platform::MsgButtons;
    // Each failure shows its own message and returns 0, which keeps the dialog open.
    if (projectFile_.empty()) {
        platform::Message("プロジェクトファイル名を設定してください", MsgButtons::Ok);
        return 0;
    }
    // An unset check skips the question. Cancel in the question rejects the path.
    if (isNetworkPath_ && isNetworkPath_(projectFile_) &&
        platform::Message("ローカルハードディスク以外の場所にプロジェクトファイルを設定した場合、\nアクセス不良により計算"
                          "できない可能性があります。\n\nこのまま続けますか？",
                          MsgButtons::OkCancel) != Answer::Ok)
        return 0;
    // The offending two bytes are shown at the end of the message.
    std::string bad = FindBackslashTrailCharacter(projectFile_);
    if (!bad.empty()) {
        platform::Message("プロジェクトファイル名として使用できない全角文字のパスが含まれます\n全角文字に替えて半角英"
                          "数字を用いることで解消される可能性があります\n\n" +
                              bad,
                          MsgButtons::Ok);
        return 0;
    }
    return 1;
}

void CSetWorkspaceDialog::OnOK()
{
    UpdateData(true);
    // Without a project, or with a rejected path, nothing changes and the dialog stays open.
    if (!project_ || ValidateProjectPath() != 1)
        return;
    // After "クリア" the folders come from the project file again, never from an empty
    // workspace (which would put the photos into "/images").
    if (workspace_.empty())
        workspace_ = WorkspaceFromProjectPath(projectFile_);
    if (outputFolder_.empty())
        outputFolder_ = JoinPath(workspace_, "outReconstruction");
    // A new project may lie in folders that do not exist yet: they are made now, or the dialog
    // stays open with the project as it was.
    for (const std::string& folder : {FolderOfPath(projectFile_), workspace_, outputFolder_}) {
        std::error_code ec;
        if (folder.empty())
            continue;
        // The error from create_directories is ignored; is_directory alone decides, so a folder
        // that already exists passes.
        std::filesystem::create_directories(folder, ec);
        if (!std::filesystem::is_directory(folder, ec)) {
            platform::Message("フォルダを作成できませんでした\n" + folder, platform::MsgButtons::Ok);
            return;
        }
    }

    // The project is changed only once all three folders exist. The photos always go into the
    // workspace's "images" folder.
    CProjectData& p = *project_;
    p.paths.projectFile = projectFile_;
    p.paths.workspaceDir = workspace_;
    p.paths.inputDir = JoinPath(workspace_, "images");
    p.paths.outputDir = outputFolder_;
    // The project's images are replaced by this run's choices, not added to.
    p.makeSurface = 0;
    p.images = chosenPhotos_;
    // Runs after the new paths are stored in the project.
    p.PrepareDirectories();
    p.CopyImagesToWorkspace();
    // The save command is optional; without one the project is changed but not saved.
    if (!p.paths.projectFile.empty() && save_)
        save_();
    accept();
}
