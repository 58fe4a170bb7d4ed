// Drawing helpers shared by the orthophoto overlays and the annotations: the label fonts,
// text placed by its bottom edge (left, centre or right) and turned about that point, and the
// darkened label box.
#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QRect;

enum class TextAlign { LeftBottom, CenterBottom, RightBottom };

// A Japanese gothic face of pixel height `height` (0: the default size); fixed pitch unless
// `proportional`.
QFont OrthoFont(int height, bool bold, bool proportional = false);
// A point font of `tenths` tenths of a point, at the screen's 96 dots per inch.
QFont OrthoPointFont(int tenths);

// Draws text with its reference point at (x, y), turned counter-clockwise by `tenthsDegree`.
void DrawTextAt(QPainter& painter, const QString& text, int x, int y, TextAlign align,
                int tenthsDegree = 0);

// Darkens the pixels of box to 155/255 of their value: a black box blended with alpha 100.
void BlendLabelBox(QPainter& painter, const QRect& box);
