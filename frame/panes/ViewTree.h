// The project tree's control: a digit typed posts a pan to that GCP, the mouse wheel steps
// through the siblings of the selected node instead of scrolling, a double click posts the
// GCP coordinate editor command.
#pragma once

#include <QTreeWidget>

#include <functional>

class CViewTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CViewTree(QWidget* parent = nullptr);

    std::function<void(int id)> postCommand;
    std::function<void(int digit)> panToGcp;
    // The context menu request, with the position in the viewport and on the screen.
    std::function<void(const QPoint& pos, const QPoint& globalPos, bool fromKeyboard)> contextMenu;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
