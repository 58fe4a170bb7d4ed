// The orthophoto dialog: renders the project's photo mosaic or a top-down point plot of the
// view's cloud with optional overlays (COrthoModel), shows it in CImageCtrl where the user
// draws dimensions and areas, and saves it as TIFF or, with a plane rectangular zone chosen,
// as a GeoTIFF. Closing with "閉じる" hands the annotation lists back to the document.
//
// The view's orthophoto command:
//     CSaveOrthoTiff dlg;
//     dlg.SetSectionLines(&lines, multi);
//     dlg.SetSource(cloud, offset, document);
//     dlg.exec();
#pragma once

#include "ortho/OrthoModel.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pcl {
struct PointXYZRGB;
template <typename T>
class PointCloud;
}  // namespace pcl

namespace platform {
class IProgress;
}

class CImageCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// Shown in the image area when the image shown had to be let go of to make room for a render.
inline const char* const kShownImageReleasedText =
    "空きメモリーが足りないため、表示していた画像を消しました。「ビューを更新」で再表示します";

// Asked when "画像を保存" is pressed with no zone chosen.
inline const char* const kNoGeoreferenceText =
    "測地座標系が選択されていません。\nこのまま保存すると、座標の情報を持たない TIFF 画像になります。\n保存しますか?";

class CSaveOrthoTiff : public QDialog {
    Q_OBJECT
public:
    explicit CSaveOrthoTiff(QWidget* parent = nullptr);
    ~CSaveOrthoTiff() override;

    void SetSectionLines(C3DLines* lines, int multi);
    // Copies the cloud (the view's stays untouched) and keeps the address of the view's
    // offset, which must outlive the dialog. Nothing is stored for an empty cloud pointer or
    // a document without project.
    void SetSource(const std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>>& cloud,
                   const Eigen::Vector3d& offset, const OrthoDocument& document);

    // Opening: mode, zones, frame, bounds, sizes, the first mosaic render. exec() runs it.
    void OnInitDialog();
    int exec() override;

    // Renders in the current mode with the controls' values; null when nothing was rendered
    // (the user is told what is missing).
    const QImage* RenderOrthoPoints();
    // The "画像を保存" button.
    void SaveOrthoGeoTiff();
    void SetRenderMode(int mode);
    int KeepAspectRatio(int flag);

    COrthoModel& Model() { return model_; }
    CImageCtrl& ImageCtrl() { return *imageCtrl_; }

    // The free memory a render or a save may take (tests give their own).
    std::function<std::uint64_t()> availableMemory;
    // The progress of a render or a save that lasts progressDelayMs, titled: by default the
    // progress dialog (tests give their own).
    std::function<std::unique_ptr<platform::IProgress>(const std::string& title)> makeProgress;
    int progressDelayMs = 1000;

    void accept() override;  // OnOK: the annotation lists go back to the document

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    // The image control's working copies of the document's annotation lists.
    void SetAnnotations(const OrthoDocument& document);
    // The controls into the fields and back (the dialog data exchange).
    void ReadControls();
    void WriteControls();
    void SetDlgItemDouble(QLineEdit* edit, double value);
    // Reads the controls; false, with the missing cloud or mosaic named, when the current
    // mode has nothing to render.
    bool CanRender();
    // How a render, and with saving the save to path, fits in the free memory: beside the image
    // shown, which then stays on screen until the new one is made, or only in its place. When
    // not even then, the user is told the size, the memory it needs and the memory there is
    // (the shown image's counted in), and nothing changes.
    enum class MemoryFit { No, BesideShown, InPlaceOfShown };
    MemoryFit FitsInMemory(bool saving, const std::string& path = std::string());
    // The render of the current mode shown in the control; null when nothing was rendered or
    // the progress was cancelled, and then what was shown stays, unless it had to make room.
    const QImage* Render(platform::IProgress& progress, MemoryFit fit);
    void OnUpdateView();
    void OnCheckStateChange();
    // Enter in area mode: closes the polygon and swallows the key.
    bool ClosesPolygon(QEvent* event);

    COrthoModel model_;
    bool initialised_ = false;
    CImageCtrl* imageCtrl_ = nullptr;
    QRadioButton* mosaicRadio_ = nullptr;
    QRadioButton* plotRadio_ = nullptr;
    QLineEdit* widthEdit_ = nullptr;
    QLineEdit* heightEdit_ = nullptr;
    QLineEdit* pointSizeEdit_ = nullptr;
    QLabel* pointSizeLabel_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QCheckBox* gcpCheck_ = nullptr;
    QCheckBox* cameraCheck_ = nullptr;
    QCheckBox* scaleBarCheck_ = nullptr;
    QCheckBox* sectionCheck_ = nullptr;
    QCheckBox* pointsCheck_ = nullptr;
    QCheckBox* arrowsCheck_ = nullptr;
    QCheckBox* dimensionCheck_ = nullptr;
    QCheckBox* areaCheck_ = nullptr;
    QComboBox* zoneCombo_ = nullptr;
    QLineEdit* northMin_ = nullptr;
    QLineEdit* northMax_ = nullptr;
    QLineEdit* eastMin_ = nullptr;
    QLineEdit* eastMax_ = nullptr;
};
