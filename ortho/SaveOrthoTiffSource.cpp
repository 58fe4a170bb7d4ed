// The one file of the orthophoto dialog that sees PCL: the dialog's own copy of the view's
// cloud, so that sorting it by height never reorders the view's points.
#include "ortho/SaveOrthoTiff.h"

#include "view/cloudio/CloudTypes.h"

void CSaveOrthoTiff::SetSource(const std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>>& cloud,
                               const Eigen::Vector3d& offset, const OrthoDocument& document)
{
    if (!cloud || !document.project)
        return;
    std::vector<CloudPointXYZRGB> copy;
    copy.reserve(cloud->size());
    for (const pcl::PointXYZRGB& p : cloud->points)
        copy.push_back(CloudPointXYZRGB{p.x, p.y, p.z, p.r, p.g, p.b});
    model_.SetSource(std::move(copy), &offset, document);
    SetAnnotations(document);
}
