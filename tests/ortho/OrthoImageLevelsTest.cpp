// The reduced levels of the rendered image and the drawing of the part in view from them.
#include "ortho/OrthoImageLevels.h"
#include "platform/Progress.h"

#include "project/QtTestApp.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct LevelsTest : testing_support::UsesTestApp, ::testing::Test {};

// A chequerboard of single black and white pixels: what a stretch that skips pixels shows as
// black, white or stripes, and a mean as grey.
QImage Chequerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x + y) % 2 ? 0xffffffffu : 0xff000000u);
    return image;
}

// The screen of a view of image at scale, its corner at (dx, dy), filled with blue around it.
QImage Shown(const OrthoImageLevels& levels, const QImage& image, double scale, QPoint corner, QSize screen)
{
    QImage out(screen, QImage::Format_RGB32);
    out.fill(Qt::blue);
    QPainter p(&out);
    const QTransform toClient(scale, 0, 0, scale, corner.x(), corner.y());
    const QRect inView = toClient.mapRect(QRectF(image.rect())).toAlignedRect().intersected(out.rect());
    levels.Draw(p, image, toClient, inView);
    return out;
}

}  // namespace

TEST_F(LevelsTest, APixelOfAReductionIsTheMeanOfItsBlock)
{
    QImage image(6, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, qRgb(10 * x, 10 * y, x == y ? 255 : 0));
    const struct {
        QRect part;
        int factor;
        QSize size;
        QRgb first;
    } cases[] = {
        {QRect(0, 0, 6, 5), 2, QSize(3, 2), qRgb(5, 5, 128)},   // the last row makes no block
        {QRect(2, 1, 4, 4), 2, QSize(2, 2), qRgb(25, 15, 64)},  // (2,1) (3,1) (2,2) (3,2)
        {QRect(0, 0, 6, 5), 4, QSize(1, 1), qRgb(15, 15, 64)},
        {QRect(4, 0, 40, 40), 2, QSize(1, 2), qRgb(45, 5, 0)},  // clipped to the image
    };
    for (const auto& c : cases) {
        const QImage reduced = ReduceImage(image, c.part, c.factor);
        EXPECT_EQ(reduced.size(), c.size) << c.part.x() << " " << c.factor;
        EXPECT_EQ(reduced.pixel(0, 0), c.first) << c.part.x() << " " << c.factor;
    }
    EXPECT_TRUE(ReduceImage(image, QRect(0, 0, 6, 5), 8).isNull());  // no whole block
}

TEST_F(LevelsTest, TheMemoryReckonedForTheLevelsIsWhatTheyTake)
{
    for (const QSize size : {QSize(1, 1), QSize(3, 900), QSize(600, 401), QSize(2000, 2001), QSize(5000, 130)}) {
        OrthoImageLevels levels;
        levels.Build(QImage(size, QImage::Format_RGB32));
        EXPECT_EQ(levels.Bytes(), OrthoImageLevels::BytesFor(size.width(), size.height())) << size.width();
    }
}

TEST_F(LevelsTest, ACancelWhileTheyAreMadeLeavesNoLevels)
{
    platform::SilentProgress progress;
    progress.cancelled = true;
    OrthoImageLevels levels;
    EXPECT_FALSE(levels.Build(QImage(2000, 1000, QImage::Format_RGB32), &progress));
    EXPECT_EQ(levels.Bytes(), 0u);
    progress.cancelled = false;
    EXPECT_TRUE(levels.Build(QImage(2000, 1000, QImage::Format_RGB32), &progress));
    EXPECT_EQ(progress.pos, progress.upper);
}

TEST_F(LevelsTest, AZoomedOutViewShowsTheMeanOfThePixelsAndAZoomedInOneThePixels)
{
    const QImage image = Chequerboard(2048, 1024);
    OrthoImageLevels levels;
    levels.Build(image);
    // A sixteenth and a third: a stored level, and a half made for the view.
    for (const double scale : {1.0 / 16, 1.0 / 3}) {
        const QImage shown = Shown(levels, image, scale, QPoint(3, 5), QSize(400, 300));
        const QRect inside(4, 6, 120, 60);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ASSERT_LE(std::abs(qGreen(shown.pixel(x, y)) - 128), 2) << scale << " at " << x << "," << y;
        EXPECT_EQ(shown.pixel(2, 2), QColor(Qt::blue).rgb());  // nothing drawn outside the image
    }
    // At its own size the pixels themselves, and five times larger each a block of five
    // whose middle is the pixel's value (to the filter's rounding).
    const QImage same = Shown(levels, image, 1, QPoint(-100, -50), QSize(64, 32));
    EXPECT_EQ(same, image.copy(100, 50, 64, 32));
    const QImage larger = Shown(levels, image, 5, QPoint(-500, -250), QSize(60, 30));
    for (int y = 0; y < 30; y += 5)
        for (int x = 0; x < 60; x += 5)
            ASSERT_LE(std::abs(qGreen(larger.pixel(x + 2, y + 2)) - qGreen(image.pixel(100 + x / 5, 50 + y / 5))), 3)
                << x << "," << y;
}
