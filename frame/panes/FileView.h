// The project tree pane "ファイル ビュー": the workspace, the photo list with the number of
// GCPs observed in each photo, and the point cloud. The selected photo is the one the
// frame's GCP commands and the photo mode work on; a selection change posts the photo-mode
// command. The context menu opens the project's folders and carries the GCP and photo
// commands to the main window.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class CProjectData;
class CViewTree;
class QMenu;
class QTreeWidgetItem;

class CFileView : public QWidget {
    Q_OBJECT
public:
    // postCommand runs a command id after the current one has returned (the main frame's
    // PostCommand); panToGcp centres the GCP of a typed digit (the frame's OnPanToGcp).
    CFileView(std::function<void(int id)> postCommand, std::function<void(int digit)> panToGcp,
              QWidget* parent = nullptr);

    // Rebuilds the tree from the project; the selected photo index and the scroll position
    // stay.
    void FillFileView(const CProjectData& project);

    // Index of the selected photo node, or -1 when the selection is not a photo node; name
    // receives the node's text when the index is not -1.
    int GetSelectedPhotoIndex(std::string& name) const;
    int GetSelectedPhotoIndex() const;
    // "POINTS", "PICTURE" or "ROOT" (also when nothing is selected).
    std::string GetSelectedNodeKind() const;

    // Opens the folder of the selected node's kind with the desktop: the project file's
    // folder, the input folder, or the output folder's "mvs".
    void OnFolderOpen();
    // Selects the node under pos (viewport coordinates) unless the request came from the
    // keyboard, then opens the context menu at globalPos.
    void OnContextMenu(const QPoint& pos, const QPoint& globalPos, bool fromKeyboard);

    CViewTree* Tree() const { return tree_; }
    QMenu* ContextMenu() const { return menu_; }
    void AdjustLayout();
    // Wide enough for the photo nodes of usual camera file names with their GCP counts.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnSelectionChanged();

    std::function<void(int)> post_;
    CViewTree* tree_ = nullptr;
    QMenu* menu_ = nullptr;
    bool filling_ = false;
    // The folders of the last fill, which the tree shows and the folder command opens.
    std::string projectFile_;
    std::string inputDir_;
    std::string outputDir_;
};
