// "環境設定": the 3D background colour and whether the coordinate axes are drawn.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QFrame;

class CDlgEnviromentSettings : public QDialog {
    Q_OBJECT
public:
    explicit CDlgEnviromentSettings(QWidget* parent = nullptr);

    // colour as COLORREF: red in the low byte.
    void SetValues(std::uint32_t color, int showAxes);
    std::uint32_t GetColor() const { return color_; }
    int GetShowAxes() const;

    void OnChooseColor();

protected:
    bool eventFilter(QObject* watched, class QEvent* event) override;

private:
    void PaintSwatch();

    std::uint32_t color_ = 0;
    QFrame* swatch_ = nullptr;
    QCheckBox* showAxes_ = nullptr;
};
