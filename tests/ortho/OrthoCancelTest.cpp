// Cancel of the orthophoto dialog's render and GeoTIFF save, pressed on the progress dialog in
// each phase, in a shown window with a window manager. gdal_translate is a stand-in first on the
// PATH that starts a child of its own and waits for it, as a wrapped converter would; asked to,
// it hands over to the real one.
#include "ortho/ImageCtrl.h"
#include "ortho/OrthoImageIO.h"
#include "ortho/SaveOrthoTiff.h"
#include "project/ProgressDialog.h"
#include "OrthoDialogFixture.h"
#include "support/ProgramRun.h"
#include "support/XScreen.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace ortho_testing;

namespace {

// The steps of a render and a save, in the order the progress is given their ranges.
enum class Phase { None, Plot, Levels, Tiff, Conversion };

const char* Name(Phase p)
{
    switch (p) {
    case Phase::Plot: return "plot";
    case Phase::Levels: return "levels";
    case Phase::Tiff: return "tiff";
    case Phase::Conversion: return "conversion";
    default: return "none";
    }
}

// Where the screenshots of a run are kept to be looked at (TOVAK_TEST_SHOTS), if anywhere.
void Keep(const QImage& image, const std::string& name)
{
    if (const char* dir = std::getenv("TOVAK_TEST_SHOTS"))
        image.save(QString::fromStdString(std::string(dir) + "/" + name));
}

struct CancelTest : OrthoDialogFixture, ::testing::Test {
    testing_support::TempDir bin;      // the stand-in gdal_translate
    testing_support::TempDir scratch;  // the system's temporary folder, for the save's scratch
    testing_support::TempDir pids;     // what the stand-in tells of itself
    QByteArray oldPath, oldTmp;
    Phase cancelIn = Phase::None;
    int ranges = 0;
    bool progressShownAtMessage = false;
    std::chrono::steady_clock::time_point clicked;

    CancelTest()
    {
        // Enough points for the plot to report several times.
        for (int i = 0; i < 20000; ++i) {
            pcl::PointXYZRGB p;
            p.x = float(i % 200) * 0.1f;
            p.y = float(i / 200) * 0.1f;
            p.z = float(i % 7);
            p.g = 150;
            cloud->push_back(p);
        }
        RememberedOrthoValues().renderMode = 1;
        project.coordinateSystem = 9;
        oldPath = qgetenv("PATH");
        oldTmp = qgetenv("TMPDIR");
        const std::string standIn = bin.file("gdal_translate");
        testing_support::WriteFileBytes(standIn, "#!/bin/sh\n"
                                                 "if [ ! -e '" + pids.file("wait") + "' ]; then\n"
                                                 "  PATH='" + oldPath.toStdString() + "' exec gdal_translate \"$@\"\n"
                                                 "fi\n"
                                                 "echo $$ > '" + pids.file("converter.new") + "'\n"
                                                 "sleep 120 &\n"
                                                 "echo $! >> '" + pids.file("converter.new") + "'\n"
                                                 "mv '" + pids.file("converter.new") + "' '" + pids.file("converter") + "'\n"
                                                 "wait\n");
        std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(bin.path().string()) + ":" + oldPath);
        qputenv("TMPDIR", QByteArray::fromStdString(scratch.path().string()));
        fakes.programs.passThrough = true;
        fakes.messages.onShow = [this](const std::string&) {
            for (QWidget* w : QApplication::topLevelWidgets())
                progressShownAtMessage = progressShownAtMessage || (qobject_cast<CProgressDialog*>(w) && w->isVisible());
        };
    }
    ~CancelTest() override
    {
        qputenv("PATH", oldPath);
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    }

    // Whether the phase to cancel in has come: the progress has its range, or the converter runs.
    bool Due() const
    {
        if (cancelIn == Phase::Conversion)
            return std::filesystem::exists(pids.file("converter"));
        return cancelIn != Phase::None && ranges >= int(cancelIn);
    }

    // The dialog shown as the view's command shows it, its progress the real one at once, whose
    // Cancel is clicked when the phase has come.
    void Show(CSaveOrthoTiff& dlg)
    {
        dlg.progressDelayMs = 0;
        dlg.makeProgress = [this, &dlg](const std::string& title) -> std::unique_ptr<platform::IProgress> {
            struct Clicking : platform::IProgress {
                CancelTest& test;
                std::unique_ptr<CProgressDialog> dialog;
                Clicking(CancelTest& t, QWidget* parent) : test(t), dialog(std::make_unique<CProgressDialog>(parent)) {}
                void SetRange(int lower, int upper) override
                {
                    ++test.ranges;
                    dialog->SetRange(lower, upper);
                }
                void SetPos(int pos) override { dialog->SetPos(pos); }
                bool PumpAndCheckCancel() override
                {
                    if (test.Due() && dialog->isVisible()) {
                        if (test.cancelIn == Phase::Conversion)
                            Keep(testing_support::XScreen().Grab(QRect(0, 0, 1280, 1024)), "ortho-cancel-conversion.png");
                        test.clicked = std::chrono::steady_clock::now();
                        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
                    }
                    return dialog->PumpAndCheckCancel();
                }
            };
            auto progress = std::make_unique<Clicking>(*this, &dlg);
            progress->dialog->setWindowTitle(QString::fromStdString(title));
            progress->dialog->show();
            return progress;
        };
        Open(dlg);
        dlg.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    // Renders at width by "ビューを更新", cancelling in phase.
    void Update(CSaveOrthoTiff& dlg, int width, Phase phase)
    {
        Child<QLineEdit>(dlg, "widthEdit")->setText(QString::number(width));
        cancelIn = phase;
        ranges = 0;
        QTest::mouseClick(Child<QPushButton>(dlg, "updateButton"), Qt::LeftButton);
    }

    // What the screen shows of the image area.
    QImage ImageArea(CSaveOrthoTiff& dlg)
    {
        QApplication::processEvents();
        QTest::qWait(200);
        CImageCtrl& ctrl = dlg.ImageCtrl();
        testing_support::XScreen screen;
        return screen.Grab(QRect(ctrl.mapToGlobal(QPoint(0, 0)), ctrl.size()));
    }

    // Milliseconds from the click on Cancel to now.
    long long SinceClick() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked)
            .count();
    }
};

}  // namespace

TEST_F(CancelTest, CancelInEachPhaseOfAGeoTiffSaveEndsItWithNothingWrittenOrSaid)
{
    testing_support::WriteFileBytes(pids.file("wait"), "");
    for (const Phase phase : {Phase::Plot, Phase::Levels, Phase::Tiff, Phase::Conversion}) {
        SCOPED_TRACE(Name(phase));
        RememberedOrthoValues() = OrthoRememberedValues();
        RememberedOrthoValues().renderMode = 1;
        fakes.messages.shown.clear();
        fakes.programs.calls.clear();
        std::filesystem::remove(pids.file("converter"));
        CSaveOrthoTiff dlg;
        Show(dlg);
        Update(dlg, 1000, Phase::None);
        ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);

        const std::string path = dir.file(std::string(Name(phase)) + ".tif");
        fakes.dialogs.paths = {path};
        Child<QLineEdit>(dlg, "widthEdit")->setText("1300");
        cancelIn = phase;
        ranges = 0;
        QTest::mouseClick(Child<QPushButton>(dlg, "saveButton"), Qt::LeftButton);
        RecordProperty(std::string("cancel_ms_") + Name(phase), std::to_string(SinceClick()));

        EXPECT_TRUE(fakes.messages.shown.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));  // the scratch folder went
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<CProgressDialog*>(w) && w->isVisible());
        // The render that was cancelled leaves the image shown before; a finished one shows its own.
        ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
        EXPECT_EQ(dlg.ImageCtrl().sourceImage->width(), phase <= Phase::Levels ? 1000 : 1300);
        EXPECT_EQ(RememberedOrthoValues().width, phase <= Phase::Levels ? 1000 : 1300);
        EXPECT_EQ(fakes.programs.calls.size(), phase == Phase::Conversion ? 1u : 0u);
        if (phase == Phase::Conversion) {
            // The converter and the child it started are gone, not left to run on.
            std::ifstream in(pids.file("converter"));
            pid_t converter = 0, child = 0;
            in >> converter >> child;
            ASSERT_GT(converter, 0);
            ASSERT_GT(child, 0);
            EXPECT_TRUE(testing_support::GoneWithin(converter, 5000));
            EXPECT_TRUE(testing_support::GoneWithin(child, 5000));
        }
    }
}

TEST_F(CancelTest, ASaveThatEndsClosesItsProgressBeforeItsMessage)
{
    // The real gdal_translate converts.
    CSaveOrthoTiff dlg;
    Show(dlg);
    const std::string path = dir.file("geo.tif");
    fakes.dialogs.paths = {path};
    Child<QLineEdit>(dlg, "widthEdit")->setText("1300");
    QTest::mouseClick(Child<QPushButton>(dlg, "saveButton"), Qt::LeftButton);
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"保存しました。\n" + path});
    EXPECT_FALSE(progressShownAtMessage);
    const std::string info = testing_support::RunCommand({"gdalinfo", path}).printed;
    EXPECT_NE(info.find("ID[\"EPSG\",6677]"), std::string::npos) << info;
    EXPECT_NE(info.find("Size is 1300, "), std::string::npos) << info;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(CancelTest, ACancelledRenderKeepsTheImageShownOrSaysHowToGetItBack)
{
    struct Case {
        Phase phase;
        bool roomForBoth;
    };
    for (const Case c : {Case{Phase::Plot, true}, Case{Phase::Levels, true}, Case{Phase::Plot, false},
                         Case{Phase::Levels, false}}) {
        SCOPED_TRACE(std::string(Name(c.phase)) + (c.roomForBoth ? " beside" : " in place"));
        RememberedOrthoValues() = OrthoRememberedValues();
        RememberedOrthoValues().renderMode = 1;
        CSaveOrthoTiff dlg;
        Show(dlg);
        Feature2D area;
        area.vertex = {CPoint2D(2, 2), CPoint2D(18, 2), CPoint2D(10, 9)};
        area.text = "area";
        dlg.ImageCtrl().areas = {area};
        dlg.ImageCtrl().showAreas = 1;
        Update(dlg, 1000, Phase::None);
        const QImage* before = dlg.ImageCtrl().sourceImage;
        ASSERT_NE(before, nullptr);
        const QImage screenBefore = ImageArea(dlg);

        // Room for the new image and its levels, and for the one shown beside them or not.
        const int height = COrthoModel::HeightForWidth(dlg.Model().extent, 1300);
        const std::uint64_t need = std::uint64_t(1300) * std::uint64_t(height) * 4 + OrthoImageLevels::BytesFor(1300, height);
        const std::uint64_t free = c.roomForBoth ? need : need - 1;
        dlg.availableMemory = [free] { return free; };
        Update(dlg, 1300, c.phase);
        EXPECT_TRUE(fakes.messages.shown.empty());
        EXPECT_EQ(RememberedOrthoValues().width, 1000);
        EXPECT_EQ(Child<QLineEdit>(dlg, "widthEdit")->text(), "1300");  // the value typed stays
        const QImage screenAfter = ImageArea(dlg);
        Keep(screenAfter, std::string("ortho-cancel-") + Name(c.phase) + (c.roomForBoth ? "-beside.png" : "-in-place.png"));
        if (c.roomForBoth) {
            // The image and its annotations as they were, on screen too.
            EXPECT_EQ(dlg.ImageCtrl().sourceImage, before);
            EXPECT_EQ(before->width(), 1000);
            EXPECT_TRUE(dlg.ImageCtrl().emptyText.isEmpty());
            EXPECT_EQ(screenAfter, screenBefore);
        } else {
            // It had to go to make room: the image area says how to get it back.
            EXPECT_EQ(dlg.ImageCtrl().sourceImage, nullptr);
            EXPECT_EQ(dlg.ImageCtrl().emptyText.toStdString(), kShownImageReleasedText);
            EXPECT_NE(screenAfter, screenBefore);
            // ... and "ビューを更新" does, in the room the image shown took.
            dlg.availableMemory = [need] { return need; };
            Update(dlg, 1300, Phase::None);
            ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
            EXPECT_EQ(dlg.ImageCtrl().sourceImage->width(), 1300);
            EXPECT_TRUE(dlg.ImageCtrl().emptyText.isEmpty());
        }
    }
}
