// A large work-flow button: a rounded frame, the step's icon at the left and its caption
// centred in the rest. A pressed button shows icon and caption one pixel lower right.
#pragma once

#include <QPushButton>

class QPainter;

class COwnButton : public QPushButton {
    Q_OBJECT
public:
    explicit COwnButton(QWidget* parent = nullptr);

    void SetIconId(int iconId);
    int IconId() const { return iconId_; }

    // Draws the whole button into painter, whose origin is the button's top left.
    void DrawItem(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int iconId_ = 0;
};
