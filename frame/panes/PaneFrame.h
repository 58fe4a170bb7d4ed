// The one-pixel frame that the project tree and work-flow panes draw around their content.
#pragma once

class QWidget;

// content fills pane but for a one-pixel border.
void PlaceInsideFrame(QWidget* pane, QWidget* content);
// Paints that border in the button-shadow colour.
void PaintPaneFrame(QWidget* pane, const QWidget* content);
