/*
 * Builds and serves the project tree pane. FillFileView rebuilds a tree of a workspace root, a
 * photo group whose text begins with the photo prefix, the photo nodes under that group and a
 * point-cloud node. The query methods read the selection back by matching those node texts, so the
 * texts set here and the tests below must agree. A selection change posts the photo-mode command
 * unless a fill is running, and the fill raises it once itself afterwards. The context menu either
 * opens a folder from the paths kept at the last fill or forwards its command id through the same
 * post function.
 */
#include "frame/panes/FileView.h"

#include "frame/CommandIds.h"
#include "frame/panes/PaneFrame.h"
#include "frame/panes/PaneIcons.h"
#include "frame/panes/ViewTree.h"
#include "platform/Services.h"
#include "project/PathHelpers.h"
#include "project/ProjectData.h"
#include "project/TextHelpers.h"

#include <QMenu>
#include <QScrollBar>
#include <QStyle>

namespace {

// The group node is recognised by this prefix alone, both as itself and as the parent of photo
// nodes.
const QString kPhotoGroupPrefix = QString::fromUtf8("写真");
// Compared with a node's whole text, and before the photo test, so any node with exactly this text
// counts as the point cloud.
const QString kPointCloudText = QString::fromUtf8("点群");

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One context-menu entry; separatorAfter puts a separator below it.
struct MenuItem {
    int id;
    const char* text;
    bool separatorAfter;
};

// Entries in menu order; the first is handled by this class and the rest go to the frame.
const MenuItem kContextMenu[] = {
    {cmd::OpenFolder, "フォルダ開く(&O)...\tCtrl+O", true},
    {cmd::GcpAddDelete, "GCP 追加/削除", false},
    {cmd::GcpEditor, "GCP リスト表示", true},
    {cmd::DeletePhotoGcps, "この写真のGCPを削除", true},
    {cmd::AddPhoto, "写真を追加", false},
    {cmd::RemovePhoto, "写真をリストから除外", false},
};

}  // namespace

CFileView::CFileView(std::function<void(int id)> postCommand, std::function<void(int digit)> panToGcp,
                     QWidget* parent)
    : QWidget(parent), post_(std::move(postCommand)), tree_(new CViewTree(this))
{
    tree_->setObjectName("ViewTree4");
    tree_->postCommand = post_;
    tree_->panToGcp = std::move(panToGcp);
    // The tree reports a context-menu request with its viewport position, its screen position and
    // whether the keyboard made it.
    tree_->contextMenu = [this](const QPoint& pos, const QPoint& globalPos, bool keyboard) {
        OnContextMenu(pos, globalPos, keyboard);
    };
    // Fires on every current-item change, including those made by clear and setCurrentItem inside
    // a fill, which filling_ holds back.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
    setFocusProxy(tree_);

    menu_ = new QMenu(QString::fromUtf8("エクスプローラー"), this);
    for (const MenuItem& item : kContextMenu) {
        QAction* action = menu_->addAction(QString::fromUtf8(item.text));
        // The action carries its command id as data.
        action->setData(item.id);
        // OpenFolder runs here because it needs the selected node and the kept paths; any other id
        // is posted, or dropped when no post function was given.
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            if (id == cmd::OpenFolder)
                OnFolderOpen();
            else if (post_)
                post_(id);
        });
        if (item.separatorAfter)
            menu_->addSeparator();
    }
    AdjustLayout();
}

void CFileView::AdjustLayout() { PlaceInsideFrame(this, tree_); }

QSize CFileView::sizeHint() const
{
    // Wide enough for a photo node (two levels under the root) whose camera file name is of
    // the usual length, with its GCP count, beside the vertical scroll bar.
    const QString sample = QStringLiteral("IMG_20240101_000000.JPG (99)");
    const QStyle* style = tree_->style();
    const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree_);
    const int text = tree_->fontMetrics().horizontalAdvance(sample);
    // Worked example: indentation 20, icon 16, margin 3, text 200 and scroll bar 16 give 60 + 16 +
    // 12 + 200 + 16 + 10 = 314.
    const int width = 3 * tree_->indentation() + icon + 4 * margin + text + scrollBar + 2 + 8;
    return QSize(width, 260);
}

void CFileView::resizeEvent(QResizeEvent*) { AdjustLayout(); }

void CFileView::paintEvent(QPaintEvent*) { PaintPaneFrame(this, tree_); }

void CFileView::OnSelectionChanged()
{
    if (!filling_ && post_)
        post_(cmd::PhotoMode2D);
}

void CFileView::FillFileView(const CProjectData& project)
{
    // Read before clear destroys the items; the photo's index, not its item, is kept, so after a
    // change to the list the same position is reselected, and nothing is selected when that index
    // no longer exists.
    const int keep = GetSelectedPhotoIndex();
    const bool hadSelection = tree_->currentItem() != nullptr;
    // Restored only after the new items are laid out; the empty tree after clear would clamp this
    // value to 0.
    const int scroll = tree_->verticalScrollBar()->value();
    projectFile_ = project.paths.projectFile;
    inputDir_ = project.paths.inputDir;
    outputDir_ = project.paths.outputDir;

    // Mutes the selection changes that clear and setCurrentItem cause; one post follows the fill
    // instead.
    filling_ = true;
    tree_->clear();
    const QIcon folderIcon = pane_icons::TreeFolderIcon();
    const QIcon photoIcon = pane_icons::TreePhotoIcon();

    const std::string& workspace = project.paths.workspaceDir;
    // An empty workspace shows a placeholder title.
    auto* root = new QTreeWidgetItem(tree_, {workspace.empty() ? QString::fromUtf8("無題") : Q(workspace)});
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
    root->setIcon(0, folderIcon);
    // Only the prefix identifies this node; the input folder after the dash is shown for the user.
    auto* group = new QTreeWidgetItem(root, {kPhotoGroupPrefix + "-" + Q(project.paths.inputDir)});
    group->setIcon(0, folderIcon);

    QTreeWidgetItem* selected = nullptr;
    for (int i = 0; i < static_cast<int>(project.images.size()); ++i) {
        QString text = Q(FileNameFromPath(project.images[i]));
        // The count is appended only when positive, for example "a.jpg (3)", so the node text is
        // not always the bare file name.
        int count = project.CountImageGcps(i);
        if (count > 0)
            text += QString(" (%1)").arg(count);
        auto* photo = new QTreeWidgetItem(group, {text});
        photo->setIcon(0, photoIcon);
        // Photo rows are added in project order, so a row number under the group equals the index
        // into project.images.
        if (i == keep)
            selected = photo;
    }
    root->setExpanded(true);
    group->setExpanded(true);
    auto* cloud = new QTreeWidgetItem(root, {kPointCloudText});
    cloud->setIcon(0, folderIcon);
    cloud->setExpanded(true);

    // A null selected clears the current item.
    tree_->setCurrentItem(selected);
    filling_ = false;
    // Clearing the old selection and setting the new one are selection changes.
    if (hadSelection || selected)
        OnSelectionChanged();

    // Lays the items out now so that the scroll bar's range fits them before the value is set.
    tree_->doItemsLayout();
    tree_->verticalScrollBar()->setValue(scroll);
}

int CFileView::GetSelectedPhotoIndex(std::string& name) const
{
    QTreeWidgetItem* item = tree_->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    // Only a direct child of the photo group counts; the group itself, the root and the point
    // cloud give -1.
    if (!parent || !parent->text(0).startsWith(kPhotoGroupPrefix))
        return -1;
    // The text includes any " (n)" GCP count added by the fill.
    name = item->text(0).toStdString();
    return parent->indexOfChild(item);
}

int CFileView::GetSelectedPhotoIndex() const
{
    std::string unused;
    return GetSelectedPhotoIndex(unused);
}

std::string CFileView::GetSelectedNodeKind() const
{
    // The group and its photos are "PICTURE"; the root and an empty selection are "ROOT".
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item)
        return "ROOT";
    if (item->text(0) == kPointCloudText)
        return "POINTS";
    if ((item->parent() && item->parent()->text(0).startsWith(kPhotoGroupPrefix)) ||
        item->text(0).startsWith(kPhotoGroupPrefix))
        return "PICTURE";
    return "ROOT";
}

void CFileView::OnFolderOpen()
{
    const std::string kind = GetSelectedNodeKind();
    std::string folder;
    if (kind == "POINTS") {
        // An empty output folder leaves nothing to open.
        if (!outputDir_.empty())
            folder = JoinPath(outputDir_, "mvs");
    } else if (kind == "PICTURE") {
        folder = inputDir_;
    } else if (projectFile_.find('/') != std::string::npos) {
        // Keeps the trailing slash: "/a/b/p.prj" gives "/a/b/".
        folder = projectFile_.substr(0, projectFile_.rfind('/') + 1);
    }
    // Without a project file (or a folder) there is nothing to open.
    if (!folder.empty())
        platform::OpenWithDesktop(folder);
}

void CFileView::OnContextMenu(const QPoint& pos, const QPoint& globalPos, bool fromKeyboard)
{
    // A mouse request first selects the node under the pointer, so the commands act on it and the
    // selection change posts the photo mode; a keyboard request keeps the current node.
    if (!fromKeyboard) {
        if (QTreeWidgetItem* item = tree_->itemAt(pos))
            tree_->setCurrentItem(item);
    }
    tree_->setFocus();
    menu_->popup(globalPos);
}
