// The 3D scene on a real X display (Xvfb): what is shown reaches the screen, picks come back
// in exact absolute coordinates with a large offset, a rectangle deletion keeps the absolute
// coordinates of points and of earlier picks, and a cloud too large to draw whole while the
// camera moves is sampled then, refined to every point at rest between frames, and drawn whole
// in screenshots and for picks.
#include "view/scene/CloudLayer.h"
#include "view/scene/PclScene.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/MeshTexture.h"
#include "view/cloudio/ObjMesh.h"

#include "support/ForgedJpeg.h"
#include "support/SceneTestMain.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QApplication>
#include <QVTKOpenGLNativeWidget.h>
#include <QTest>
#include <QImage>
#include <QWidget>

#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <thread>

using scene::PickEvent;
using scene::Vec3d;

namespace {

// Survey-sized offset: plane rectangular northing/easting and a geocentric-sized value.
const Vec3d kOffset{123456.789, 4012345.678, 50.125};

// A 21 x 21 grid of points 1 unit apart around the origin, at height 0.
scene::SceneCloudPtr Grid()
{
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    for (int y = -10; y <= 10; ++y)
        for (int x = -10; x <= 10; ++x) {
            pcl::PointXYZRGB p;
            p.x = static_cast<float>(x);
            p.y = static_cast<float>(y);
            p.z = 0.0f;
            p.r = 255, p.g = 255, p.b = 0;
            cloud->push_back(p);
        }
    return cloud;
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(400, 300);
        scene = std::make_unique<scene::PclScene>(&host);
        scene->Widget()->resize(400, 300);
        host.show();
        QApplication::processEvents();
        scene->SetPickHandler([this](const PickEvent& e) { picks.push_back(e); });
    }

    void ShowGrid()
    {
        scene->ShowCloud(Grid(), kOffset);
        scene->PlaceCameraAboveCloud();
        scene->Render();
        QApplication::processEvents();
    }

    // Shift + left click on the screen position of a local point.
    PickEvent PickAt(const LinePoint3& local)
    {
        int x = 0, y = 0;
        scene->DisplayPosition(local, x, y);
        picks.clear();
        scene->ShiftClick(x, y, PickEvent::Left);
        EXPECT_EQ(picks.size(), 1u);
        return picks.empty() ? PickEvent() : picks.back();
    }

    QImage Screenshot(const std::string& name)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(scene->SaveScreenshot(path));
        return QImage(QString::fromStdString(path));
    }

    QWidget host;
    std::unique_ptr<scene::PclScene> scene;
    std::vector<PickEvent> picks;
    testing_support::TempDir dir;
};

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

int CountPixelsOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

int CountPixelsUnlike(const QImage& image, QRgb background)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
    return n;
}

}  // namespace

TEST(SceneTextTest, ShapeIdsLabelsAndBackgroundChannels)
{
    EXPECT_EQ(MakeShapeId("sec", 0, 2), "sec1_3");
    EXPECT_EQ(MakeShapeId("arrows", 0, 1), "arrows1_2");
    // North after "x:", east after "y:".
    EXPECT_EQ(scene::PointLabel({1, 2, 3}, {1000, 2000, 50}), "x:2002.000 y:1001.000 z:53.000");
    // The offset is summed in double: a single-precision sum would be off by centimetres.
    EXPECT_EQ(scene::PointLabel({0.25f, -0.5f, 1.0f}, kOffset), "x:4012345.178 y:123457.039 z:51.125");

    const std::vector<std::string> photos{"/p/in/IMG_0001.JPG", "/p/in/IMG_0002.JPEG"};
    EXPECT_EQ(scene::CameraLabel(photos, 0), "IMG_0001");
    EXPECT_EQ(scene::CameraLabel(photos, 1), "IMG_0002.");
    EXPECT_EQ(scene::CameraLabel(photos, 2), "");

    EXPECT_EQ(scene::BackgroundChannel(0xFFFFFF, 0), 0.99609375);
    EXPECT_EQ(scene::BackgroundChannel(0x804020, 0), 0x20 / 256.0);
    EXPECT_EQ(scene::BackgroundChannel(0x804020, 8), 0x40 / 256.0);
    EXPECT_EQ(scene::BackgroundChannel(0x804020, 16), 0x80 / 256.0);
}

TEST_F(SceneTest, BackgroundAndCloudReachTheScreen)
{
    // White is 255 / 256 on each channel, which the screen shows as 254.
    scene->SetBackgroundColor(0xFFFFFF);
    scene->Render();
    const QImage empty = Screenshot("empty.png");
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.pixel(5, 5) & 0xFFFFFF, 0xFEFEFEu);
    EXPECT_EQ(CountPixelsUnlike(empty, empty.pixel(5, 5)), 0);

    ShowGrid();
    const QImage shown = Screenshot("cloud.png");
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(CountPixelsUnlike(shown, empty.pixel(5, 5)), 100);
}

TEST_F(SceneTest, PickGivesExactAbsoluteCoordinates)
{
    ShowGrid();
    const PickEvent hit = PickAt({3, -4, 0});
    ASSERT_GE(hit.index, 0);
    EXPECT_EQ(hit.index, (-4 + 10) * 21 + (3 + 10));
    EXPECT_EQ(hit.local.x, 3.0f);
    EXPECT_EQ(hit.local.y, -4.0f);
    EXPECT_EQ(hit.absolute[0], 3.0 + kOffset[0]);
    EXPECT_EQ(hit.absolute[1], -4.0 + kOffset[1]);
    EXPECT_EQ(hit.absolute[2], kOffset[2]);

    // A click without Shift is not a pick.
    int x = 0, y = 0;
    scene->DisplayPosition({3, -4, 0}, x, y);
    picks.clear();
    scene->Drag(x, y, x, y);  // a press and release without Shift
    EXPECT_TRUE(picks.empty());
}

// More points than a frame draws while the camera moves, and more than the window can show: a
// dense block on the left and one lone point on the right.
TEST_F(SceneTest, LargeCloudIsSampledWhileMovingRefinedAtRestAndPickedWhole)
{
    const std::size_t n = scene::CloudLayer::MovingPointsMax() + 50000;
    const std::size_t columns = 500;
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    cloud->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        pcl::PointXYZRGB& p = (*cloud)[i];
        p.x = -10.0f + 6.0f * static_cast<float>(i % columns) / columns;
        p.y = -10.0f + 20.0f * static_cast<float>(i / columns) / static_cast<float>(n / columns);
        p.z = 0.0f;
        p.r = 200, p.g = 40, p.b = 10;
    }
    const std::size_t lone = n - 1;
    const LinePoint3 loneAt{6.5f, 3.25f, 1.5f};
    (*cloud)[lone].x = loneAt.x, (*cloud)[lone].y = loneAt.y, (*cloud)[lone].z = loneAt.z;

    auto* widget = qobject_cast<QVTKOpenGLNativeWidget*>(scene->Widget());
    ASSERT_NE(widget, nullptr);
    scene->SetBackgroundColor(0x000000);
    scene->ShowCloud(cloud, kOffset);
    scene->PlaceCameraAboveCloud();
    scene->Render();
    // The first still frame draws what the window can show, far fewer points than there are;
    // idle frames then add the rest by themselves, each one more.
    const std::size_t first = scene->DrawnLastFrame();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, n / 2);
    EXPECT_TRUE(scene->Refining());
    // A frame asked for meanwhile, as input asks for one, shows what is drawn and adds nothing:
    // the rest comes between frames.
    scene->Render();
    EXPECT_EQ(scene->DrawnLastFrame(), first);
    EXPECT_TRUE(scene->Refining());
    std::size_t last = first;
    bool grew = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            grew = grew && scene->DrawnLastFrame() >= last;
            last = scene->DrawnLastFrame();
            return !scene->Refining();
        },
        60000));
    EXPECT_TRUE(grew);
    EXPECT_GT(scene->DrawnLastFrame(), first);
    // At full detail the screen shows exactly what drawing every point shows (a screenshot).
    const QImage refined = widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QImage full = Screenshot("rest.png").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(refined, full);
    // The points keep their own colour, unlit.
    EXPECT_GT(CountPixelsOf(full, qRgb(200, 40, 10)), 5000);

    // A left-button drag turns the camera: the frames drawn meanwhile take a sample.
    vtkRenderWindowInteractor* iren = widget->interactor();
    iren->SetEventInformation(200, 150, 0, 0);
    iren->InvokeEvent(vtkCommand::LeftButtonPressEvent, nullptr);
    iren->SetEventInformation(210, 150, 0, 0);
    iren->InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
    EXPECT_GE(scene->DrawnLastFrame(), scene::CloudLayer::MovingPointsMin());
    EXPECT_LE(scene->DrawnLastFrame(), scene::CloudLayer::MovingPointsMax());
    EXPECT_FALSE(scene->Refining());
    // A screenshot taken meanwhile still shows every point.
    Screenshot("moving.png");
    EXPECT_EQ(scene->DrawnLastFrame(), n);
    iren->InvokeEvent(vtkCommand::LeftButtonReleaseEvent, nullptr);
    // At rest again the new view is refined until it matches the picture of every point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene->Refining(); }, 60000));
    EXPECT_EQ(widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32),
              Screenshot("turned.png").convertToFormat(QImage::Format_RGB32));

    // The lone point is picked exactly.
    scene->ResetCamera();
    scene->Render();
    const PickEvent hit = PickAt(loneAt);
    EXPECT_EQ(hit.index, static_cast<int>(lone));
    EXPECT_EQ(hit.local.x, loneAt.x);
    EXPECT_EQ(hit.local.y, loneAt.y);
    EXPECT_EQ(hit.local.z, loneAt.z);
    EXPECT_EQ(hit.absolute[0], 6.5 + kOffset[0]);
    EXPECT_EQ(hit.absolute[1], 3.25 + kOffset[1]);
    EXPECT_EQ(hit.absolute[2], 1.5 + kOffset[2]);
}

TEST_F(SceneTest, RectangleDeletesOnlyInDeletionModeAndKeepsAbsoluteCoordinates)
{
    ShowGrid();
    LineSetMap sets;
    const PickEvent before = PickAt({5, 5, 0});
    GetLineSet(sets, "points").GetCurrentLine()->push_back(before.local);
    std::vector<char> removed;
    scene->SetDeletionHandler([&](const Vec3d& shift, const std::vector<char>& gone) {
        scene::ShiftLineSets(sets, shift);
        removed = gone;
    });

    // The left third of the grid (x <= -4) as a rectangle on screen.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const auto corners = [&] {
        scene->DisplayPosition({-10.5f, -10.5f, 0}, x0, y0);
        scene->DisplayPosition({-3.5f, 10.5f, 0}, x1, y1);
    };
    corners();
    scene->Drag(x0, y0, x1, y1);  // outside deletion mode this turns the camera
    EXPECT_EQ(scene->Cloud()->size(), 441u) << "a rectangle outside deletion mode deleted points";
    // The visualizer's own 'x' key must not put its selection out of step with the mode.
    scene->Widget()->setFocus();
    QTest::keyClick(scene->Widget(), Qt::Key_X);

    scene->ResetCamera();
    scene->Render();
    corners();
    scene->SetDeletionMode(true);
    scene->Drag(x0, y0, x1, y1);
    scene->SetDeletionMode(false);
    ASSERT_EQ(scene->Cloud()->size(), 441u - 7u * 21u);
    // The handler hears which points went: one flag per point of the cloud before.
    ASSERT_EQ(removed.size(), 441u);
    EXPECT_EQ(std::count(removed.begin(), removed.end(), 1), 7 * 21);

    // The rest (x from -3 to 10) is centred again: its centre 3.5 went into the offset.
    const Vec3d offset = scene->Offset();
    EXPECT_EQ(offset[0], kOffset[0] + 3.5);
    EXPECT_EQ(offset[1], kOffset[1]);

    // The earlier pick moved with the cloud: same absolute coordinates as before.
    const LinePoint3 moved = GetLineSet(sets, "points").lines[0][0];
    EXPECT_EQ(moved.x + offset[0], before.absolute[0]);
    EXPECT_EQ(moved.y + offset[1], before.absolute[1]);

    // And picking the same point again gives what was picked before the deletion.
    scene->Render();
    const PickEvent after = PickAt(moved);
    EXPECT_EQ(after.absolute, before.absolute);
}

TEST_F(SceneTest, LineSetsAreCreatedDrawnAndCleared)
{
    ShowGrid();
    LineSetMap sets;
    scene->DrawLineSets(sets, "");
    EXPECT_EQ(sets.size(), 5u);
    EXPECT_EQ(scene->ShapeCount(), 0);

    C3DLines& arrows = GetLineSet(sets, "arrows");
    *arrows.GetCurrentLine() = {{0, 0, 0}, {3, 4, 0}};
    arrows.AddLine() = {{1, 1, 0}};
    GetLineSet(sets, "points").GetCurrentLine()->push_back({1, 2, 3});
    GetLineSet(sets, "sec").GetCurrentLine()->assign({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    scene->DrawLineSets(sets, "");
    // arrows: two arrows + distance label, then the one-point pointer; points: label + sphere;
    // sec: two segments.
    EXPECT_EQ(scene->ShapeCount(), 3 + 1 + 2 + 2);
    scene->DrawCoordinateAxes(true);
    EXPECT_EQ(scene->ShapeCount(), 3 + 1 + 2 + 2 + 3);
    scene->RemoveAllShapes();
    EXPECT_EQ(scene->ShapeCount(), 0);
}

TEST_F(SceneTest, HighlightTakesPointsStrictlyWithinToleranceOnce)
{
    ShowGrid();
    // Along y = 0 from x = -5 to 5, then up to (5, 5): the row y = 0 (11 points) and the
    // column x = 5 above it (5 more; the corner is near both segments and counts once). The
    // rows y = +-1 and the column x = 4 lie exactly at the tolerance and stay out.
    const Polyline3 line{{-5, 0, 0}, {5, 0, 0}, {5, 5, 0}};
    EXPECT_EQ(scene->HighlightNearLine(line, 1.0), 16u);
    // Just beyond: rows y = -1..1 along the first segment (33), and beside the second the
    // columns x = 4..6 without the points the first already took (4 + 4 + 6).
    EXPECT_EQ(scene->HighlightNearLine(line, 1.0001), 33u + 14u);
    EXPECT_EQ(scene->HighlightNearLine({{0, 0, 0}}, 1.0), 0u);
}

TEST_F(SceneTest, TexturedMeshIsShownInViewAndATextureThatCannotBeDecodedChangesNothing)
{
    // A 20 x 20 square far from the origin with a red texture, materials in a side file as the
    // pipeline writes them.
    QImage texture(8, 8, QImage::Format_RGB32);
    texture.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(texture.save(QString::fromStdString(dir.file("tex.png"))));
    WriteFile(dir.file("mesh.mtl"), "newmtl tex0\nKa 1 1 1\nKd 1 1 1\nmap_Kd tex.png\n");
    WriteFile(dir.file("mesh.obj"),
              "mtllib mesh.mtl\nv 490 -10 30\nv 510 -10 30\nv 510 10 30\nv 490 10 30\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tex0\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    // Textures that are no image, or whose header claims a size beyond any texture.
    WriteFile(dir.file("bad.png"), "not an image");
    ASSERT_TRUE(testing_support::WriteJpegClaimingSize(dir.file("huge.jpg"), 400, 300, 40000, 40000));
    for (const char* bad : {"bad.png", "huge.jpg"}) {
        WriteFile(dir.file(bad) + ".mtl", std::string("newmtl tex0\nmap_Kd ") + bad + "\n");
        WriteFile(dir.file(bad) + ".obj", std::string("mtllib ") + bad + ".mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                                          "usemtl tex0\nf 1/1 2/1 3/1\n");
    }
    const auto read = [&](const std::string& name) {
        cloudio::TexturedMesh mesh;
        std::string error;
        EXPECT_TRUE(cloudio::ReadTexturedObj(dir.file(name), mesh, error)) << error;
        return mesh;
    };
    scene->SetBackgroundColor(0x000000);
    ShowGrid();
    const int gridPixels = CountPixelsUnlike(Screenshot("grid.png"), qRgb(0, 0, 0));
    ASSERT_GT(gridPixels, 100);
    const std::pair<const char*, std::string> refusals[] = {
        {"bad.png", "JPEG, PNG, BMP のいずれの画像としても読めません"},
        {"huge.jpg", "画像の大きさ 40000 × 40000 (1600 メガ画素) がテクスチャの上限 1073 メガ画素を超えています"},
    };
    std::string error;
    for (const auto& [bad, reason] : refusals) {
        EXPECT_FALSE(scene->AddTextureMesh(read(std::string(bad) + ".obj"), error));
        EXPECT_EQ(error, "メッシュファイルの読み込みに失敗しました\n" + dir.file(bad) + ".mtl の 2 行目: テクスチャ画像 " +
                             bad + " を読み込めません (" + reason + ")");
        scene->Render();
        EXPECT_EQ(CountPixelsUnlike(Screenshot("still.png"), qRgb(0, 0, 0)), gridPixels);
    }

    // The camera looks down at the mesh: it fills the middle of the view, in its texture's red.
    ASSERT_TRUE(scene->AddTextureMesh(read("mesh.obj"), error));
    scene->Render();
    const QImage shot = Screenshot("mesh.png");
    const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(qRed(middle), 200);
    EXPECT_LT(qGreen(middle) + qBlue(middle), 40);
    EXPECT_GT(CountPixelsUnlike(shot, qRgb(0, 0, 0)), shot.width() * shot.height() / 4);
    EXPECT_NE(scene->Cloud(), nullptr);  // only the cloud's display went
}

TEST_F(SceneTest, AMeshPreparedOffTheUiThreadCountsItsWorkAndStopsOnCancel)
{
    QImage texture(300, 200, QImage::Format_RGB32);
    texture.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(texture.save(QString::fromStdString(dir.file("blue.png"))));
    WriteFile(dir.file("blue.mtl"), "newmtl a\nmap_Kd blue.png\nnewmtl b\nmap_Kd blue.png\n");
    WriteFile(dir.file("blue.obj"), "mtllib blue.mtl\nv 0 0 0\nv 20 0 0\nv 20 20 0\nv 0 20 0\nvt 0 0\nvt 1 0\n"
                                    "vt 1 1\nvt 0 1\nusemtl a\nf 1/1 2/2 3/3\nusemtl b\nf 1/1 3/3 4/4\n");
    const auto read = [&] {
        cloudio::TexturedMesh mesh;
        std::string error;
        EXPECT_TRUE(cloudio::ReadTexturedObj(dir.file("blue.obj"), mesh, error)) << error;
        EXPECT_TRUE(cloudio::DecodeMeshTextures(mesh, error)) << error;
        return mesh;
    };
    scene->SetBackgroundColor(0x000000);
    scene->Render();
    const QImage before = Screenshot("before-prepare.png");

    // Cancelled: nothing ready, nothing to say, the view as it was.
    cloudio::LoadProgress cancelled;
    cancelled.cancel = true;
    std::string error;
    EXPECT_EQ(scene->PrepareTextureMesh(read(), error, &cancelled, nullptr), nullptr);
    EXPECT_EQ(error, "");
    scene->Render();
    EXPECT_EQ(Screenshot("after-cancel.png"), before);

    // Prepared on a thread of its own into room the driver made while the UI thread handled its
    // events (and room of another size, which nothing takes), the progress counts to its total
    // (the corners of both parts and the one image's reductions, 300 x 200 down to 1 x 1), and
    // nothing shows until it is shown; then the texture shows whole.
    const scene::TextureRoomPtr room = scene->MakeTextureRoom();
    ASSERT_NE(room, nullptr);
    cloudio::LoadProgress progress;
    scene::PreparedMeshPtr ready;
    std::thread worker([&] {
        room->Reserve(300, 200);
        room->Reserve(64, 64);
        ready = scene->PrepareTextureMesh(read(), error, &progress, room);
    });
    worker.join();
    QApplication::processEvents();
    ASSERT_NE(ready, nullptr) << error;
    EXPECT_EQ(progress.total.load(), 6u + 300 * 200 + 150 * 100 + 75 * 50 + 37 * 25 + 18 * 12 + 9 * 6 + 4 * 3 + 2 * 1);
    EXPECT_EQ(progress.done.load(), progress.total.load());
    scene->Render();
    EXPECT_EQ(Screenshot("prepared.png"), before);
    scene->ShowTextureMesh(std::move(ready));
    scene->Render();
    const QImage shot = Screenshot("prepared-shown.png");
    const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(qBlue(middle), 200);
    EXPECT_LT(qRed(middle) + qGreen(middle), 40);
}

TEST_F(SceneTest, AOneTexelCheckerboardSeenWholeIsAnEvenGrey)
{
    // Black and white texels in turn, 1024 across, on a square that fills the view: a pixel on
    // screen spans about four texels each way. Sampled from the nearest texel, or between the
    // four nearest without the reductions, it shows black, white and a moiré between them.
    const int side = 1024;
    QImage texture(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            texture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    ASSERT_TRUE(texture.save(QString::fromStdString(dir.file("checker.png"))));
    WriteFile(dir.file("checker.mtl"), "newmtl tex0\nmap_Kd checker.png\n");
    WriteFile(dir.file("checker.obj"),
              "mtllib checker.mtl\nv 0 0 0\nv 20 0 0\nv 20 20 0\nv 0 20 0\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tex0\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    cloudio::TexturedMesh mesh;
    std::string error;
    ASSERT_TRUE(cloudio::ReadTexturedObj(dir.file("checker.obj"), mesh, error)) << error;
    scene->SetBackgroundColor(0x0000FF);  // red: unlike any grey
    ASSERT_TRUE(scene->AddTextureMesh(std::move(mesh), error)) << error;
    scene->Render();
    const QImage shot = Screenshot("checker-shot.png");
    QRect square;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qRed(shot.pixel(x, y)) - qGreen(shot.pixel(x, y)) < 100)
                square |= QRect(x, y, 1, 1);
    ASSERT_GT(square.height(), shot.height() / 2);
    // Inside its edges every pixel is the texels' average, 127.5.
    const QRect inner = square.adjusted(4, 4, -4, -4);
    int darkest = 255, lightest = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << x << ", " << y;
            darkest = std::min(darkest, qRed(c));
            lightest = std::max(lightest, qRed(c));
        }
    EXPECT_GE(darkest, 120);
    EXPECT_LE(lightest, 135);
    if (const char* keep = std::getenv("TOVAK_KEEP_SHOTS"))
        shot.save(QString(keep) + "/checkerboard.png");
}

TEST_F(SceneTest, ReleasedCloudIsNeitherHeldNorFramed)
{
    ShowGrid();  // 20 units wide: the camera stands 20 above it
    std::weak_ptr<scene::SceneCloud> shown = scene->Cloud();
    scene->ShowCloud(nullptr, {0, 0, 0});
    EXPECT_TRUE(shown.expired());
    scene->ResetCamera();
    const std::string path = dir.file("camera.txt");
    ASSERT_TRUE(scene->SaveCameraParameters(path));
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    // clipping / focal point / position: the position's height is the distance without a cloud.
    const std::size_t position = text.find('/', text.find('/') + 1) + 1;
    const std::string xyz = text.substr(position, text.find('/', position) - position);
    EXPECT_EQ(xyz, "0,0,10");
}

TEST_F(SceneTest, CameraParametersRoundTrip)
{
    ShowGrid();
    const std::string path = dir.file("viewposition.txt");
    ASSERT_TRUE(scene->SaveCameraParameters(path));
    EXPECT_TRUE(scene->LoadCameraParameters(path));
    EXPECT_FALSE(scene->LoadCameraParameters(dir.file("missing.txt")));

    // A file written by a window of another size moves the camera, never the window's size;
    // nor does the camera set-up of a reset.
    WriteFile(path, "0.01,1000/0,0,0/3,-9,11/0,0.8,0.6/0.8575/1600,1000/0,0\n");
    ASSERT_TRUE(scene->LoadCameraParameters(path));
    int w = 0, h = 0;
    scene->RenderWindowSize(w, h);
    EXPECT_EQ(QSize(w, h), scene->Widget()->size() * scene->Widget()->devicePixelRatioF());
    scene->ResetCamera();
    scene->RenderWindowSize(w, h);
    EXPECT_EQ(QSize(w, h), scene->Widget()->size() * scene->Widget()->devicePixelRatioF());
}

int main(int argc, char** argv) { return testing_support::RunSceneTests(argc, argv); }
