// The image control draws the part of the image in view and the annotations over it through
// the same mapping: zoomed in, at the image's size and zoomed out, the screen shows what the
// saved image holds.
#include "ortho/ImageCtrl.h"
#include "ortho/OrthoImageIO.h"

#include "OrthoDialogFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QWheelEvent>

#include <cstdlib>
#include <functional>

using namespace ortho_testing;

namespace {

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

struct ScreenTest : OrthoDialogFixture, ::testing::Test {
    CSaveOrthoTiff dlg;

    ScreenTest()
    {
        // A field 60 m by 40 m of green points every 0.2 m, plotted 600 pixels wide: 0.1 m a pixel.
        for (int i = 0; i <= 300; ++i)
            for (int j = 0; j <= 200; ++j) {
                pcl::PointXYZRGB p;
                p.x = i * 0.2f;
                p.y = j * 0.2f;
                p.z = 0;
                p.r = 40;
                p.g = std::uint8_t(120 + (i * 7 + j * 3) % 80);
                p.b = 60;
                cloud->push_back(p);
            }
        Feature2D dimension;
        dimension.vertex = {CPoint2D(10, 10), CPoint2D(50, 30), CPoint2D(12, 20)};
        dimension.text = "44.72m";
        Feature2D area;
        area.vertex = {CPoint2D(5, 5), CPoint2D(55, 8), CPoint2D(50, 35), CPoint2D(8, 30)};
        area.text = "0.16 ha";
        dimensions = {dimension};
        areas = {area};
        RememberedOrthoValues().renderMode = 1;
        RememberedOrthoValues().width = 600;
        RememberedOrthoValues().pointSize = 3;
        Open(dlg);
    }
    CImageCtrl& Ctrl() { return dlg.ImageCtrl(); }
    // "画像を保存" without a zone (answered Yes), read back.
    QImage Save(const std::string& name)
    {
        fakes.dialogs.paths = {dir.file(name)};
        Child<QPushButton>(dlg, "saveButton")->click();
        EXPECT_EQ(fakes.messages.Texts().back(), "保存しました。\n" + dir.file(name));
        return ReadImageFile(dir.file(name));
    }
    // The dialog's image and annotations in a control of their own, shown 400 pixels square (the
    // dialog's layout would size its own), at scale screen pixels an image pixel around centre.
    CImageCtrl view;
    QImage Screen(double scale, QPoint centre)
    {
        view.resize(400, 400);
        view.show();
        QApplication::processEvents();
        view.SetImage(Ctrl().sourceImage);
        view.SetExtent(&dlg.Model().extent);
        view.dimensions = Ctrl().dimensions;
        view.areas = Ctrl().areas;
        view.showDimensions = Ctrl().showDimensions;
        view.showAreas = Ctrl().showAreas;
        view.fitScale = 1.0;
        view.zoom = scale;
        view.centrePixel = centre;
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The share of the pixels of `colour` on the screen at scale whose image pixel, or one
    // beside it, has that colour in the saved image; and the share of the saved image's pixels
    // of that colour in view whose middle has it on the screen.
    std::pair<double, double> SharedAt(const QImage& screen, const QImage& saved, double scale, QRgb colour)
    {
        const QRect r = view.ImageRect();
        int onScreen = 0, found = 0, inSaved = 0, shown = 0;
        auto near = [&](const QImage& image, QRect box, const std::function<QPoint(int, int)>& at) {
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QPoint p = at(x, y);
                    if (image.rect().contains(p) && (image.pixel(p) & 0xffffff) == (colour & 0xffffff))
                        return true;
                }
            return false;
        };
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                if ((screen.pixel(x, y) & 0xffffff) != (colour & 0xffffff) || !r.contains(x, y))
                    continue;
                ++onScreen;
                const int ix = int((x + 0.5 - r.x()) / scale), iy = int((y + 0.5 - r.y()) / scale);
                found += near(saved, QRect(ix - 1, iy - 1, 3, 3), [](int u, int v) { return QPoint(u, v); });
            }
        const QRect seen = QRect(int(-r.x() / scale), int(-r.y() / scale), int(400 / scale), int(400 / scale));
        for (int iy = seen.top() + 1; iy < seen.bottom(); ++iy)
            for (int ix = seen.left() + 1; ix < seen.right(); ++ix) {
                if (!saved.rect().contains(ix, iy) || (saved.pixel(ix, iy) & 0xffffff) != (colour & 0xffffff))
                    continue;
                ++inSaved;
                // The screen pixel at the middle of this image pixel.
                const QPoint middle(int(r.x() + (ix + 0.5) * scale), int(r.y() + (iy + 0.5) * scale));
                shown += screen.rect().contains(middle) && (screen.pixel(middle) & 0xffffff) == (colour & 0xffffff);
            }
        EXPECT_GT(onScreen, 200);
        EXPECT_GT(inSaved, 50);
        return {double(found) / std::max(onScreen, 1), double(shown) / std::max(inSaved, 1)};
    }
};

}  // namespace

TEST_F(ScreenTest, TheScreenShowsTheAnnotationsAsTheSavedImageHasThem)
{
    const QImage saved = Save("shown.tif");
    ASSERT_EQ(saved.size(), QSize(600, 401));
    // The saved image, made a strip at a time, is the render with the annotations drawn in.
    QImage drawn = *Ctrl().sourceImage;
    Ctrl().DrawAnnotations(drawn);
    int unlike = 0;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            unlike += !Near(saved.pixel(x, y), drawn.pixel(x, y), 3);
    EXPECT_EQ(unlike, 0);
    EXPECT_EQ(Save("shown.png"), saved);  // an encoder that takes the whole image

    // At its own size the screen is the saved image.
    {
        const QImage screen = Screen(1.0, QPoint(300, 200));
        const QRect r = view.ImageRect();
        ASSERT_EQ(r, QRect(-100, 0, 600, 401));
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                ASSERT_TRUE(Near(screen.pixel(x, y), saved.pixel(x - r.x(), y - r.y()), 3)) << x << "," << y;
    }
    // Four times larger, over the dimension's left end and the area's edge: its lines, label,
    // outline and hatch lie where the saved image has them, as wide and as far apart.
    {
        const QImage screen = Screen(4.0, QPoint(120, 280));
        for (const QRgb colour : {qRgb(255, 0, 0), qRgb(255, 255, 0)}) {
            const auto [found, shown] = SharedAt(screen, saved, 4.0, colour);
            EXPECT_GT(found, 0.97) << std::hex << colour;
            // The edges of a line drawn at the screen's pixels differ from those of one drawn at
            // the image's: one pixel in ten at most. Widths left unscaled miss three in four.
            EXPECT_GT(shown, 0.85) << std::hex << colour;
        }
    }
    // A quarter: the annotations blend into the screen pixels as they do when the saved image
    // is scaled down. Where they change the scaled image, the screen is far nearer to it with
    // them than without them.
    {
        const QImage screen = Screen(0.25, QPoint(300, 200));
        const QRect r = view.ImageRect();
        const QImage with = saved.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage without =
            Ctrl().sourceImage->scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double off = 0, apart = 0;
        int changed = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) {
                const QRgb a = with.pixel(x, y), b = without.pixel(x, y), s = screen.pixel(x + r.x(), y + r.y());
                if (Near(a, b, 20))
                    continue;
                ++changed;
                auto distance = [](QRgb p, QRgb q) {
                    return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                };
                off += distance(s, a);
                apart += distance(b, a);
            }
        EXPECT_GT(changed, 300);
        EXPECT_LT(off, apart / 3);
    }
}

TEST_F(ScreenTest, TheWheelZoomsNoFurtherThanSixtyFourTimesEitherWay)
{
    Save("any.tif");
    CImageCtrl& ctrl = Ctrl();
    ctrl.resize(400, 400);
    const QPointF centre(200, 200);
    auto turn = [&](int delta, int times) {
        for (int i = 0; i < times; ++i) {
            QWheelEvent wheel(centre, centre, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&ctrl, &wheel);
        }
    };
    turn(-1000, 30);
    EXPECT_DOUBLE_EQ(ctrl.zoom, 1.0 / 64);
    turn(1000, 30);
    EXPECT_DOUBLE_EQ(ctrl.fitScale * ctrl.zoom, 64.0);
    turn(-120, 1);
    EXPECT_DOUBLE_EQ(ctrl.fitScale * ctrl.zoom, 64.0 * 0.88);
}
