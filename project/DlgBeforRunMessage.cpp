/*
 * Runs a modal confirmation dialog whose checkboxes and combo boxes mirror a project's calculation
 * settings. exec loads the project into the int members and then into the controls. Clicks on the
 * two click-handled checkboxes pull every tick back into the members and re-derive which controls
 * are enabled. Both the start button and the batch export copy the controls into the project
 * through ApplyToProject. SetProject must come before exec; with no project the controls keep
 * their defaults and nothing is written.
 */
#include "project/DlgBeforRunMessage.h"

#include "platform/Services.h"
#include "project/CalculationNames.h"
#include "project/FileUtil.h"
#include "project/ProjectData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DlgBeforRunMessage::DlgBeforRunMessage(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("確認"));

    auto* group = new QGroupBox(QStringLiteral("計算設定"), this);
    densityCombo_ = new QComboBox(group);
    useExifGpsCheck_ = new QCheckBox(QStringLiteral("画像のExif情報から座標を取得する（GCPは無効になります）"), group);
    coordinateSystemCombo_ = new QComboBox(group);
    makeSurfaceCheck_ = new QCheckBox(QStringLiteral("面の作成を行う　（オンにすると処理時間が長くなります）"), group);
    skipCloudCheck_ = new QCheckBox(QStringLiteral("点群生成を省略　（点群作成済みの場合）"), group);
    showConsoleCheck_ = new QCheckBox(QStringLiteral("メッセージプロンプトを表示する"), group);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("点群の密度"), group), 0, 0);
    grid->addWidget(densityCombo_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("「高」 にした場合は処理時間が長くなります"), group), 0, 2);
    grid->addWidget(useExifGpsCheck_, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("座標系"), group), 2, 0);
    grid->addWidget(coordinateSystemCombo_, 2, 1, 1, 2);
    grid->addWidget(makeSurfaceCheck_, 3, 0, 1, 3);
    grid->addWidget(skipCloudCheck_, 4, 0, 1, 3);
    grid->addWidget(showConsoleCheck_, 5, 0, 1, 3);

    exportButton_ = new QPushButton(QStringLiteral("バッチ処理コマンド書出し"), this);
    okButton_ = new QPushButton(QStringLiteral("計算開始"), this);
    cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), this);
    // Turning off auto-default on the other two buttons keeps Enter bound to starting the
    // calculation, even while the export or cancel button has focus.
    okButton_->setDefault(true);
    exportButton_->setAutoDefault(false);
    cancelButton_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportButton_);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // clicked fires only on user clicks, not on setChecked, so UpdateData(false) and
    // UpdateControlStates can set ticks without re-entering these handlers.
    connect(useExifGpsCheck_, &QCheckBox::clicked, this, &DlgBeforRunMessage::OnClickedUseExifGps);
    connect(makeSurfaceCheck_, &QCheckBox::clicked, this, &DlgBeforRunMessage::OnClickedMakeSurface);
    connect(exportButton_, &QPushButton::clicked, this, &DlgBeforRunMessage::OnExportBatchCommands);
    connect(okButton_, &QPushButton::clicked, this, &DlgBeforRunMessage::OnBnClickedOk);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

int DlgBeforRunMessage::exec()
{
    // Runs on every exec, so a reopened dialog shows the project as it is now.
    OnInitDialog();
    return QDialog::exec();
}

bool DlgBeforRunMessage::SceneMvsExists() const
{
    return project_ && project_->HasSceneMvs();
}

void DlgBeforRunMessage::OnInitDialog()
{
    if (!project_)
        return;
    makeSurface_ = project_->makeSurface;
    // Ticked only when the project asks to resume and a scene.mvs exists: resume=1 without
    // scene.mvs gives 0.
    skipCloud_ = (project_->resume != 0 && SceneMvsExists()) ? 1 : 0;
    useExifGps_ = project_->useExifGps;
    // Starts unticked every time: a console window is the exception, not a setting.
    showConsole_ = 0;

    // An index outside a list leaves its combo without a selection (-1).
    coordinateSystemCombo_->clear();
    // Each combo is cleared before filling, so repeated exec calls do not duplicate entries. For
    // example, coordinateSystem 5 with three names gives index -1.
    for (const char* name : CoordinateSystemNames)
        coordinateSystemCombo_->addItem(QString::fromUtf8(name));
    coordinateSystemCombo_->setCurrentIndex(
        project_->coordinateSystem >= 0 && project_->coordinateSystem < coordinateSystemCombo_->count()
            ? project_->coordinateSystem : -1);
    densityCombo_->clear();
    for (const char* name : DensityNames)
        densityCombo_->addItem(QString::fromUtf8(name));
    densityCombo_->setCurrentIndex(
        project_->density >= 0 && project_->density < densityCombo_->count() ? project_->density : -1);

    // Enabling is derived from the freshly loaded members first, and then the members are pushed
    // into the ticks.
    UpdateControlStates();
    UpdateData(false);
}

void DlgBeforRunMessage::UpdateData(bool saveAndValidate)
{
    struct Binding {
        QCheckBox* check;
        int* value;
    };
    // One table serves both directions, so a new bound checkbox needs only an entry here.
    const Binding bindings[] = {{makeSurfaceCheck_, &makeSurface_},
                                {useExifGpsCheck_, &useExifGps_},
                                {skipCloudCheck_, &skipCloud_},
                                {showConsoleCheck_, &showConsole_}};
    for (const Binding& b : bindings) {
        if (saveAndValidate)
            *b.value = b.check->isChecked() ? 1 : 0;
        else
            b.check->setChecked(*b.value != 0);
    }
}

void DlgBeforRunMessage::UpdateControlStates()
{
    const bool sceneMvs = SceneMvsExists();
    coordinateSystemCombo_->setEnabled(useExifGps_ == 1);
    // Without scene.mvs both the member and the tick are cleared, so a skip can never reach the
    // project.
    if (!sceneMvs) {
        skipCloud_ = 0;
        skipCloudCheck_->setChecked(false);
    }
    // Disabling keeps the tick: it still goes into the project.
    skipCloudCheck_->setEnabled(makeSurface_ == 1 && sceneMvs);
}

void DlgBeforRunMessage::OnClickedMakeSurface()
{
    // Every tick is read first, because enabling depends on the members rather than on the
    // controls.
    UpdateData(true);
    UpdateControlStates();
}

void DlgBeforRunMessage::OnClickedUseExifGps()
{
    UpdateData(true);
    UpdateControlStates();
}

void DlgBeforRunMessage::ApplyToProject()
{
    // Skip cloud and console have no click handlers, so their ticks reach the members only here.
    UpdateData(true);
    if (!project_)
        return;
    project_->makeSurface = makeSurface_;
    project_->resume = skipCloud_;
    project_->useExifGps = useExifGps_;
    // Stored as is: -1 when the combo has no selection.
    project_->coordinateSystem = coordinateSystemCombo_->currentIndex();
    project_->density = densityCombo_->currentIndex();
    project_->showConsole = showConsole_;
}

void DlgBeforRunMessage::OnBnClickedOk()
{
    // The project is updated before accept, so exec returns Accepted with the settings already
    // applied.
    ApplyToProject();
    accept();
}

void DlgBeforRunMessage::OnExportBatchCommands()
{
    // A save dialog: it asks before replacing an existing file.
    std::string path;
    // Cancelling the save dialog returns before the project is touched.
    if (!platform::Dialogs().SaveFile("バッチ処理コマンド書出し", "", "", path))
        return;
    // The export also stores the settings into the project, and they stay there even if the dialog
    // is cancelled afterwards.
    ApplyToProject();
    if (!project_)
        return;
    // The tool folders of the installation, not whatever an earlier run left.
    project_->ReadToolConfig();
    std::string bytes;
    // Each command ends in CR LF, the last one included.
    for (const std::string& command : project_->BuildCommandList())
        bytes += command + "\r\n";
    WriteFileReplacing(path, bytes);
}
