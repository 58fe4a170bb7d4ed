/*
 * Tests the pre-run confirmation dialog against the CProjectData bound to it in SetUp.
 * OnInitDialog fills the combos and check boxes from the project, and clicks on some boxes enable
 * or disable other controls. OK stores the controls back into the project, and Cancel leaves alone
 * what an export has already stored. The export button expands the lines of sys/_sfmPipeline.txt
 * with the tool folders from sys/config.txt and writes them to the path the fake file dialog
 * returns. Each test calls OnInitDialog before it touches any control, and TearDown resets the
 * program folder that some tests point at a temporary one.
 */
#include "project/DlgBeforRunMessage.h"

#include "QtTestApp.h"
#include "project/CalculationNames.h"
#include "project/ProjectData.h"
#include "standin/StandinInstall.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using testing_support::FakeServices;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

class ConfirmDialogTest : public ::testing::Test {
protected:
    // Declared before dialog, so it is constructed first and destroyed last, since members are
    // built in declaration order.
    testing_support::UsesTestApp app_;
    TempDir tmp;
    // Stands in for message boxes and file dialogs: tests queue file paths in fakes.dialogs.paths
    // and read the shown messages from fakes.messages.shown.
    FakeServices fakes;
    CProjectData project;
    DlgBeforRunMessage dialog;

    void SetUp() override
    {
        // Whether scene.mvs exists in this folder decides whether the skip-cloud box can be
        // ticked.
        project.paths.mvsDir = tmp.dir() + "mvs";
        fs::create_directories(project.paths.mvsDir);
        dialog.SetProject(&project);
    }
    void TearDown() override { platform::SetAppDirForTesting(""); }
    // Writes the file whose presence lets the skip-cloud box start ticked and enabled.
    void SceneMvs() { WriteFileBytes(project.paths.mvsDir + "/scene.mvs", "x"); }
    // Sends a real mouse press instead of calling setChecked, so that whatever reacts to a user
    // click runs; 4 pixels from the left at half height lands on the box itself.
    void Click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2)); }
};

}  // namespace

TEST_F(ConfirmDialogTest, TablesFillTheCombosInIndexOrder)
{
    // The index is the zone number: 2 gives "2系" and 9 gives "9系", and index 0 is ECEF, so the 20
    // entries cover 0 to 19.
    ASSERT_EQ(CoordinateSystemNames.size(), 20u);
    EXPECT_STREQ(CoordinateSystemNames[0], "ECEF 地心直交座標");
    EXPECT_STREQ(CoordinateSystemNames[2], "2系 九州地方（1系を除く）");
    EXPECT_STREQ(CoordinateSystemNames[9], "9系 東京,福島,栃木,茨城,埼玉,千葉,群馬,神奈川");
    EXPECT_STREQ(CoordinateSystemNames[18], "18系 沖鳥島");
    EXPECT_STREQ(DensityNames[0], "高 （詳細）");
    EXPECT_STREQ(DensityNames[2], "低 （軽量）");

    project.coordinateSystem = 9;
    project.density = 2;
    dialog.OnInitDialog();
    dialog.OnInitDialog();  // a second opening does not add the entries twice
    ASSERT_EQ(dialog.CoordinateSystemCombo()->count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(dialog.CoordinateSystemCombo()->itemText(i).toStdString(), CoordinateSystemNames[i]);
    // The project's value is used directly as the index, so coordinateSystem 9 selects the "9系"
    // entry.
    EXPECT_EQ(dialog.CoordinateSystemCombo()->currentIndex(), 9);
    ASSERT_EQ(dialog.DensityCombo()->count(), 3);
    EXPECT_EQ(dialog.DensityCombo()->currentIndex(), 2);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("確認"));
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("計算開始"));
    EXPECT_TRUE(dialog.OkButton()->isDefault());
}

TEST_F(ConfirmDialogTest, WithoutSceneMvsSkipCloudIsOffAndStoredOff)
{
    // resume is 1 here, but without scene.mvs the box starts unticked and disabled, so OK stores
    // 0; makeSurface keeps its 1.
    project.makeSurface = 1;
    project.resume = 1;
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.SkipCloudCheck()->isChecked());
    EXPECT_FALSE(dialog.SkipCloudCheck()->isEnabled());
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(project.makeSurface, 1);
    EXPECT_EQ(project.resume, 0);
}

TEST_F(ConfirmDialogTest, UntickingMakeSurfaceDisablesSkipCloudButKeepsItsTick)
{
    SceneMvs();
    project.makeSurface = 1;
    project.resume = 1;
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.SkipCloudCheck()->isChecked());
    EXPECT_TRUE(dialog.SkipCloudCheck()->isEnabled());

    // Unticking make surface only disables skip-cloud. The tick it still holds is stored on OK, so
    // resume stays 1.
    Click(dialog.MakeSurfaceCheck());
    EXPECT_FALSE(dialog.MakeSurfaceCheck()->isChecked());
    EXPECT_FALSE(dialog.SkipCloudCheck()->isEnabled());
    EXPECT_TRUE(dialog.SkipCloudCheck()->isChecked());
    dialog.OkButton()->click();
    EXPECT_EQ(project.makeSurface, 0);
    EXPECT_EQ(project.resume, 1);
}

TEST_F(ConfirmDialogTest, CoordinateSystemFollowsExifGpsAndIsStoredEitherWay)
{
    project.useExifGps = 1;
    project.coordinateSystem = 6;
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.CoordinateSystemCombo()->isEnabled());
    // The choice is made while the combo is enabled. Unticking GPS then disables it, but OK still
    // stores 12.
    dialog.CoordinateSystemCombo()->setCurrentIndex(12);
    Click(dialog.UseExifGpsCheck());
    EXPECT_FALSE(dialog.CoordinateSystemCombo()->isEnabled());
    dialog.OkButton()->click();
    EXPECT_EQ(project.useExifGps, 0);
    EXPECT_EQ(project.coordinateSystem, 12);
}

TEST_F(ConfirmDialogTest, ShowConsoleStartsUntickedAndBadIndexesStoreMinusOne)
{
    project.showConsole = 1;
    // There are 20 coordinate entries (0 to 19) and 3 densities (0 to 2), so 20 and 3 each fall
    // one past the end. The combos show -1, and OK writes that -1 back.
    project.coordinateSystem = 20;
    project.density = 3;
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.ShowConsoleCheck()->isChecked());
    EXPECT_EQ(dialog.CoordinateSystemCombo()->currentIndex(), -1);
    EXPECT_EQ(dialog.DensityCombo()->currentIndex(), -1);
    dialog.OkButton()->click();
    EXPECT_EQ(project.showConsole, 0);
    EXPECT_EQ(project.coordinateSystem, -1);
    EXPECT_EQ(project.density, -1);
}

TEST_F(ConfirmDialogTest, BatchExportWritesTheRunsCommandsWithRealToolFolders)
{
    const std::string app = tmp.dir() + "app/";
    fs::create_directories(app + "sys");
    platform::SetAppDirForTesting(app);
    WriteFileBytes(app + "sys/config.txt", "OPENMVG_BIN=/opt/mvg/\nOPENMVS_BIN=/opt/mvs/\n");
    // The "//" line is dropped. %mvg_bin_dir% becomes /opt/mvg/, the quotes around the
    // reconstruction folder disappear, %datum_number% becomes the combo's 9, and density 0 gives
    // "--max-resolution 4000". With these settings the GcpMarge and ReconstructMesh lines do not
    // appear in the expected output.
    WriteFileBytes(app + "sys/_sfmPipeline.txt",
                   "// listing\n"
                   "%mvg_bin_dir%openMVG_main_SfM -o \"%reconstruction_dir%\"\n"
                   "%mvg_bin_dir%openMVG_main_geodesy_registration_to_gps_position -i a -o b %datum_number%\n"
                   "\"%tovak_bin_dir%GcpMarge\" -i a\n"
                   "%mvs_bin_dir%DensifyPointCloud scene.mvs %resolution%\n"
                   "%mvs_bin_dir%ReconstructMesh scene_dense.mvs\n");
    project.paths.reconstructionDir = "/w/out/reconstruction_sequential";
    project.useExifGps = 0;
    dialog.OnInitDialog();
    // Settings changed in the dialog count for the export and stay even when it is cancelled.
    dialog.UseExifGpsCheck()->setChecked(true);
    dialog.CoordinateSystemCombo()->setCurrentIndex(9);
    dialog.DensityCombo()->setCurrentIndex(0);

    const std::string out = tmp.file("batch.txt");
    // The older content is longer than the new, so any byte left over would show that the file was
    // not truncated.
    WriteFileBytes(out, "an older, longer batch file that must not survive\r\n");
    fakes.dialogs.paths = {out};
    dialog.ExportButton()->click();
    EXPECT_EQ(ReadFileBytes(out),
              "/opt/mvg/openMVG_main_SfM -o /w/out/reconstruction_sequential\r\n"
              "/opt/mvg/openMVG_main_geodesy_registration_to_gps_position -i a -o b 9\r\n"
              "/opt/mvs/DensifyPointCloud scene.mvs --max-resolution 4000\r\n");
    // Cancel after an export keeps the settings the export stored.
    dialog.CancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(project.useExifGps, 1);
    EXPECT_EQ(project.coordinateSystem, 9);
    EXPECT_EQ(project.density, 0);
    EXPECT_TRUE(fakes.messages.shown.empty());

    // The file dialog cancelled: the project keeps what it has, no file is written.
    dialog.DensityCombo()->setCurrentIndex(2);
    // The queued path was used by the first export, so this file dialog returns none.
    dialog.ExportButton()->click();
    EXPECT_EQ(project.density, 0);

    // A command file of comments only yields an empty file.
    WriteFileBytes(app + "sys/_sfmPipeline.txt", "// nothing to run\n\n");
    // Queued again because the previous path was used.
    fakes.dialogs.paths = {out};
    dialog.ExportButton()->click();
    EXPECT_EQ(ReadFileBytes(out), "");
}

// The batch file is read by a POSIX shell: each step starts with exactly the arguments a
// calculation gives it, whatever the folder names hold; nothing in them is run.
TEST_F(ConfirmDialogTest, BatchFileGivesTheShellTheStepsOwnArguments)
{
    // The folder name holds a quote, double quotes, $(...), ";", backticks and placeholder text.
    // Each must reach the tools literally, and the %mvs_dir% inside an already expanded path is
    // not expanded again.
    const std::string root = tmp.dir() + "it's \"$(touch pwned)\" a;b `touch pwned2` %mvs_dir%/";
    fs::create_directories(root);
    testing_support::StandinInstall tools(root);
    tools.WritePipeline("%mvg_bin_dir%openMVG_main_SfM -i \"%input_dir%\" -o \"%reconstruction_dir%\" %resolution%\n"
                        "\"%tovak_bin_dir%Skivra\" \"%mvs_dir%/scene_mesh_texture.obj\"\n");
    project.paths.inputDir = root + "images";
    project.paths.reconstructionDir = root + "out/rec";
    project.paths.mvsDir = root + "out/mvs";
    project.makeSurface = 1;
    dialog.OnInitDialog();
    fakes.dialogs.paths = {tmp.file("batch.txt")};
    dialog.ExportButton()->click();

    // The lines end in CR LF; the shell is given them without the CR.
    ASSERT_EQ(std::system(("cd '" + tmp.dir() + "' && tr -d '\\r' < batch.txt | sh").c_str()), 0);
    // Steps() gives each step's argument list as the tool received it. With the project's default
    // density, %resolution% becomes "--max-resolution 1280".
    EXPECT_EQ(tools.Steps(),
              (std::vector<std::vector<std::string>>{
                  {"openMVG_main_SfM", "-i", root + "images", "-o", root + "out/rec", "--max-resolution", "1280"},
                  {"Skivra", root + "out/mvs/scene_mesh_texture.obj"}}));
    EXPECT_FALSE(fs::exists(tmp.file("pwned")));
    EXPECT_FALSE(fs::exists(tmp.file("pwned2")));
}
