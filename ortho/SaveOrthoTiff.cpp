/*
 * A dialog around a COrthoModel that previews an orthophoto, drawn from the mosaic or as a point
 * plot, in a CImageCtrl and saves it as a GeoTIFF. ReadControls copies the controls into the model
 * and WriteControls copies them back around each step, so each render works from what the dialog
 * shows. Before every render or save, FitsInMemory weighs the bytes needed against free memory and
 * tells Render whether the shown image must be released first. Saving paints the rendered rows a
 * strip at a time with the control's 2D annotations over them, and accept copies the edited
 * annotations back into the document.
 */
#include "ortho/SaveOrthoTiff.h"

#include "ortho/ImageCtrl.h"
#include "ortho/OrthoImageIO.h"
#include "platform/AvailableMemory.h"
#include "platform/Progress.h"
#include "platform/Services.h"
#include "project/CalculationNames.h"
#include "project/ProgressDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The zone last chosen for a GeoTIFF, for projects whose own system is no plane zone.
const char* const kProfileSection = "Settings";
const char* const kZoneKey = "OrthoGeoTiffZone";

// A zone counts only from 1 to 19; anything else means the combo shows no zone.
bool IsPlaneZone(int zone) { return zone >= 1 && zone <= 19; }

// The wait cursor for the length of a render.
struct WaitCursor {
    // The cursor is restored however the enclosing scope is left, early return included.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QCheckBox* Check(const char* text, const char* name)
{
    auto* box = new QCheckBox(U(text));
    box->setObjectName(name);
    return box;
}

QLineEdit* Edit(const char* name, bool readOnly)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    if (readOnly)
        edit->setAlignment(Qt::AlignRight);
    return edit;
}

}  // namespace

CSaveOrthoTiff::CSaveOrthoTiff(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(U("オルソtiff画像に保存"));
    // FitsInMemory and the renders reach the memory probe and the progress window through these
    // members rather than calling them directly.
    availableMemory = [] { return platform::AvailableMemoryBytes(); };
    // Each progress window is a CProgressDialog parented to the dialog and shown as soon as it is
    // made.
    makeProgress = [this](const std::string& title) -> std::unique_ptr<platform::IProgress> {
        auto dialog = std::make_unique<CProgressDialog>(this);
        dialog->setWindowTitle(QString::fromStdString(title));
        dialog->show();
        return dialog;
    };
    BuildControls();
    // Enter must reach the polygon before the focused control or the default button acts.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

CSaveOrthoTiff::~CSaveOrthoTiff() = default;

void CSaveOrthoTiff::BuildControls()
{
    imageCtrl_ = new CImageCtrl;
    imageCtrl_->setObjectName("imageCtrl");
    // Square like the image area it opens with (600 pixels), and small enough that the dialog
    // fits a 1024 x 768 screen with its frame.
    imageCtrl_->setMinimumSize(400, 400);

    auto* modeBox = new QGroupBox(U("描画方式"));
    auto* modeLayout = new QHBoxLayout(modeBox);
    mosaicRadio_ = new QRadioButton(U("写真モザイク"));
    mosaicRadio_->setObjectName("mosaicRadio");
    plotRadio_ = new QRadioButton(U("点プロット"));
    plotRadio_->setObjectName("plotRadio");
    modeLayout->addWidget(mosaicRadio_);
    modeLayout->addWidget(plotRadio_);
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->addButton(mosaicRadio_);
    modeGroup->addButton(plotRadio_);

    auto* sizeBox = new QGroupBox(U("画像ピクセル"));
    auto* sizeLayout = new QGridLayout(sizeBox);
    widthEdit_ = Edit("widthEdit", true);
    heightEdit_ = Edit("heightEdit", true);
    pointSizeEdit_ = Edit("pointSizeEdit", false);
    // The same 0 to 50000 range that ReadControls enforces on these fields.
    widthEdit_->setValidator(new QIntValidator(0, 50000, this));
    heightEdit_->setValidator(new QIntValidator(0, 50000, this));
    pointSizeLabel_ = new QLabel(U("点の大きさ"));
    hintLabel_ = new QLabel(U("点描写が密でない場合は、画像サイズを小さくするか、点の大きさを増やします"));
    hintLabel_->setWordWrap(true);
    sizeLayout->addWidget(new QLabel(U("横サイズ")), 0, 0);
    sizeLayout->addWidget(widthEdit_, 0, 1);
    sizeLayout->addWidget(new QLabel(U("縦サイズ")), 1, 0);
    sizeLayout->addWidget(heightEdit_, 1, 1);
    sizeLayout->addWidget(pointSizeLabel_, 2, 0);
    sizeLayout->addWidget(pointSizeEdit_, 2, 1);
    sizeLayout->addWidget(hintLabel_, 3, 0, 1, 2);

    // The check boxes in two columns, to keep the dialog low.
    auto* optionBox = new QGroupBox(U("表示オプション"));
    auto* optionLayout = new QGridLayout(optionBox);
    int option = 0;
    // Places the boxes left to right, two per row, and counts them in option so that the update
    // button can take the row after the last box.
    auto check = [&](const char* text, const char* name) {
        auto* box = Check(text, name);
        optionLayout->addWidget(box, option / 2, option % 2);
        ++option;
        return box;
    };
    gcpCheck_ = check("GCP", "gcpCheck");
    cameraCheck_ = check("撮影位置と名称", "cameraCheck");
    scaleBarCheck_ = check("スケールバー", "scaleBarCheck");
    sectionCheck_ = check("断面方向線", "sectionCheck");
    pointsCheck_ = check("指定座標点", "pointsCheck");
    arrowsCheck_ = check("距離寸法", "arrowsCheck");
    dimensionCheck_ = check("距離寸法（２D）", "dimensionCheck");
    areaCheck_ = check("領域面積（２D）", "areaCheck");
    auto* updateButton = new QPushButton(U("ビューを更新"));
    updateButton->setObjectName("updateButton");
    // Not auto-default, so focusing it does not make it the button Enter presses; the close button
    // stays the default.
    updateButton->setAutoDefault(false);
    optionLayout->addWidget(updateButton, option / 2, 0, 1, 2);

    auto* geoBox = new QGroupBox(U("GeoTIFF 座標"));
    auto* geoLayout = new QGridLayout(geoBox);
    zoneCombo_ = new QComboBox;
    zoneCombo_->setObjectName("zoneCombo");
    // The zone names run long: the closed box shows their start, the open list all of them.
    zoneCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    zoneCombo_->setMinimumContentsLength(12);
    northMin_ = Edit("northMin", true);
    northMax_ = Edit("northMax", true);
    eastMin_ = Edit("eastMin", true);
    eastMax_ = Edit("eastMax", true);
    geoLayout->addWidget(new QLabel(U("測地座標系")), 0, 0);
    geoLayout->addWidget(zoneCombo_, 0, 1, 1, 3);
    geoLayout->addWidget(new QLabel(U("X (S-N)")), 1, 0);
    geoLayout->addWidget(northMin_, 1, 1);
    geoLayout->addWidget(new QLabel(U("～")), 1, 2);
    geoLayout->addWidget(northMax_, 1, 3);
    geoLayout->addWidget(new QLabel(U("Y（W-E）")), 2, 0);
    geoLayout->addWidget(eastMin_, 2, 1);
    geoLayout->addWidget(new QLabel(U("～")), 2, 2);
    geoLayout->addWidget(eastMax_, 2, 3);

    auto* saveButton = new QPushButton(U("画像を保存"));
    saveButton->setObjectName("saveButton");
    saveButton->setAutoDefault(false);
    auto* closeButton = new QPushButton(U("閉じる"));
    closeButton->setObjectName("closeButton");
    closeButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto* side = new QVBoxLayout;
    side->addWidget(modeBox);
    side->addWidget(sizeBox);
    side->addWidget(optionBox);
    side->addWidget(geoBox);
    side->addStretch();
    side->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(imageCtrl_, 1);
    layout->addLayout(side);

    connect(mosaicRadio_, &QRadioButton::clicked, this, [this] { SetRenderMode(0); });
    connect(plotRadio_, &QRadioButton::clicked, this, [this] { SetRenderMode(1); });
    // Finishing a width or height edit first reads every control, then passes 0 for width or 1 for
    // height to KeepAspectRatio, which writes the model's values back to the fields.
    connect(widthEdit_, &QLineEdit::editingFinished, this, [this] {
        ReadControls();
        KeepAspectRatio(0);
    });
    connect(heightEdit_, &QLineEdit::editingFinished, this, [this] {
        ReadControls();
        KeepAspectRatio(1);
    });
    // The two 2D boxes act on the control at once, with no re-render, unlike the overlay boxes,
    // which take effect only at the next render.
    connect(dimensionCheck_, &QCheckBox::clicked, this, [this] {
        imageCtrl_->showDimensions = dimensionCheck_->isChecked();
        imageCtrl_->update();
    });
    connect(areaCheck_, &QCheckBox::clicked, this, [this] {
        imageCtrl_->showAreas = areaCheck_->isChecked();
        imageCtrl_->update();
    });
    // Stores index + 1, the zone number IsPlaneZone accepts, so OnInitDialog can restore it for a
    // project without a plane zone of its own.
    connect(zoneCombo_, QOverload<int>::of(&QComboBox::activated), this, [](int index) {
        platform::Profile().WriteInt(kProfileSection, kZoneKey, index + 1);
    });
    connect(updateButton, &QPushButton::clicked, this, &CSaveOrthoTiff::OnUpdateView);
    connect(saveButton, &QPushButton::clicked, this, &CSaveOrthoTiff::SaveOrthoGeoTiff);
    connect(closeButton, &QPushButton::clicked, this, &CSaveOrthoTiff::accept);
    // The control announces changes to its check state, so the two 2D boxes follow its flags.
    connect(imageCtrl_, &CImageCtrl::checkStateChanged, this, &CSaveOrthoTiff::OnCheckStateChange);
}

void CSaveOrthoTiff::SetSectionLines(C3DLines* lines, int multi)
{
    model_.SetSectionLines(lines, multi);
}

void CSaveOrthoTiff::SetAnnotations(const OrthoDocument& document)
{
    // These are copies: edits stay in the control until accept writes them back, and a null
    // pointer gives an empty list.
    imageCtrl_->dimensions = document.dimensions ? *document.dimensions : std::vector<Feature2D>();
    imageCtrl_->areas = document.areas ? *document.areas : std::vector<Feature2D>();
}

int CSaveOrthoTiff::exec()
{
    OnInitDialog();
    // As large as the layout asks for, as far as the screen allows (a frame's room kept).
    if (const QScreen* s = screen()) {
        // The size hint is capped by the screen less 16 x 40 pixels for the frame; expandedTo
        // comes last, so the minimum size wins on a screen smaller than it.
        const QSize room = s->availableGeometry().size() - QSize(16, 40);
        resize(sizeHint().boundedTo(room).expandedTo(minimumSizeHint()));
    }
    return QDialog::exec();
}

void CSaveOrthoTiff::OnInitDialog()
{
    // initialised_ keeps a second exec from resetting the controls and rendering again.
    if (initialised_)
        return;
    initialised_ = true;
    const OrthoRememberedValues remembered = RememberedOrthoValues();
    model_.renderMode = remembered.renderMode;
    // Without a mosaic its mode has nothing to show.
    if (model_.renderMode == 0 && !model_.HasMosaic())
        model_.renderMode = 1;

    zoneCombo_->clear();
    // Names are added from index 1, so combo index = zone - 1.
    for (std::size_t i = 1; i < CoordinateSystemNames.size(); ++i)
        zoneCombo_->addItem(U(CoordinateSystemNames[i]));
    // The project's own zone when it has one: the cloud is in it. Otherwise the zone chosen last.
    int zone = model_.zoneIndex;
    if (!IsPlaneZone(zone))
        zone = platform::Profile().GetInt(kProfileSection, kZoneKey, 0);
    zoneCombo_->setCurrentIndex(IsPlaneZone(zone) ? zone - 1 : -1);

    // The extent comes from the cloud bounds in point-plot mode and from the mosaic's world file
    // otherwise; the fields below show it with offset added, y as north and x as east.
    if (model_.renderMode == 1)
        model_.ComputeCloudBounds();
    else
        model_.ReadMosaicWorldFile();
    const OrthoExtent& e = model_.extent;
    SetDlgItemDouble(northMin_, e.minY + model_.offset[1]);
    SetDlgItemDouble(northMax_, e.maxY + model_.offset[1]);
    SetDlgItemDouble(eastMin_, e.minX + model_.offset[0]);
    SetDlgItemDouble(eastMax_, e.maxX + model_.offset[0]);

    model_.width = remembered.width;
    model_.height = remembered.height;
    model_.pointSize = remembered.pointSize;
    // The model's values have to reach the controls before any render, because CanRender reads the
    // controls back into the model; unchecked boxes would otherwise clear the overlay flags.
    WriteControls();
    SetRenderMode(model_.renderMode);
    // Only the mosaic is drawn when the dialog opens; the point plot waits for the update button.
    if (model_.renderMode == 0)
        RenderOrthoPoints();
    // The control holds a pointer to model_.extent, a member of this dialog's model.
    imageCtrl_->SetExtent(&model_.extent);
    // Each 2D annotation kind starts out shown when the document has any of it.
    imageCtrl_->showDimensions = !imageCtrl_->dimensions.empty();
    imageCtrl_->showAreas = !imageCtrl_->areas.empty();
    OnCheckStateChange();
}

void CSaveOrthoTiff::SetDlgItemDouble(QLineEdit* edit, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3lf", value);
    edit->setText(QString::fromUtf8(text));
}

// A width or height that is not a number, or that lies outside 0 to 50000, leaves the model's
// value unchanged; the point size takes any integer.
void CSaveOrthoTiff::ReadControls()
{
    bool ok = false;
    int v = widthEdit_->text().toInt(&ok);
    if (ok && v >= 0 && v <= 50000)
        model_.width = v;
    v = heightEdit_->text().toInt(&ok);
    if (ok && v >= 0 && v <= 50000)
        model_.height = v;
    v = pointSizeEdit_->text().toInt(&ok);
    if (ok)
        model_.pointSize = v;
    OrthoOverlayFlags& o = model_.overlays;
    o.gcp = gcpCheck_->isChecked();
    o.cameras = cameraCheck_->isChecked();
    o.scaleBar = scaleBarCheck_->isChecked();
    o.sectionLines = sectionCheck_->isChecked();
    o.points = pointsCheck_->isChecked();
    o.arrows = arrowsCheck_->isChecked();
    model_.renderMode = plotRadio_->isChecked() ? 1 : 0;
}

void CSaveOrthoTiff::WriteControls()
{
    widthEdit_->setText(QString::number(model_.width));
    heightEdit_->setText(QString::number(model_.height));
    pointSizeEdit_->setText(QString::number(model_.pointSize));
    const OrthoOverlayFlags& o = model_.overlays;
    gcpCheck_->setChecked(o.gcp);
    cameraCheck_->setChecked(o.cameras);
    scaleBarCheck_->setChecked(o.scaleBar);
    sectionCheck_->setChecked(o.sectionLines);
    pointsCheck_->setChecked(o.points);
    arrowsCheck_->setChecked(o.arrows);
    // These two boxes mirror the control's flags, not the model's.
    dimensionCheck_->setChecked(imageCtrl_->showDimensions);
    areaCheck_->setChecked(imageCtrl_->showAreas);
    (model_.renderMode == 1 ? plotRadio_ : mosaicRadio_)->setChecked(true);
}

void CSaveOrthoTiff::SetRenderMode(int mode)
{
    model_.SetRenderMode(mode);
    (mode == 1 ? plotRadio_ : mosaicRadio_)->setChecked(true);
    const bool plot = mode == 1;
    // The point size and its hint apply only to the point plot, and only in that mode are width
    // and height editable.
    pointSizeEdit_->setVisible(plot);
    pointSizeLabel_->setVisible(plot);
    hintLabel_->setVisible(plot);
    widthEdit_->setReadOnly(!plot);
    heightEdit_->setReadOnly(!plot);
}

int CSaveOrthoTiff::KeepAspectRatio(int flag)
{
    // The controls are rewritten from the model, so both the field just edited and its partner
    // show the model's result.
    const int value = model_.KeepAspectRatio(flag);
    WriteControls();
    return value;
}

bool CSaveOrthoTiff::CanRender()
{
    // The controls are read first so that the source check sees the mode currently selected.
    ReadControls();
    const std::string missing = model_.MissingSourceText();
    if (missing.empty())
        return true;
    platform::Message(missing);
    return false;
}

CSaveOrthoTiff::MemoryFit CSaveOrthoTiff::FitsInMemory(bool saving, const std::string& path)
{
    const QSize size = model_.RenderSize();
    // Bytes needed are those for the render and its display levels, plus, when saving, what
    // writing the file takes for this size, path and zone.
    std::uint64_t needed = model_.RenderBytes() + OrthoImageLevels::BytesFor(size.width(), size.height());
    if (saving)
        needed += SaveOrthoImageBytes(size.width(), size.height(), path, zoneCombo_->currentIndex());
    const std::uint64_t free = availableMemory();
    if (needed <= free)
        return MemoryFit::BesideShown;
    // The image shown now and its levels can go before the new ones are made.
    const std::uint64_t available = free + model_.RenderedBytes() + imageCtrl_->LevelBytes();
    if (needed <= available)
        return MemoryFit::InPlaceOfShown;
    platform::Message(platform::MemoryShortfallText(std::uint64_t(size.width()), std::uint64_t(size.height()),
                                                    saving ? "保存" : "描画", needed, available) +
                      "。");
    return MemoryFit::No;
}

const QImage* CSaveOrthoTiff::Render(platform::IProgress& progress, MemoryFit fit)
{
    WaitCursor wait;
    // With InPlaceOfShown the control drops its image first and shows a notice, and RenderImage is
    // told it may release the old render before making the new one.
    const bool releaseFirst = fit == MemoryFit::InPlaceOfShown;
    if (releaseFirst && model_.Rendered()) {
        imageCtrl_->SetImage(nullptr);
        imageCtrl_->emptyText = U(kShownImageReleasedText);
    }
    QImage image = model_.RenderImage(&progress, releaseFirst);
    OrthoImageLevels levels;
    // A null image or a failed level build makes Render return nullptr.
    const bool made = !image.isNull() && levels.Build(image, &progress);
    // Written before the failure check, so the fields show the model's values either way.
    WriteControls();
    if (!made)
        return nullptr;
    // The model keeps the image, and the control receives it along with its levels.
    imageCtrl_->SetImage(model_.KeepRendered(std::move(image)), std::move(levels));
    return model_.Rendered();
}

const QImage* CSaveOrthoTiff::RenderOrthoPoints()
{
    if (!CanRender())
        return nullptr;
    const MemoryFit fit = FitsInMemory(false);
    if (fit == MemoryFit::No)
        return nullptr;
    platform::DelayedProgress progress([this] { return makeProgress("オルソ画像の描画"); }, progressDelayMs);
    return Render(progress, fit);
}

void CSaveOrthoTiff::OnUpdateView()
{
    RenderOrthoPoints();
    // The control is repainted even when the render was refused.
    imageCtrl_->update();
}

void CSaveOrthoTiff::OnCheckStateChange()
{
    dimensionCheck_->setChecked(imageCtrl_->showDimensions);
    areaCheck_->setChecked(imageCtrl_->showAreas);
    imageCtrl_->update();
}

void CSaveOrthoTiff::SaveOrthoGeoTiff()
{
    // Said before a file is chosen: there would be nothing to save, or no room to make it.
    if (!CanRender() || FitsInMemory(true) == MemoryFit::No)
        return;
    // Without a zone the file carries no position: the user is told before anything is written,
    // and may go back and choose one.
    if (zoneCombo_->currentIndex() < 0 &&
        platform::Message(kNoGeoreferenceText, platform::MsgButtons::YesNo, platform::MsgIcon::Warning) !=
            platform::Answer::Yes)
        return;
    std::string path;
    if (!platform::Dialogs().SaveFile("名前を付けて保存", "TIFF Files (*.tif);;All Files (*)", "", path))
        return;
    // A name with no extension gets .tif; any other extension is kept as typed.
    if (std::filesystem::path(path).extension().empty())
        path += ".tif";
    // An ending other than TIFF is encoded whole, which takes more.
    const MemoryFit fit = FitsInMemory(true, path);
    if (fit == MemoryFit::No)
        return;
    bool saved = false;
    bool cancelled = false;
    {
        platform::DelayedProgress progress([this] { return makeProgress("オルソ画像の保存"); }, progressDelayMs);
        if (const QImage* rendered = Render(progress, fit)) {
            // The saved image is made a strip at a time: the rendered rows with the annotations
            // drawn over them as the control draws them on screen.
            ImageStrips strips;
            strips.width = rendered->width();
            strips.height = rendered->height();
            strips.paint = [this, rendered](QImage& strip, int top) {
                imageCtrl_->DrawAnnotatedRows(*rendered, top, strip);
            };
            // The model records the zone used, which is -1 when the user accepted a file without
            // georeference.
            model_.zoneIndex = zoneCombo_->currentIndex();
            saved = SaveOrthoImage(strips, path, model_.zoneIndex, model_.extent, &progress);
        }
        // Read while the progress still exists; a save that failed after a cancel counts as
        // cancelled.
        cancelled = !saved && progress.Cancelled();
    }  // the progress closes before the message shows
    // The user who cancelled knows that nothing was saved.
    if (cancelled)
        return;
    platform::Message(saved ? "保存しました。\n" + path : "保存に失敗しました。", platform::MsgButtons::Ok,
                      platform::MsgIcon::None);
}

// Writes the control's edited annotations back through the document's pointers, each only when
// that pointer is set.
void CSaveOrthoTiff::accept()
{
    const OrthoDocument& doc = model_.Document();
    if (doc.dimensions)
        *doc.dimensions = imageCtrl_->dimensions;
    if (doc.areas)
        *doc.areas = imageCtrl_->areas;
    QDialog::accept();
}

bool CSaveOrthoTiff::ClosesPolygon(QEvent* event)
{
    // Acts only on key presses while the control's editMode is 2; every other event passes on.
    if (event->type() != QEvent::KeyPress || imageCtrl_->editMode != 2)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both the main Return key and the keypad Enter count.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // Enter closes the polygon being drawn, not the dialog.
    imageCtrl_->CloseAreaPolygon();
    imageCtrl_->update();
    return true;
}

bool CSaveOrthoTiff::eventFilter(QObject* watched, QEvent* event)
{
    // Short-circuit: a consumed Enter never reaches the base filter or the watched child, so
    // neither the focused control nor the default button sees it.
    return ClosesPolygon(event) || QDialog::eventFilter(watched, event);
}

void CSaveOrthoTiff::keyPressEvent(QKeyEvent* event)
{
    // Handles key presses that reach the dialog itself rather than a filtered child.
    if (!ClosesPolygon(event))
        QDialog::keyPressEvent(event);
}
