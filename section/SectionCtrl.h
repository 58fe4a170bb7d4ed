// The drawing control of the section dialog: a CSectionModel shown scaled into the widget,
// one pixel per section point in its own colour, stations to the right and heights upwards at
// one scale about the centre, the ground lines over them with a 1-pixel red pen.
#pragma once

#include "section/SectionModel.h"

#include <QWidget>

class QImage;

class CSectionCtrl : public QWidget, public CSectionModel {
    Q_OBJECT
public:
    explicit CSectionCtrl(QWidget* parent = nullptr);

    // Paints the section into `image`, whose size stands for the client area. With fewer than
    // two points or no extent in both axes only the background is drawn.
    void OnPaint(QImage& image) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
