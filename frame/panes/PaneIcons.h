// The icons of the work-flow buttons and the project tree, drawn at run time so that the
// panes need no image files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pane_icons {

// Icon ids of the work-flow buttons.
enum : int {
    kArrowDown = 324,      // between two steps
    kSelectPhotos = 325,
    kGcpAddDelete = 1022,
    kGcpCoordinates = 1023,
    kStartCalculation = 1024,
    kShowCloud = 1025,
};

// The 32 x 32 icon of an id above; a null icon for any other id.
QIcon FlowIcon(int iconId);

// Images of the project tree's nodes (16 x 16, magenta keyed out): the folder image for the
// root, photo-group and point-cloud nodes, and the photo image with its selected form.
QIcon TreeFolderIcon();
QIcon TreePhotoIcon();

}  // namespace pane_icons
