// The orthophoto dialog over a small cloud and a small mosaic, with recording services.
#include "ortho/SaveOrthoTiff.h"

#include "ortho/ImageCtrl.h"
#include "ortho/OrthoImageIO.h"
#include "ortho/SetTextDlg.h"
#include "platform/Progress.h"
#include "OrthoDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>

using namespace ortho_testing;

namespace {

struct DialogTest : OrthoDialogFixture, ::testing::Test {
    DialogTest()
    {
        // 20 m wide, 10 m deep; the higher point first in the view's order.
        for (auto [x, y, z] : {std::array<float, 3>{0, 0, 5}, {20, 10, 1}, {10, 5, 3}}) {
            pcl::PointXYZRGB p;
            p.x = x;
            p.y = y;
            p.z = z;
            p.r = 200;
            cloud->push_back(p);
        }
    }
    void WriteMosaic(const std::string& worldFile = "0.5\n0\n0\n-0.5\n10.25\n99.75\n")
    {
        ASSERT_TRUE(cv::imwrite(dir.file("scene_mesh_texture.tif"), cv::Mat(200, 400, CV_8UC3, cv::Scalar(9, 9, 9))));
        testing_support::WriteFileBytes(dir.file("scene_mesh_texture.tfw"), worldFile);
    }
    // Saves "geo.tif" through gdal_translate: its arguments.
    std::vector<std::string> SaveGeoTiff(CSaveOrthoTiff& dlg)
    {
        fakes.programs.passThrough = true;
        fakes.dialogs.paths = {dir.file("geo.tif")};
        dlg.SaveOrthoGeoTiff();
        EXPECT_EQ(fakes.programs.calls.size(), 1u);
        return fakes.programs.calls.empty() ? std::vector<std::string>(11) : fakes.programs.calls[0].args;
    }
};

}  // namespace

TEST_F(DialogTest, MosaicOpensRenderedWithItsBoundsAndSizes)
{
    WriteMosaic();
    CSaveOrthoTiff dlg;
    Open(dlg);
    EXPECT_TRUE(Child<QRadioButton>(dlg, "mosaicRadio")->isChecked());
    ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
    EXPECT_EQ(dlg.ImageCtrl().sourceImage->size(), QSize(400, 200));
    EXPECT_EQ(Child<QLineEdit>(dlg, "widthEdit")->text(), "400");
    EXPECT_EQ(Child<QLineEdit>(dlg, "heightEdit")->text(), "200");
    EXPECT_TRUE(Child<QLineEdit>(dlg, "widthEdit")->isReadOnly());
    // The image's outer edges: half a 0.5 m pixel out from the first centre (10.25, 99.75).
    EXPECT_EQ(Child<QLineEdit>(dlg, "northMin")->text(), "0.000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "northMax")->text(), "100.000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "eastMin")->text(), "10.000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "eastMax")->text(), "210.000");
    EXPECT_EQ(RememberedOrthoValues().width, 2048);
}

TEST_F(DialogTest, TheMosaicOfALocalSceneKeepsTheZoneOfItsWorldFile)
{
    // The converter added the local origin back into the world file, as it writes it: the
    // origin must not be added a second time. The cloud's offset includes it.
    WriteMosaic("0.500000000\r\n0.0\r\n0.0\r\n-0.500000000\r\n-6889.750\r\n-34900.250");
    project.coordinateSystem = 9;
    project.localOrigin = {-6900.0, -35000.0, 40.0};
    viewOffset = {-6900.0, -35000.0, 40.0};
    CSaveOrthoTiff dlg;
    Open(dlg);
    EXPECT_EQ(Child<QLineEdit>(dlg, "northMin")->text(), "-35000.000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "northMax")->text(), "-34900.000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "eastMin")->text(), "-6890.000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "eastMax")->text(), "-6690.000");

    const std::vector<std::string> args = SaveGeoTiff(dlg);
    EXPECT_EQ(args[3], "EPSG:6677");
    EXPECT_EQ(args[7], "-6890.000");
    EXPECT_EQ(args[8], "-34900.000");
    EXPECT_EQ(args[10], "-35000.000");
}

TEST_F(DialogTest, EcefSavesPlainTiffAndAChosenZoneMakesAGeoTiff)
{
    WriteMosaic();
    project.coordinateSystem = 0;
    CSaveOrthoTiff dlg;
    Open(dlg);
    QComboBox* zones = Child<QComboBox>(dlg, "zoneCombo");
    EXPECT_EQ(zones->count(), 19);
    EXPECT_EQ(zones->currentIndex(), -1);

    // Told first that the file will have no georeference: "No" goes back to the dialog with
    // nothing asked or written, "Yes" saves the plain TIFF.
    fakes.dialogs.paths = {dir.file("plain")};
    fakes.messages.answers = {platform::Answer::No};
    dlg.SaveOrthoGeoTiff();
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{kNoGeoreferenceText});
    EXPECT_EQ(fakes.messages.shown[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_TRUE(fakes.dialogs.titles.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("plain.tif")));

    dlg.SaveOrthoGeoTiff();
    EXPECT_TRUE(fakes.programs.calls.empty());
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{kNoGeoreferenceText, kNoGeoreferenceText,
                                                                "保存しました。\n" + dir.file("plain.tif")}));
    EXPECT_EQ(ReadImageFile(dir.file("plain.tif")).size(), QSize(400, 200));

    zones->setCurrentIndex(8);
    const std::vector<std::string> args = SaveGeoTiff(dlg);
    EXPECT_EQ(args[3], "EPSG:6677");
    EXPECT_EQ(args[7], "10.000");
    EXPECT_EQ(args[10], "0.000");
    EXPECT_EQ(fakes.messages.Texts().back(), "保存しました。\n" + dir.file("geo.tif"));
}

TEST_F(DialogTest, TheZoneChosenLastIsOfferedWhenTheProjectHasNone)
{
    WriteMosaic();
    project.coordinateSystem = 0;  // ECEF
    {
        CSaveOrthoTiff dlg;
        Open(dlg);
        QComboBox* zones = Child<QComboBox>(dlg, "zoneCombo");
        EXPECT_EQ(zones->currentIndex(), -1);
        zones->setCurrentIndex(4);
        emit zones->activated(4);
    }
    struct Case {
        int projectZone;
        int shown;  // combo index
    };
    // A project in a zone keeps its own: its cloud lies in it.
    for (const Case c : {Case{0, 4}, Case{9, 8}, Case{25, 4}}) {
        project.coordinateSystem = c.projectZone;
        CSaveOrthoTiff dlg;
        Open(dlg);
        EXPECT_EQ(Child<QComboBox>(dlg, "zoneCombo")->currentIndex(), c.shown) << c.projectZone;
    }
    // The remembered zone makes the GeoTIFF without a question.
    project.coordinateSystem = 0;
    CSaveOrthoTiff dlg;
    Open(dlg);
    EXPECT_EQ(SaveGeoTiff(dlg)[3], "EPSG:6673");
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"保存しました。\n" + dir.file("geo.tif")});
}

TEST_F(DialogTest, WithoutMosaicItOpensInThePointPlotAndNamesWhatIsMissing)
{
    project.coordinateSystem = 9;
    CSaveOrthoTiff dlg;
    Open(dlg);
    EXPECT_EQ(Child<QComboBox>(dlg, "zoneCombo")->currentText().toStdString(),
              "9系 東京,福島,栃木,茨城,埼玉,千葉,群馬,神奈川");
    EXPECT_TRUE(Child<QRadioButton>(dlg, "plotRadio")->isChecked());
    EXPECT_EQ(dlg.ImageCtrl().sourceImage, nullptr);
    EXPECT_TRUE(fakes.messages.shown.empty());

    // The user picks the mosaic all the same: told which files are missing, nothing shown,
    // no file asked for.
    Child<QRadioButton>(dlg, "mosaicRadio")->click();
    Child<QPushButton>(dlg, "updateButton")->click();
    const std::string missing =
        "写真モザイクがありません。\n" + dir.file("scene_mesh_texture.tif") + "\n" + dir.file("scene_mesh_texture.tfw");
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{missing});
    EXPECT_EQ(dlg.ImageCtrl().sourceImage, nullptr);
    fakes.dialogs.paths = {dir.file("x.tif")};
    Child<QPushButton>(dlg, "saveButton")->click();
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>(2, missing));
    EXPECT_TRUE(fakes.dialogs.titles.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.tif")));
    EXPECT_TRUE(fakes.programs.calls.empty());
}

TEST_F(DialogTest, EmptyCloudIsNamedAndNothingRendered)
{
    cloud->clear();
    RememberedOrthoValues().renderMode = 1;
    CSaveOrthoTiff dlg;
    Open(dlg);
    Child<QPushButton>(dlg, "updateButton")->click();
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"点群がありません。"});
    EXPECT_EQ(dlg.ImageCtrl().sourceImage, nullptr);
}

TEST_F(DialogTest, PointPlotWaitsForUpdateAndKeepsTheViewsCloud)
{
    RememberedOrthoValues().renderMode = 1;
    CSaveOrthoTiff dlg;
    Open(dlg);
    EXPECT_EQ(dlg.ImageCtrl().sourceImage, nullptr);
    EXPECT_FALSE(Child<QLineEdit>(dlg, "widthEdit")->isReadOnly());
    QLineEdit* width = Child<QLineEdit>(dlg, "widthEdit");
    width->setText("1000");
    emit width->editingFinished();
    EXPECT_EQ(Child<QLineEdit>(dlg, "heightEdit")->text(), "501");

    width->setText("1500");
    Child<QPushButton>(dlg, "updateButton")->click();
    ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
    EXPECT_EQ(dlg.ImageCtrl().sourceImage->size(), QSize(1500, 751));
    EXPECT_EQ(cloud->points[0].z, 5);  // the view's order stays
    EXPECT_EQ(cloud->points[1].z, 1);

    CSaveOrthoTiff next;
    Open(next);
    EXPECT_EQ(Child<QLineEdit>(next, "widthEdit")->text(), "1500");
    EXPECT_TRUE(Child<QRadioButton>(next, "plotRadio")->isChecked());
}

TEST_F(DialogTest, EnterClosesThePolygonAndCloseHandsTheListsBack)
{
    RememberedOrthoValues().renderMode = 1;
    Feature2D old;
    old.vertex = {CPoint2D(1, 1), CPoint2D(2, 2), CPoint2D(3, 1)};
    old.text = "old";
    dimensions = {old};
    CSaveOrthoTiff dlg;
    Open(dlg);
    EXPECT_TRUE(Child<QCheckBox>(dlg, "dimensionCheck")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dlg, "areaCheck")->isChecked());
    dlg.RenderOrthoPoints();
    CImageCtrl& ctrl = dlg.ImageCtrl();
    ctrl.askLabel = [](std::string&) { return true; };
    ctrl.OnAddArea();
    EXPECT_TRUE(Child<QCheckBox>(dlg, "areaCheck")->isChecked());
    for (const CPoint2D& p : {CPoint2D(0, 0), CPoint2D(10, 0), CPoint2D(10, 10)})
        ctrl.AddVertex(p);
    dlg.show();
    // Even with the focus on a button, Enter closes the polygon and not the dialog.
    QPushButton* save = Child<QPushButton>(dlg, "saveButton");
    QTest::keyClick(save, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(fakes.dialogs.titles.empty());
    ASSERT_EQ(ctrl.areas.size(), 1u);
    EXPECT_EQ(ctrl.areas[0].text, "0.01 ha");
    EXPECT_TRUE(areas.empty());  // not yet handed back

    dlg.reject();  // Esc leaves the document alone
    EXPECT_TRUE(areas.empty());
    Child<QPushButton>(dlg, "closeButton")->click();
    EXPECT_EQ(areas.size(), 1u);
    EXPECT_EQ(dimensions.size(), 1u);
}

TEST_F(DialogTest, MiddleDragPansInImagePixels)
{
    WriteMosaic();
    CSaveOrthoTiff dlg;
    Open(dlg);
    CImageCtrl& ctrl = dlg.ImageCtrl();
    ctrl.fitScale = 0.5;
    ctrl.zoom = 1.0;
    const QPoint start = ctrl.centrePixel;
    QTest::mousePress(&ctrl, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 100), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(&ctrl, &move);
    QTest::mouseRelease(&ctrl, Qt::MiddleButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_EQ(ctrl.centrePixel, start + QPoint(-100, 0));
    EXPECT_EQ(ctrl.panning, 0);
}

TEST_F(DialogTest, AClickPicksTheCentreOfTheImagePixelUnderTheMouse)
{
    WriteMosaic();  // 0.5 m pixels from the outer corner (10, 100)
    CSaveOrthoTiff dlg;
    Open(dlg);
    CImageCtrl& ctrl = dlg.ImageCtrl();
    ctrl.resize(400, 400);
    ctrl.fitScale = 1.0;
    ctrl.zoom = 4.0;  // four screen pixels an image pixel
    ctrl.centrePixel = QPoint(200, 100);
    // Image pixel 200 spans client x 200 to 203 (the image drawn from 200 - 800), 199 ends at 199.
    struct Case {
        int clientX;
        int pixelX;
    };
    for (const Case c : {Case{199, 199}, Case{200, 200}, Case{202, 200}, Case{203, 200}, Case{204, 201}}) {
        EXPECT_EQ(ctrl.ScreenToImage(QPoint(c.clientX, 201)), QPoint(c.pixelX, 100)) << c.clientX;
        const CPoint2D p = ctrl.ScreenToWorld(QPoint(c.clientX, 201));
        EXPECT_DOUBLE_EQ(p.x, 10 + (c.pixelX + 0.5) * 0.5) << c.clientX;
        EXPECT_DOUBLE_EQ(p.y, 100 - 100.5 * 0.5) << c.clientX;
    }
    // A dimension's first click, on the right edge of pixel (200, 100).
    ctrl.OnAddDimension();
    QTest::mouseClick(&ctrl, Qt::LeftButton, Qt::NoModifier, QPoint(203, 203));
    ASSERT_EQ(ctrl.current.vertex.size(), 1u);
    EXPECT_DOUBLE_EQ(ctrl.current.vertex[0].x, 110.25);
    EXPECT_DOUBLE_EQ(ctrl.current.vertex[0].y, 49.75);
}

TEST_F(DialogTest, WithoutCloudNothingIsStoredAndCloseLeavesTheDocument)
{
    Feature2D kept;
    kept.text = "kept";
    areas = {kept};
    CSaveOrthoTiff dlg;
    dlg.SetSource(nullptr, viewOffset, Document());
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.RenderOrthoPoints(), nullptr);
    dlg.accept();
    EXPECT_EQ(areas.size(), 1u);
}

TEST_F(DialogTest, LabelDialogReturnsTheEditedTextOnOkOnly)
{
    SetTextDlg dlg;
    dlg.SetText("50.00m");
    QLineEdit* edit = dlg.findChild<QLineEdit*>("labelEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "50.00m");
    edit->setText(QString::fromUtf8("擁壁 50m"));
    dlg.reject();
    EXPECT_EQ(dlg.GetText(), "50.00m");
    dlg.accept();
    EXPECT_EQ(dlg.GetText(), "擁壁 50m");
    EXPECT_EQ(dlg.windowTitle().toStdString(), "文字設定");
}

TEST_F(DialogTest, FitsASmallScreenWithASquareImageArea)
{
    // 1024 x 768 less a window frame's title bar and borders.
    const QSize screen(1024 - 10, 768 - 40);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        WriteMosaic();
        RememberedOrthoValues().renderMode = mode;
        CSaveOrthoTiff dlg;
        Open(dlg);
        if (mode == 1)
            dlg.RenderOrthoPoints();
        dlg.show();
        dlg.resize(screen);
        QApplication::processEvents();
        EXPECT_LE(dlg.width(), screen.width());
        EXPECT_LE(dlg.height(), screen.height());
        for (const char* name : {"closeButton", "saveButton", "updateButton"}) {
            const QWidget* w = Child<QWidget>(dlg, name);
            EXPECT_TRUE(dlg.rect().contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()))) << name;
        }
        const QSize least = dlg.ImageCtrl().minimumSize();
        EXPECT_EQ(least.width(), least.height());
        EXPECT_GE(least.width(), 400);
        // The image is shown whole at its own aspect.
        const CImageCtrl& ctrl = dlg.ImageCtrl();
        ASSERT_NE(ctrl.sourceImage, nullptr);
        const QSize shown(int(ctrl.sourceImage->width() * ctrl.fitScale), int(ctrl.sourceImage->height() * ctrl.fitScale));
        EXPECT_LE(shown.width(), ctrl.width());
        EXPECT_LE(shown.height(), ctrl.height());
        EXPECT_TRUE(shown.width() == ctrl.width() || shown.height() == ctrl.height());
    }
}

TEST_F(DialogTest, ASizeBeyondTheFreeMemoryIsRefusedBeforeRenderingAndTheValuesTypedStay)
{
    RememberedOrthoValues().renderMode = 1;
    CSaveOrthoTiff dlg;
    std::uint64_t free = 0;
    dlg.availableMemory = [&free] { return free; };
    Open(dlg);
    QLineEdit* width = Child<QLineEdit>(dlg, "widthEdit");
    QLineEdit* height = Child<QLineEdit>(dlg, "heightEdit");
    width->setText("1000");
    free = 8'000'000;
    Child<QPushButton>(dlg, "updateButton")->click();
    const QImage* shown = dlg.ImageCtrl().sourceImage;
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->size(), QSize(1000, 501));

    // 8000 x 4001 takes 128 032 000 bytes of image and 10 656 000 of its reduced levels; the
    // image shown and its levels (2 004 000 and 156 000 bytes) go before them.
    width->setText("8000");
    emit width->editingFinished();
    ASSERT_EQ(height->text(), "4001");
    const struct {
        std::uint64_t free;
        const char* refusal;  // "" renders
    } cases[] = {
        {100'000'000, "画像の大きさ 8000 × 4001 の描画に 139 MB 必要ですが、空きメモリーは 102 MB です。"},
        {136'527'999, "画像の大きさ 8000 × 4001 の描画に 139 MB 必要ですが、空きメモリーは 138 MB です。"},
        {136'528'000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        fakes.messages.shown.clear();
        free = c.free;
        Child<QPushButton>(dlg, "updateButton")->click();
        if (*c.refusal) {
            EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{c.refusal});
            EXPECT_EQ(dlg.ImageCtrl().sourceImage, shown);  // the image shown before stays
            EXPECT_EQ(shown->size(), QSize(1000, 501));
            EXPECT_EQ(width->text(), "8000");
            EXPECT_EQ(height->text(), "4001");
            EXPECT_EQ(RememberedOrthoValues().width, 1000);
            // Saving needs what the render needs and more: refused before a file is asked for.
            fakes.dialogs.paths = {dir.file("big.tif")};
            Child<QPushButton>(dlg, "saveButton")->click();
            ASSERT_EQ(fakes.messages.shown.size(), 2u);
            const std::string& save = fakes.messages.shown[1].text;
            EXPECT_EQ(save.rfind("画像の大きさ 8000 × 4001 の保存に ", 0), 0u) << save;
            EXPECT_NE(save.find(std::string(c.refusal).substr(std::string(c.refusal).find("、"))), std::string::npos)
                << save;
            EXPECT_TRUE(fakes.dialogs.titles.empty());
        } else {
            EXPECT_TRUE(fakes.messages.shown.empty());
            ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
            EXPECT_EQ(dlg.ImageCtrl().sourceImage->size(), QSize(8000, 4001));
            EXPECT_EQ(RememberedOrthoValues().width, 8000);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.tif")));

    // The mosaic's size is its own: with no memory free it is refused as the dialog opens.
    WriteMosaic();
    RememberedOrthoValues().renderMode = 0;
    fakes.messages.shown.clear();
    free = 0;
    CSaveOrthoTiff mosaic;
    mosaic.availableMemory = [&free] { return free; };
    Open(mosaic);
    EXPECT_EQ(fakes.messages.Texts(),
              std::vector<std::string>{"画像の大きさ 400 × 200 の描画に 1 MB 必要ですが、空きメモリーは 0 MB です。"});
    EXPECT_EQ(mosaic.ImageCtrl().sourceImage, nullptr);
}

TEST_F(DialogTest, AGeoTiffSaveCountsGdalTranslateInItsMemoryCheck)
{
    RememberedOrthoValues().renderMode = 1;
    project.coordinateSystem = 9;
    CSaveOrthoTiff dlg;
    std::uint64_t free = 8'000'000;
    dlg.availableMemory = [&free] { return free; };
    Open(dlg);
    Child<QLineEdit>(dlg, "widthEdit")->setText("1000");
    Child<QPushButton>(dlg, "updateButton")->click();
    ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
    fakes.programs.passThrough = true;

    // 1000 x 501: 2 004 000 bytes of image and 156 000 of levels, shown now and made again; the
    // GeoTIFF's conversion then takes gdal_translate's bounded 160 MiB and a megabyte to copy
    // its output: 170 980 736 bytes. A plain TIFF needs a few megabytes.
    ASSERT_EQ(GdalTranslateBytes(), 167'772'160u);
    const struct {
        int zone;  // combo index
        std::uint64_t free;
        const char* refusal;  // "" saves
    } cases[] = {
        {8, 167'772'160, "画像の大きさ 1000 × 501 の保存に 171 MB 必要ですが、空きメモリーは 169 MB です。"},
        {-1, 167'772'160, ""},
        {8, 168'820'736, ""},  // in the place of the image shown
        {8, 170'980'736, ""},  // beside it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.zone) + " " + std::to_string(c.free));
        fakes.messages.shown.clear();
        fakes.dialogs.titles.clear();
        fakes.programs.calls.clear();
        free = c.free;
        Child<QComboBox>(dlg, "zoneCombo")->setCurrentIndex(c.zone);
        const std::string path = dir.file("saved" + std::to_string(c.free) + ".tif");
        fakes.dialogs.paths = {path};
        Child<QPushButton>(dlg, "saveButton")->click();
        if (*c.refusal) {
            EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{c.refusal});
            EXPECT_TRUE(fakes.dialogs.titles.empty());
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_EQ(fakes.messages.Texts().back(), "保存しました。\n" + path);
            EXPECT_EQ(fakes.programs.calls.size(), c.zone < 0 ? 0u : 1u);
            EXPECT_EQ(ReadImageFile(path).size(), QSize(1000, 501));
        }
        ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
        EXPECT_EQ(dlg.ImageCtrl().sourceImage->size(), QSize(1000, 501));
    }
}

namespace {

// What the progress of a render or a save was told, kept after it ends; it cancels from the
// `cancelAt`-th range on (0: never).
struct ProgressLog {
    std::vector<std::string> titles;
    int ranges = 0;
    int lastPos = 0, lastUpper = -1;
    int cancelAt = 0;

    std::unique_ptr<platform::IProgress> Make(const std::string& title)
    {
        titles.push_back(title);
        struct Logged : platform::IProgress {
            ProgressLog& log;
            explicit Logged(ProgressLog& l) : log(l) {}
            void SetRange(int, int upper) override
            {
                ++log.ranges;
                log.lastUpper = upper;
            }
            void SetPos(int pos) override { log.lastPos = pos; }
            bool PumpAndCheckCancel() override { return log.cancelAt > 0 && log.ranges >= log.cancelAt; }
        };
        return std::make_unique<Logged>(*this);
    }
};

}  // namespace

TEST_F(DialogTest, ALongRenderOrSaveShowsTheProgressAndItsCancelLeavesNothing)
{
    RememberedOrthoValues().renderMode = 1;
    project.coordinateSystem = 9;  // no question before saving
    CSaveOrthoTiff dlg;
    ProgressLog log;
    dlg.makeProgress = [&log](const std::string& title) { return log.Make(title); };
    Open(dlg);
    // Shorter than a second: nothing shown.
    Child<QPushButton>(dlg, "updateButton")->click();
    EXPECT_TRUE(log.titles.empty());
    ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);

    // Longer: shown, and followed to its end.
    dlg.progressDelayMs = 0;
    Child<QLineEdit>(dlg, "widthEdit")->setText("1200");
    Child<QPushButton>(dlg, "updateButton")->click();
    EXPECT_EQ(log.titles, std::vector<std::string>{"オルソ画像の描画"});
    EXPECT_EQ(log.lastPos, log.lastUpper);
    EXPECT_EQ(RememberedOrthoValues().width, 1200);

    // Cancelled while rendering: no message, the size not remembered, the image shown before
    // still shown.
    log.cancelAt = 1;
    Child<QLineEdit>(dlg, "widthEdit")->setText("1300");
    Child<QPushButton>(dlg, "updateButton")->click();
    ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);
    EXPECT_EQ(dlg.ImageCtrl().sourceImage->width(), 1200);
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_EQ(RememberedOrthoValues().width, 1200);

    // A save cancelled while it writes (its third step, after the render and the levels)
    // leaves the file that was there, and says nothing.
    const std::string path = dir.file("kept.tif");
    testing_support::WriteFileBytes(path, "old");
    log = ProgressLog{{}, 0, 0, -1, 3};
    fakes.dialogs.paths = {path};
    Child<QPushButton>(dlg, "saveButton")->click();
    EXPECT_EQ(log.titles, std::vector<std::string>{"オルソ画像の保存"});
    EXPECT_EQ(log.ranges, 3);
    EXPECT_EQ(testing_support::ReadFileBytes(path), "old");
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_TRUE(fakes.programs.calls.empty());
    ASSERT_NE(dlg.ImageCtrl().sourceImage, nullptr);  // the render itself went through

    log.cancelAt = 0;
    fakes.programs.passThrough = true;
    fakes.dialogs.paths = {path};
    Child<QPushButton>(dlg, "saveButton")->click();
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"保存しました。\n" + path});
    EXPECT_EQ(ReadImageFile(path).size(), QSize(1300, 651));
}

