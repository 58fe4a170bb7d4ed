/*
 * Drives the section-view dialog through its handlers on a synthetic level point cloud and checks
 * what it shows, stores and hands out. Covered areas are single and series mode, stepping through
 * stations, pitch and arm changes, remembered values, integer validation, the clipboard, CSV files
 * and the start of external programs. The fixture resets the process-wide remembered values before
 * every test, builds the cloud and a 10.2 m line along x, and Open wires a new dialog to them
 * through callbacks before calling Create. Every highlight call is recorded, so a test can count
 * how often the dialog recomputed. FakeServices captures messages, file-dialog answers, clipboard
 * text and program starts instead of performing them.
 */
#include "section/DlgSectionView.h"
#include "section/SectionValues.h"

#include "project/QtTestApp.h"
#include "section/SectionReference.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using section_reference::CloudPoint;
using section_reference::MakePoint;
using testing_support::ReadFileBytes;

// The parts of the view's cloud and offset the dialog reads.
struct Cloud {
    // Filled once in SetUp; the dialog holds it through a shared pointer.
    std::vector<CloudPoint> points;
};
struct Offset {
    // Fixed offsets. The z of 30 added to the cloud's local height of 1 is why section heights
    // come out as 31 in the tests below.
    double x() const { return 1000.0; }
    double y() const { return 2000.0; }
    double z() const { return 30.0; }
};

// One recorded call of the highlight callback: the polyline the dialog asked to draw and the
// tolerance it passed with it.
struct HighlightCall {
    Polyline3 line;
    double tolerance;
};

class DlgSectionViewTest : public ::testing::Test, public testing_support::UsesTestApp {
protected:
    // RememberedSectionValues() returns shared state that outlives a dialog. Resetting it here
    // keeps values stored by one test, for example by OK, from becoming the next test's defaults.
    void SetUp() override
    {
        RememberedSectionValues() = SectionValues();
        // Level ground at local height 1, a point every 0.25 m (offset by 0.125 from the axes).
        cloud = std::make_shared<Cloud>();
        // A 48 by 16 grid: x runs from -0.875 to 10.875 and y from -1.875 to 1.875 in 0.25 steps.
        // Each point is therefore at least 0.125 from the line y = 0 and from station 0.
        for (int i = -4; i < 44; ++i)
            for (int j = -8; j < 8; ++j)
                cloud->points.push_back(MakePoint(i * 0.25f + 0.125f, j * 0.25f + 0.125f, 1.0f, 10, 20, 30));
        // Two vertices along x. A length of 10.2 is not a multiple of the default pitch 2, so the
        // series list ends with an extra 10.2 entry.
        line = {{0, 0, 0}, {10.2f, 0, 0}};
        // Exported section files land in the temporary directory. The two program paths are only
        // compared against the calls the fakes record.
        paths.workspaceDir = dir.dir();
        paths.kestraPath = "/k/kestra";
        paths.velmarPath = "/v/velmar";
    }

    // Pass 0 for a single section and 1 for a series. The line callback returns a pointer to the
    // fixture's line, so edits to `line` are seen on the next recompute. The callbacks capture
    // `this`, so the dialog must not outlive the fixture.
    std::unique_ptr<CDlgSectionView> Open(int series)
    {
        auto dlg = std::make_unique<CDlgSectionView>();
        dlg->SetSectionLine(cloud, [this] { return &line; }, Offset());
        CDlgSectionView::SetMultiSectionFlag(series);
        dlg->SetPathsSource([this] { return paths; });
        dlg->SetHighlight([this](const Polyline3& l, double t) { highlights.push_back({l, t}); });
        dlg->Create();
        return dlg;
    }
    static std::vector<std::string> Items(const QComboBox* list)
    {
        std::vector<std::string> items;
        for (int i = 0; i < list->count(); ++i)
            items.push_back(list->itemText(i).toStdString());
        return items;
    }
    // setText alone triggers no focus-out handling. Sending FocusOut mimics leaving the field,
    // which is where the dialog reacts to pitch and arm edits.
    static void Type(QLineEdit* edit, const char* text)
    {
        edit->setText(text);
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(edit, &out);
    }

    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    std::shared_ptr<Cloud> cloud;
    Polyline3 line;
    ProjectPaths paths;
    std::vector<HighlightCall> highlights;
};

TEST_F(DlgSectionViewTest, FirstOpeningShowsTheDefaultsAndTheSingleSection)
{
    auto dlg = Open(0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle().toStdString(), "断面表示");
    EXPECT_EQ(dlg->ToleranceEdit()->text().toStdString(), "0.05");
    EXPECT_EQ(dlg->SamplingEdit()->text().toStdString(), "20");
    EXPECT_EQ(dlg->PitchEdit()->text().toStdString(), "2");
    EXPECT_EQ(dlg->LeftEdit()->text().toStdString(), "10");
    EXPECT_EQ(dlg->RightEdit()->text().toStdString(), "10");
    EXPECT_FALSE(dlg->SeparateBox()->isChecked());
    EXPECT_TRUE(dlg->DownRadio()->isChecked());

    // Single mode: no series controls; the section along the line, highlighted with it.
    EXPECT_FALSE(dlg->PitchEdit()->isVisible());
    EXPECT_FALSE(dlg->SectionList()->isVisible());
    EXPECT_FALSE(dlg->UpRadio()->isVisible());
    EXPECT_EQ(dlg->SectionList()->count(), 0);
    // The nearest grid rows lie 0.125 from the line, beyond the 0.05 tolerance, so the section is
    // empty.
    EXPECT_TRUE(dlg->SectionCtrl().sectionPoints.empty());  // 0.125 off the line, tolerance 0.05
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights[0].line.size(), 2u);
    EXPECT_EQ(highlights[0].tolerance, 0.05);

    dlg->ToleranceEdit()->setText("0.2");
    dlg->OnUpdateLine();
    const CSectionCtrl& ctrl = dlg->SectionCtrl();
    // At tolerance 0.2 the rows y = ±0.125 qualify. Stations 0.125, 0.375, ..., 10.125 give
    // (10.125 - 0.125) / 0.25 + 1 = 41 columns. Station -0.125 lies before the line's start and
    // 10.375 lies past its end at 10.2. The height is 1 + 30 = 31.
    EXPECT_EQ(ctrl.sectionPoints.size(), 2u * 41);  // x = 0.125 .. 10.125, y = +-0.125
    EXPECT_EQ(ctrl.sectionPoints[0].position.y, 31.0);
    EXPECT_EQ(ctrl.groundLines.size(), 1u);

    // Tolerance 0: no points, and no ground line to fit through them.
    dlg->ToleranceEdit()->setText("0");
    dlg->OnUpdateLine();
    EXPECT_TRUE(ctrl.sectionPoints.empty());
    EXPECT_TRUE(ctrl.groundLines.empty());
    // OnUpdateLine writes the tolerance into the remembered values by itself, without OK.
    EXPECT_EQ(RememberedSectionValues().tolerance, 0.0);
}

// In series mode the list holds the stations 0, 2, ..., 10 at the default pitch plus the line's
// end at 10.2. The highlight is the cross line at the selected station, not the line itself.
TEST_F(DlgSectionViewTest, SeriesListAndStepping)
{
    auto dlg = Open(1);
    EXPECT_TRUE(dlg->PitchEdit()->isVisible());
    QComboBox* list = dlg->SectionList();
    EXPECT_EQ(Items(list), (std::vector<std::string>{"0.0", "2.0", "4.0", "6.0", "8.0", "10.0", "10.2"}));
    EXPECT_EQ(list->currentIndex(), 0);
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights[0].line.size(), 2u);  // the cross line at station 0
    // The cross line starts at the left arm's default of 10 across the x-axis line.
    EXPECT_FLOAT_EQ(highlights[0].line[0].y, 10.0f);

    dlg->OnPrevSection();  // on the first entry: nothing
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(highlights.size(), 1u);
    dlg->OnNextSection();
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_FLOAT_EQ(dlg->SectionCtrl().crossLine[0].x, 2.0f);
    // Setting the index directly records no highlight here. The count of 2 comes from Open and the
    // step to index 1.
    list->setCurrentIndex(6);
    dlg->OnNextSection();  // on the last: nothing
    EXPECT_EQ(list->currentIndex(), 6);
    EXPECT_EQ(highlights.size(), 2u);

    // A longer pitch shortens the list below the selection: the shown station stays.
    dlg->OnSelChangeSection();
    Type(dlg->PitchEdit(), "5");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"0.0", "5.0", "10.0", "10.2"}));
    EXPECT_EQ(list->currentIndex(), 3);
    EXPECT_EQ(dlg->SectionIndex(), 3);
    EXPECT_FLOAT_EQ(dlg->SectionCtrl().crossLine[0].x, 10.2f);

    // An arm change recomputes; an unchanged one does not.
    const std::size_t before = highlights.size();
    // Typing the arm's current value leaves the highlight count unchanged. A different value
    // recomputes once, and the cross line then starts 3 m off the line.
    Type(dlg->LeftEdit(), "10");
    EXPECT_EQ(highlights.size(), before);
    Type(dlg->LeftEdit(), "3");
    EXPECT_EQ(highlights.size(), before + 1);
    EXPECT_FLOAT_EQ(dlg->SectionCtrl().crossLine[0].y, 3.0f);
}

// Each case starts at index `shown` at pitch 2, which is station 2 * shown except index 6, which
// is 10.2. Example: index 4 is 8.0; at pitch 5 the list is 0, 5, 10, 10.2, and 8 is 2 from 10 but
// 3 from 5, so index 2 is selected. At pitch 20 only 0 and 10.2 remain, and 10.0 is nearest 10.2.
TEST_F(DlgSectionViewTest, NewPitchSelectsTheStationNearestTheOneShown)
{
    const struct {
        int shown;  // index at pitch 2
        const char* pitch;
        int selected;
        float station;
    } cases[] = {
        {6, "4", 3, 10.2f},  // 10.2 is still in the list, as its last entry
        {4, "5", 2, 10.0f},  // 8.0 lies nearer 10.0 than 5.0
        {2, "3", 1, 3.0f},   // 4.0 between 3.0 and 6.0
        {5, "20", 1, 10.2f}, // the list holds the line's two ends only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        // Each case opens a fresh dialog from default values, with tolerance 0.2 so that every
        // section holds points and a ground line can be fitted.
        RememberedSectionValues() = SectionValues();
        RememberedSectionValues().tolerance = 0.2;
        auto dlg = Open(1);
        QComboBox* list = dlg->SectionList();
        list->setCurrentIndex(c.shown);
        dlg->OnSelChangeSection();
        Type(dlg->PitchEdit(), c.pitch);
        EXPECT_EQ(list->currentIndex(), c.selected);
        EXPECT_FLOAT_EQ(dlg->SectionCtrl().crossLine[0].x, c.station);
        // Updating the line keeps that section: never one before the line's start.
        dlg->OnUpdateLine();
        EXPECT_FLOAT_EQ(dlg->SectionCtrl().crossLine[0].x, c.station);
        // Every section point lies no further than one tolerance before the selected station, so
        // the recompute used that station and not the list's first entry.
        for (const SectionPoint& p : dlg->SectionCtrl().sectionPoints)
            ASSERT_GE(p.point.x, c.station - 0.2f);
        EXPECT_FALSE(dlg->SectionCtrl().groundLines.empty());
    }
}

// The first block closes with reject, which keeps the defaults (pitch 2, not separate). The second
// closes with OK, which stores the edits, and the next Open shows them.
TEST_F(DlgSectionViewTest, CloseStoresTheValuesEscapeDoesNot)
{
    {
        auto dlg = Open(1);
        dlg->PitchEdit()->setText("4");
        dlg->LeftEdit()->setText("6");
        dlg->SeparateBox()->setChecked(true);
        dlg->reject();
        EXPECT_FALSE(dlg->isVisible());
    }
    EXPECT_EQ(RememberedSectionValues().pitch, 2.0);
    EXPECT_EQ(RememberedSectionValues().separate, 0);
    {
        auto dlg = Open(1);
        dlg->PitchEdit()->setText("4");
        dlg->LeftEdit()->setText("6");
        dlg->ToleranceEdit()->setText("0.3");
        dlg->SeparateBox()->setChecked(true);
        dlg->OnBnClickedOk();
        EXPECT_FALSE(dlg->isVisible());
    }
    const SectionValues& v = RememberedSectionValues();
    EXPECT_EQ(v.pitch, 4.0);
    EXPECT_EQ(v.leftArm, 6.0);
    EXPECT_EQ(v.tolerance, 0.3);
    EXPECT_EQ(v.separate, 1);
    auto again = Open(1);
    EXPECT_EQ(again->PitchEdit()->text().toStdString(), "4");
    EXPECT_TRUE(again->SeparateBox()->isChecked());
}

// The sampling field takes integers only. "2.5" makes OK show one message, keep the dialog open
// and leave the remembered sampling at its default of 20.
TEST_F(DlgSectionViewTest, TextThatIsNoNumberStopsTheHandler)
{
    auto dlg = Open(0);
    dlg->SamplingEdit()->setText("2.5");
    dlg->OnBnClickedOk();
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{"整数を入力してください。"}));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(RememberedSectionValues().sampling, 20);
}

// The first OnClipboard runs on the empty single section, which has no ground line, so only the
// message appears. Tolerance 0.9 takes the rows y = ±0.125, ±0.375, ±0.625 and ±0.875, eight
// points a station.
TEST_F(DlgSectionViewTest, ClipboardNeedsAGroundLine)
{
    auto dlg = Open(0);
    dlg->OnClipboard();
    dlg->ToleranceEdit()->setText("0.9");  // eight points a station: dense enough for a region
    dlg->SeparateBox()->setChecked(true);
    dlg->OnUpdateLine();
    dlg->OnClipboard();
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{"先ず「線を更新」してください",
                                                                "クリップボードに座標をコピーしました。"}));
    // Level ground at 31: one region, its line numbered 1, tab-separated without a final CR LF.
    const std::string& text = fakes.clipboard.text;
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "0.12500\t31.00000\t1");
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

// The first queued path, which has no extension, is used for the export and the second for the
// import. The test checks that x and z survive unchanged, that stations agree to 1e-6, and that
// the bounds are recomputed from the imported points.
TEST_F(DlgSectionViewTest, PointFilesOutAndBack)
{
    RememberedSectionValues().tolerance = 0.2;
    auto dlg = Open(1);
    CSectionCtrl& ctrl = dlg->SectionCtrl();
    ASSERT_FALSE(ctrl.sectionPoints.empty());
    const std::vector<SectionPoint> shown = ctrl.sectionPoints;

    fakes.dialogs.paths = {dir.file("points"), dir.file("points.csv")};
    dlg->OnExportPoints();  // ".csv" is added
    ctrl.sectionPoints.clear();
    dlg->OnImportPoints();
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{"ファイル出力しました"}));
    ASSERT_EQ(ctrl.sectionPoints.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(ctrl.sectionPoints[i].point.x, shown[i].point.x) << i;
        EXPECT_EQ(ctrl.sectionPoints[i].point.z, shown[i].point.z) << i;
        EXPECT_NEAR(ctrl.sectionPoints[i].position.x, shown[i].position.x, 1e-6) << i;
    }
    EXPECT_NEAR(ctrl.boundsMin.x, -1.875, 1e-6);
    EXPECT_EQ(ctrl.boundsMax.y, 31.0);

    // Without ground lines no file is asked for and the user is told why.
    testing_support::WriteFileBytes(dir.file("lines.csv"), "kept");
    fakes.dialogs.paths = {dir.file("lines.csv")};
    dlg->OnExportLines();
    EXPECT_EQ(fakes.messages.Texts().back(), "先ず「線を更新」してください");
    EXPECT_EQ(fakes.dialogs.paths.size(), 1u);
    EXPECT_EQ(ReadFileBytes(dir.file("lines.csv")), "kept");

    // Short rows are skipped and counted.
    testing_support::WriteFileBytes(dir.file("short.csv"),
                                    ReadFileBytes(dir.file("points.csv")) + "1,2,3\r\n\r\n4,5\r\n");
    // Appends two rows that are too short and an empty line. The message counts 2 skipped rows, so
    // the empty line is not counted, and the full rows load exactly as before.
    fakes.dialogs.paths = {dir.file("short.csv")};
    dlg->OnImportPoints();
    EXPECT_EQ(ctrl.sectionPoints.size(), shown.size());
    EXPECT_EQ(fakes.messages.Texts().back(), "項目が9個に満たない 2 行を読み飛ばしました。");

    // An empty section writes no point file.
    ctrl.sectionPoints.clear();
    // With no points the handler reports the empty section and creates no file at the queued path.
    fakes.dialogs.paths = {dir.file("empty.csv")};
    dlg->OnExportPoints();
    EXPECT_EQ(fakes.messages.Texts().back(), "断面に点がありません。");
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.csv")));
}

// With the up radio checked, ExportSectionCad stores direction 1 and writes the meta JSON and
// per-section point files under "section/" in the workspace. Together with OnVelmar it starts two
// programs, each with its switch and file.
TEST_F(DlgSectionViewTest, HandOversStartTheProgramsOnTheirFiles)
{
    RememberedSectionValues().tolerance = 0.2;
    auto dlg = Open(1);
    dlg->UpRadio()->setChecked(true);
    dlg->ExportSectionCad();
    EXPECT_EQ(RememberedSectionValues().direction, 1);
    // dir.dir() is joined without a separator, so it already ends with one.
    const std::string meta = dir.dir() + "section/sec_meta.json";
    EXPECT_NE(ReadFileBytes(meta).find("\"road_type\":true"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.dir() + "section/sec_pt006.csv"));

    dlg->OnUpdateLine();
    dlg->OnVelmar();
    ASSERT_EQ(fakes.programs.calls.size(), 2u);
    EXPECT_EQ(fakes.programs.calls[0].program, "/k/kestra");
    EXPECT_EQ(fakes.programs.calls[0].args, (std::vector<std::string>{"/TOVAK", meta}));
    EXPECT_EQ(fakes.programs.calls[1].program, "/v/velmar");
    EXPECT_EQ(fakes.programs.calls[1].args,
              (std::vector<std::string>{"/GIS", dir.dir() + "section/Tovak_Velmar.xml"}));
}

}  // namespace
