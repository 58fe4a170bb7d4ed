/*
 * Tests CPhotoView, the page that shows one project photo through an ImageViewport, draws GCP
 * marks and turns clicks into observations. The fixture gives the view an 800 × 600 size and a
 * project whose images are PNG files in a temporary folder. It also supplies a PhotoHost whose
 * callbacks report the tool mode and record status texts and tree refreshes. Tests send real Qt
 * events, then inspect the project, the viewport and a rendered image. ShowPhoto takes a photo
 * index, or -1 for 3D mode. It fits the first photo and keeps zoom and origin for later ones.
 */
#include "view/photo/PhotoView.h"

#include "project/ProjectData.h"
#include "project/QtTestApp.h"
#include "support/FakeServices.h"
#include "support/ForgedJpeg.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"
#include "view/photo/AddGCPDialog.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PhotoPage : public ::testing::Test {
protected:
    testing_support::UsesTestApp app;
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    CProjectData project;
    CPhotoView view;
    // In these tests, mode 1 is the one in which clicks mark GCPs; other modes ignore clicks.
    int toolMode = 1;
    int refreshes = 0;
    std::vector<std::string> status;

    void SetUp() override
    {
        // Clicks open CAddGCPDialog, whose remembered number would otherwise carry over between
        // tests.
        CAddGCPDialog::Remembered() = GcpNumberMemory{};
        view.resize(800, 600);
        view.SetProject(&project);
        PhotoHost host;
        host.toolMode = [this] { return toolMode; };
        host.setStatusText = [this](const std::string& t) { status.push_back(t); };
        host.refreshProjectTree = [this] { ++refreshes; };
        // COLORREF stores 0x00BBGGRR, so the empty page renders as QColor(0, 0, 255).
        host.backgroundColor = [] { return 0x00FF0000u; };  // blue as COLORREF
        view.SetHost(host);
    }

    std::string AddPhoto(int w, int h, QColor colour)
    {
        // Naming each file by the current image count gives every added photo a new file.
        std::string path = dir.file("photo" + std::to_string(project.images.size()) + ".png");
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        project.images.push_back(path);
        return path;
    }

    // A viewport where client pixels are photo pixels (photo height = client height).
    void OneToOne()
    {
        ImageViewport& v = view.Viewport();
        v.scale = 1.0;
        v.origin = CPoint2D(0, 0);
        v.screenWidth = 800;
        v.screenHeight = 600;
        v.photoWidth = 800;
        v.photoHeight = 600;
    }

    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A release reports no buttons held. Press and move events report the given button as
        // held.
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, pos, view.mapToGlobal(pos), button, buttons, mods);
        QApplication::sendEvent(&view, &e);
    }
    void Wheel(QPoint pos, int delta)
    {
        // A vertical angle delta of delta with no pixel delta, where 120 is one notch.
        QWheelEvent e(QPointF(pos), QPointF(view.mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    }

    // Answers the GCP number dialog that the next click opens.
    static void AnswerNumber(int number, bool ok)
    {
        // The dialog opens modally inside the mouse handler, so the answer is queued before the
        // click. It runs once the dialog's event loop starts and finds the dialog as the active
        // modal widget.
        QTimer::singleShot(0, [number, ok] {
            auto* dlg = qobject_cast<CAddGCPDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->findChild<QSpinBox*>("number")->setValue(number);
            ok ? dlg->OnBnClickedOk() : dlg->reject();
        });
    }

    QImage Render()
    {
        // Filled white first, so pixels the view leaves unpainted differ from its blue background.
        QImage canvas(view.size(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        view.render(&canvas);
        return canvas;
    }
};

TEST_F(PhotoPage, FirstPhotoIsFittedAndLaterOnesKeepZoomAndOrigin)
{
    AddPhoto(400, 300, Qt::green);
    AddPhoto(200, 100, Qt::green);
    view.ShowPhoto(0, false);
    ASSERT_TRUE(view.HasImage());
    EXPECT_EQ(view.GetPhotoIndex(), 0);
    // 400 × 300 in 800 × 600 gives 0.95 × min(2, 2) = 1.9.
    EXPECT_NEAR(view.Viewport().scale, 1.9, 1e-12);
    EXPECT_NEAR(view.Viewport().origin.x, (400 - 800 / 1.9) / 2, 1e-9);

    view.Viewport().ZoomAt(2.0, {10, 10});
    ImageViewport before = view.Viewport();
    view.ShowPhoto(1, false);
    EXPECT_EQ(view.GetPhotoIndex(), 1);
    EXPECT_EQ(view.Viewport().scale, before.scale);
    EXPECT_EQ(view.Viewport().origin.x, before.origin.x);
    // Only Fit updates the stored photo size, so a photo shown without a fit leaves the old 400 in
    // place.
    EXPECT_EQ(view.Viewport().photoWidth, 400);  // sizes of the last fit

    // 3D mode keeps the image; an explicit fit takes the new photo's size.
    view.ShowPhoto(-1, false);
    EXPECT_EQ(view.GetPhotoIndex(), -1);
    EXPECT_TRUE(view.HasImage());
    view.FitPhoto();
    EXPECT_EQ(view.Viewport().photoWidth, 200);
    // FitPhoto on the 200 × 100 photo gives 0.95 × min(800/200, 600/100) = 0.95 × 4 = 3.8.
    EXPECT_NEAR(view.Viewport().scale, 0.95 * 4.0, 1e-12);

    // After a reset the next photo is fitted again.
    view.ResetView();
    EXPECT_FALSE(view.HasImage());
    // ResetView drops the image and returns scale to 1.0, so the next ShowPhoto fits again.
    EXPECT_EQ(view.Viewport().scale, 1.0);
    view.ShowPhoto(0, false);
    EXPECT_NEAR(view.Viewport().scale, 1.9, 1e-12);
}

TEST_F(PhotoPage, FitUsesTheSizeThePageIsAboutToHave)
{
    AddPhoto(400, 300, Qt::green);
    // As the view's second page: not yet laid out when the first photo is shown.
    QStackedWidget stack;
    stack.resize(640, 480);
    stack.addWidget(new QWidget(&stack));
    auto* page = new CPhotoView(&stack);
    stack.addWidget(page);
    page->SetProject(&project);
    stack.setCurrentWidget(page);
    // The page is current but not yet laid out. The fit must still use the stack's 640 × 480,
    // giving 0.95 × min(1.6, 1.6).
    page->ShowPhoto(0, false);
    EXPECT_EQ(page->Viewport().screenWidth, 640);
    EXPECT_NEAR(page->Viewport().scale, 0.95 * 1.6, 1e-12);

    // A window without a size yet: the fit waits for the first resize.
    CPhotoView early;
    early.SetProject(&project);
    early.resize(0, 0);
    // A zero size makes the fit wait, so screenWidth stays 0. Only after resizing to 800 × 600 and
    // showing does the fit run, giving 1.9.
    early.ShowPhoto(0, false);
    EXPECT_EQ(early.Viewport().screenWidth, 0);
    early.resize(800, 600);
    early.show();
    EXPECT_EQ(early.Viewport().screenWidth, 800);
    EXPECT_NEAR(early.Viewport().scale, 1.9, 1e-12);
}

TEST_F(PhotoPage, WithoutProjectOrWithAPhotoOutsideTheListNothingIsLoaded)
{
    AddPhoto(400, 300, Qt::green);
    view.SetProject(nullptr);
    view.ShowPhoto(0, false);
    EXPECT_EQ(view.GetPhotoIndex(), -1);
    EXPECT_FALSE(view.HasImage());
    view.SetProject(&project);
    view.ShowPhoto(0, false);
    // Index 5 is past the list. The index is kept, no file is loaded and HasImage stays true.
    view.ShowPhoto(5, false);
    EXPECT_EQ(view.GetPhotoIndex(), 5);
    EXPECT_TRUE(view.HasImage());
}

TEST_F(PhotoPage, UnreadablePhotoIsReportedAndShowsNoOtherPhoto)
{
    AddPhoto(400, 300, Qt::green);
    std::string broken = dir.file("broken.jpg");
    testing_support::WriteFileBytes(broken, "not a jpeg");
    project.images.push_back(broken);
    view.ShowPhoto(0, false);
    // Text bytes cannot be decoded as a JPEG. The view must drop photo 0's image instead of
    // showing it under index 1, and must name the broken file in the status text.
    view.ShowPhoto(1, false);
    EXPECT_FALSE(view.HasImage());
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "写真を読み込めません: " + broken);
    // The empty page shows the background colour; clicks mark nothing.
    EXPECT_EQ(Render().pixelColor(400, 300), QColor(0, 0, 255));
    view.PickGcpObservation(Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(project.gcps.empty());
    EXPECT_EQ(refreshes, 1);
    // The next readable photo is fitted afresh, and the unreadable one is no longer named.
    view.ShowPhoto(0, false);
    EXPECT_NEAR(view.Viewport().scale, 1.9, 1e-12);
    // An empty status text clears the earlier error.
    EXPECT_EQ(status.back(), "");
}

TEST_F(PhotoPage, APhotoWhoseHeaderClaimsAHugeSizeIsRefusedUndecodedAndTheOthersShow)
{
    AddPhoto(400, 300, Qt::green);
    // A 4000 x 3000 photo whose header says 40000 x 40000: decoded, 6.4 GB.
    const std::string forged = dir.file("forged.jpg");
    // The file holds a 4000 × 3000 picture, but its header claims 40000 × 40000 = 1.6 billion
    // pixels, past the 250-megapixel cap. It must be refused from the header alone.
    ASSERT_TRUE(testing_support::WriteJpegClaimingSize(forged, 4000, 3000, 40000, 40000));
    project.images.push_back(forged);
    AddPhoto(200, 100, Qt::green);

    view.ShowPhoto(0, false);
    ASSERT_TRUE(view.HasImage());
    // The first call starts a new measurement. The peak afterwards must stay under 500 MB, far
    // below the 40000 × 40000 × 4 = 6.4 GB a decode would take.
    testing_support::PeakSinceLastMb();
    view.ShowPhoto(1, false);
    EXPECT_FALSE(view.HasImage());
    ASSERT_FALSE(status.empty());
    // The size refusal is appended to the status text in parentheses.
    EXPECT_EQ(status.back(), "写真を読み込めません: " + forged +
                                 " (画像の大きさ 40000 × 40000 (1600 メガ画素) が写真の上限 250 メガ画素を超えています)");
    EXPECT_LT(testing_support::PeakSinceLastMb(), 500) << "the claimed size was decoded";
    EXPECT_EQ(Render().pixelColor(400, 300), QColor(0, 0, 255));

    // The next photo shows, fitted afresh, and the refused one is no longer named.
    view.ShowPhoto(2, false);
    ASSERT_TRUE(view.HasImage());
    EXPECT_EQ(status.back(), "");
    // The next photo is fitted afresh, so photoWidth is its own 200.
    EXPECT_EQ(view.Viewport().photoWidth, 200);
    EXPECT_EQ(Render().pixelColor(400, 300), QColor(Qt::green));
}

TEST_F(PhotoPage, ACameraPhotoOf48MegapixelsIsShownAtFullSize)
{
    // GCPs are marked on the photo's own pixels: it is never scaled down.
    const std::string photo = dir.file("large.jpg");
    ASSERT_TRUE(testing_support::WriteJpegClaimingSize(photo, 8000, 6000, 8000, 6000));
    project.images.push_back(photo);
    view.ShowPhoto(0, false);
    ASSERT_TRUE(view.HasImage());
    EXPECT_EQ(view.Viewport().photoWidth, 8000);
    EXPECT_EQ(view.Viewport().photoHeight, 6000);
    // 8000 × 6000 in 800 × 600 gives 0.95 × 0.1 = 0.095, a 760 × 570 rectangle, while photoWidth
    // stays 8000.
    EXPECT_EQ(view.GetPhotoScreenRect().size(), QSize(760, 570));
}

TEST_F(PhotoPage, CenterOnGcpOnlyLooksTheMapUp)
{
    AddPhoto(400, 300, Qt::green);
    // SetObservation takes the photo index, the GCP number and the photo pixel.
    project.SetObservation(0, 3, CPoint2D(100, 50));
    project.SetObservation(1, 4, CPoint2D(10, 10));
    view.ShowPhoto(0, false);
    view.CenterOnGcp(3);
    ClientPoint s = view.Viewport().PixelToScreen(100, 50);
    EXPECT_NEAR(s.x, 400, 1);
    EXPECT_NEAR(s.y, 300, 1);

    CPoint2D origin = view.Viewport().origin;
    for (int number : {-1, 4, 7}) {  // no number, not in this photo, no such GCP
        view.CenterOnGcp(number);
        EXPECT_EQ(view.Viewport().origin.x, origin.x);
        EXPECT_EQ(view.Viewport().origin.y, origin.y);
    }
    // Looking up -1 or 7 must not add GCP entries.
    EXPECT_EQ(project.gcps.size(), 2u);
}

TEST_F(PhotoPage, AltFollowsTheCentredGcpAcrossAPhotoWithoutIt)
{
    for (int i = 0; i < 3; ++i)
        AddPhoto(400, 300, Qt::green);
    project.SetObservation(0, 3, CPoint2D(100, 50));
    project.SetObservation(2, 3, CPoint2D(300, 250));
    // Photos 0 and 2 observe GCP 3, while photo 1 has no observation of it.
    view.ShowPhoto(0, false);
    view.CenterOnGcp(3);
    EXPECT_EQ(view.FindGcpAtViewCenter(), 3);

    view.ShowPhoto(1, true);  // photo 1 has no observation of GCP 3: the view stays
    EXPECT_EQ(view.FindGcpAtViewCenter(), -1);
    view.ShowPhoto(2, true);  // nothing centred in photo 1: the remembered GCP 3 is followed
    ClientPoint s = view.Viewport().PixelToScreen(300, 250);
    EXPECT_NEAR(s.x, 400, 1);
    EXPECT_NEAR(s.y, 300, 1);

    view.ShowPhoto(0, false);  // without Alt nothing is centred
    s = view.Viewport().PixelToScreen(100, 50);
    EXPECT_GT(std::abs(s.x - 400) + std::abs(s.y - 300), 10);
}

TEST_F(PhotoPage, GcpAtViewCenterMustBeOnScreen)
{
    AddPhoto(2000, 2000, Qt::green);
    view.ShowPhoto(0, false);
    OneToOne();
    view.Viewport().photoHeight = 2000;
    view.Viewport().origin = CPoint2D(0, 1400);  // client (x, y) shows photo pixel (x, y)
    // Within the search radius (600 photo pixels) of the centre (400, 300) but off screen.
    project.SetObservation(0, 1, CPoint2D(850, 300));
    EXPECT_EQ(view.FindGcpAtViewCenter(), -1);
    // At 1:1 the GCP at (850, 300) lies past the 800-pixel-wide window and is ignored. The one at
    // (790, 300) is on screen, so it is found.
    project.SetObservation(0, 2, CPoint2D(790, 300));
    EXPECT_EQ(view.FindGcpAtViewCenter(), 2);
}

TEST_F(PhotoPage, ShiftClickRemovesOnlyObservationsStrictlyWithinTwentyPixels)
{
    AddPhoto(800, 600, Qt::green);
    view.ShowPhoto(0, false);
    OneToOne();
    struct Case {
        double obsX;
        bool removed;
    } cases[] = {{100.1, true}, {100.0, false}, {135.0, true}};
    for (const Case& c : cases) {
        project.gcps.clear();
        project.SetObservation(0, 5, CPoint2D(c.obsX, 50));
        project.SetObservation(1, 5, CPoint2D(1, 1));
        int before = refreshes;
        Mouse(QEvent::MouseButtonPress, QPoint(120, 50), Qt::LeftButton, Qt::ShiftModifier);
        EXPECT_EQ(project.gcps.at(5).observations.count(0) == 0, c.removed) << c.obsX;
        EXPECT_EQ(project.gcps.at(5).observations.count(1), 1u);
        EXPECT_EQ(refreshes, before + 1);
    }
}

TEST_F(PhotoPage, ClickAssignsTheNumberFromTheDialogAndReplacesThatGcpsMark)
{
    AddPhoto(800, 600, Qt::green);
    view.ShowPhoto(0, false);
    OneToOne();
    project.SetObservation(0, 7, CPoint2D(1, 1));

    AnswerNumber(7, true);
    // The dialog answers 7. The click replaces GCP 7's old mark in photo 0 and leaves the ground
    // coordinate X unset.
    Mouse(QEvent::MouseButtonPress, QPoint(200, 100), Qt::LeftButton);
    const CPoint2D& p = project.gcps.at(7).observations.at(0);
    EXPECT_DOUBLE_EQ(p.x, 200);
    EXPECT_DOUBLE_EQ(p.y, 100);  // stored in photo pixels, y down
    EXPECT_EQ(project.gcps.at(7).X, kUnsetCoordinate);

    AnswerNumber(9, false);
    Mouse(QEvent::MouseButtonPress, QPoint(300, 100), Qt::LeftButton);
    EXPECT_EQ(project.gcps.count(9), 0u);
    EXPECT_EQ(refreshes, 2);

    // Outside the GCP tool a click does nothing.
    toolMode = 2;
    // With tool mode 2, a Shift-click neither removes GCP 7 nor refreshes the tree.
    Mouse(QEvent::MouseButtonPress, QPoint(300, 100), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(project.gcps.count(7), 1u);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(PhotoPage, ClickOnADisplayedPixelMarksThatPixelAtAnyZoomAndPhotoSize)
{
    // Photos of two sizes, black with a few white pixels (small squares where the photo is
    // shown smaller than its size). Where the rendered page shows a white pixel's middle (its
    // brightness centroid, client pixel i spanning i to i + 1), a click must mark that pixel's
    // integer coordinates, less the distance from the centroid to the middle of the clicked
    // client pixel.
    const struct {
        int w, h;
        double scale;
    } cases[] = {{61, 47, 1.0}, {61, 47, 2.5}, {61, 47, 7.3}, {640, 481, 23.0}, {640, 481, 0.31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.scale));
        project.images.clear();
        project.gcps.clear();
        view.ResetView();
        // Below scale 1 each dot is a 17 × 17 square, so it still covers several client pixels. At
        // larger scales a single photo pixel suffices.
        const int half = c.scale < 1 ? 8 : 0;
        const std::vector<QPoint> dots{{c.w / 2 + 3, c.h / 2 - 2}, {c.w / 3, c.h / 4}, {c.w * 2 / 3, c.h * 3 / 4 + 1}};
        QImage photo(c.w, c.h, QImage::Format_RGB32);
        photo.fill(Qt::black);
        for (QPoint d : dots)
            for (int y = d.y() - half; y <= d.y() + half; ++y)
                for (int x = d.x() - half; x <= d.x() + half; ++x)
                    photo.setPixel(x, y, qRgb(255, 255, 255));
        const std::string path = dir.file("dots" + std::to_string(c.w) + "_" + std::to_string(c.scale) + ".png");
        ASSERT_TRUE(photo.save(QString::fromStdString(path)));
        project.images.push_back(path);
        view.ShowPhoto(0, false);
        ImageViewport& v = view.Viewport();
        // The factor c.scale / v.scale brings the fitted scale to exactly c.scale.
        v.ZoomAt(c.scale / v.scale, {397, 301});
        // Offsetting origin by a fraction of a client pixel puts photo pixel edges between client
        // pixel edges. Any half-pixel slip in the click mapping then shows in the result.
        v.origin.x += 0.37 / c.scale;  // the photo's pixels off the client's by a fraction
        v.origin.y -= 0.21 / c.scale;

        for (QPoint d : dots) {
            v.CenterOn(CPoint2D(d.x(), d.y()));
            const QImage page = Render();
            const ClientPoint hint = v.PixelToScreen(d.x(), d.y());
            // Search half-size: the dot's shown extent of half + 2 photo pixels at this scale,
            // plus 3 client pixels.
            const int reach = static_cast<int>(c.scale * (half + 2)) + 3;
            double sum = 0, cx = 0, cy = 0;
            for (int y = hint.y - reach; y <= hint.y + reach; ++y)
                for (int x = hint.x - reach; x <= hint.x + reach; ++x) {
                    const double bright = qRed(page.pixel(x, y));
                    sum += bright;
                    // Each client pixel is weighted at its middle, x + 0.5.
                    cx += bright * (x + 0.5);
                    cy += bright * (y + 0.5);
                }
            ASSERT_GT(sum, 0);
            cx /= sum;
            cy /= sum;
            // Truncation picks the client pixel that contains the centroid; all coordinates here
            // are positive.
            const QPoint click(static_cast<int>(cx), static_cast<int>(cy));
            AnswerNumber(4, true);
            Mouse(QEvent::MouseButtonPress, click, Qt::LeftButton);
            const CPoint2D& mark = project.gcps.at(4).observations.at(0);
            // The centroid is good to a tenth of a client pixel.
            const double tolerance = 0.15 / c.scale;
            // The expected mark is the dot's pixel, shifted by the distance from the centroid to
            // the clicked pixel's middle converted to photo units.
            EXPECT_NEAR(mark.x, d.x() + (click.x() + 0.5 - cx) / c.scale, tolerance);
            EXPECT_NEAR(mark.y, d.y() + (click.y() + 0.5 - cy) / c.scale, tolerance);
            // And the mark's cross is drawn on the client pixel that was clicked.
            const ClientPoint cross = v.PixelToScreen(mark.x, mark.y);
            EXPECT_EQ(cross.x, click.x());
            EXPECT_EQ(cross.y, click.y());
        }
    }
}

TEST_F(PhotoPage, CursorPositionInPhotoPixels)
{
    AddPhoto(800, 600, Qt::green);
    view.ShowPhoto(0, false);
    OneToOne();
    Mouse(QEvent::MouseMove, QPoint(0, 0), Qt::NoButton);
    Mouse(QEvent::MouseMove, QPoint(0, 10), Qt::NoButton);
    ASSERT_EQ(status.size(), 2u);
    // At 1:1 the status shows photo pixels with y down, to three decimals.
    EXPECT_EQ(status[0], "(X , Y) = (   0.000 ,    0.000)");
    EXPECT_EQ(status[1], "(X , Y) = (   0.000 ,   10.000)");
}

TEST_F(PhotoPage, MiddleButtonDragsThePhotoWithTheCursor)
{
    AddPhoto(400, 300, Qt::green);
    view.ShowPhoto(0, false);
    // The photo point grabbed at (100, 100) must lie under the cursor after each move.
    CPoint2D grabbed = view.Viewport().ToImage({100, 100});
    Mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::MiddleButton);
    Mouse(QEvent::MouseMove, QPoint(130, 90), Qt::MiddleButton);
    Mouse(QEvent::MouseMove, QPoint(150, 120), Qt::MiddleButton);
    CPoint2D now = view.Viewport().ToImage({150, 120});
    EXPECT_NEAR(now.x, grabbed.x, 1e-9);
    EXPECT_NEAR(now.y, grabbed.y, 1e-9);
    Mouse(QEvent::MouseButtonRelease, QPoint(150, 120), Qt::MiddleButton);
    CPoint2D origin = view.Viewport().origin;
    // Once the button is released, moving the mouse must leave the origin alone.
    Mouse(QEvent::MouseMove, QPoint(300, 300), Qt::NoButton);
    EXPECT_EQ(view.Viewport().origin.x, origin.x);
}

TEST_F(PhotoPage, WheelZoomsAboutThePointFourPixelsOffTheCursor)
{
    AddPhoto(400, 300, Qt::green);
    view.ShowPhoto(0, false);
    // The wheel at (200, 150) zooms about (204, 154), four pixels right and down. Scale becomes
    // 1.9 × 1.128, and that point's photo position must not move.
    CPoint2D anchor = view.Viewport().ToImage({204, 154});
    Wheel(QPoint(200, 150), 120);
    EXPECT_NEAR(view.Viewport().scale, 1.9 * 1.128, 1e-12);
    CPoint2D after = view.Viewport().ToImage({204, 154});
    EXPECT_NEAR(after.x, anchor.x, 1e-9);
    EXPECT_NEAR(after.y, anchor.y, 1e-9);

    view.ShowPhoto(-1, false);  // 3D mode: the wheel does nothing here
    Wheel(QPoint(200, 150), 120);
    EXPECT_NEAR(view.Viewport().scale, 1.9 * 1.128, 1e-12);
}

TEST_F(PhotoPage, DrawsThePhotoBlackBordersAndRedNumberedCrosses)
{
    AddPhoto(400, 300, Qt::green);
    project.SetObservation(0, 12, CPoint2D(100, 100));
    project.SetObservation(1, 13, CPoint2D(300, 200));  // another photo's mark is not drawn
    view.ShowPhoto(0, false);
    // 400 × 300 at 1.9 gives 760 × 570, with margins of 20 and 15.
    QRect r = view.GetPhotoScreenRect();
    EXPECT_NEAR(r.left(), 20, 1);
    EXPECT_NEAR(r.top(), 15, 1);
    EXPECT_NEAR(r.width(), 760, 1);
    EXPECT_NEAR(r.height(), 570, 1);

    QImage canvas = Render();
    EXPECT_EQ(canvas.pixelColor(400, 300), QColor(Qt::green));
    // Points in the margins must be black.
    for (QPoint border : {QPoint(5, 300), QPoint(795, 300), QPoint(400, 5), QPoint(400, 595)})
        EXPECT_EQ(canvas.pixelColor(border), QColor(Qt::black)) << border.x() << "," << border.y();

    ClientPoint s = view.Viewport().PixelToScreen(100, 100);
    EXPECT_EQ(canvas.pixelColor(s.x, s.y), QColor(255, 0, 0));
    EXPECT_EQ(canvas.pixelColor(s.x + 4, s.y - 4), QColor(255, 0, 0));
    // The cross is an X. Its diagonal, 4 up and 4 right, is red, while 4 pixels straight right
    // still shows the green photo.
    EXPECT_EQ(canvas.pixelColor(s.x + 4, s.y), QColor(Qt::green));
    // The number sits right of the cross, its top at 10 pixels above it.
    int red = 0;
    for (int y = s.y - 10; y < s.y + 20; ++y)
        for (int x = s.x + 10; x < s.x + 60; ++x)
            red += canvas.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_GT(red, 5);
    ClientPoint other = view.Viewport().PixelToScreen(300, 200);
    EXPECT_EQ(canvas.pixelColor(other.x, other.y), QColor(Qt::green));
}

TEST_F(PhotoPage, DrawingAPhotoZoomedFarInCoversTheWholePage)
{
    AddPhoto(400, 300, QColor(10, 20, 30));
    view.ShowPhoto(0, false);
    // Zooms until CanZoom stops it. Even then the render must fill the page corners (0, 0) and
    // (799, 599) with the photo colour.
    while (view.Viewport().CanZoom(120))
        view.Viewport().ZoomAt(ImageViewport::WheelFactor(120), {400, 300});
    QImage canvas = Render();
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(canvas.pixelColor(799, 599), QColor(10, 20, 30));
}

}  // namespace
