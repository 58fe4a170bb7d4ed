#include "view/scene/MeshActors.h"

#include "view/cloudio/ObjMesh.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkTexture.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <limits>

namespace scene {
namespace {

template <typename IdArray>
vtkSmartPointer<vtkCellArray> MeshCells(const cloudio::MeshPart& part)
{
    auto offsets = vtkSmartPointer<IdArray>::New();
    offsets->SetNumberOfValues(vtkIdType(part.faceEnds.size()) + 1);
    offsets->SetValue(0, 0);
    std::copy(part.faceEnds.begin(), part.faceEnds.end(), offsets->GetPointer(1));
    auto connectivity = vtkSmartPointer<IdArray>::New();
    connectivity->SetNumberOfValues(vtkIdType(part.corners.size()));
    std::copy(part.corners.begin(), part.corners.end(), connectivity->GetPointer(0));
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets, connectivity);
    return cells;
}

}  // namespace

vtkSmartPointer<vtkImageData> MeshTextureImage(cloudio::MeshTexture texture)
{
    auto texels = vtkSmartPointer<vtkUnsignedCharArray>::New();
    texels->SetNumberOfComponents(4);
    texels->SetArray(texture.rgbx.release(), vtkIdType(texture.width) * texture.height * 4, 0,
                     vtkUnsignedCharArray::VTK_DATA_ARRAY_FREE);
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(texture.width, texture.height, 1);
    image->GetPointData()->SetScalars(texels);
    return image;
}

vtkSmartPointer<vtkActor> MeshPartActor(const cloudio::MeshPart& part, vtkImageData* image)
{
    auto xyz = vtkSmartPointer<vtkFloatArray>::New();
    xyz->SetNumberOfComponents(3);
    xyz->SetNumberOfTuples(vtkIdType(part.xyz.size() / 3));
    std::copy(part.xyz.begin(), part.xyz.end(), xyz->GetPointer(0));
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(xyz);
    auto uv = vtkSmartPointer<vtkFloatArray>::New();
    uv->SetName("TCoords");
    uv->SetNumberOfComponents(2);
    uv->SetNumberOfTuples(vtkIdType(part.uv.size() / 2));
    std::copy(part.uv.begin(), part.uv.end(), uv->GetPointer(0));
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(points);
    const bool small = part.corners.size() < std::size_t(std::numeric_limits<std::int32_t>::max());
    data->SetPolys(small ? MeshCells<vtkTypeInt32Array>(part) : MeshCells<vtkTypeInt64Array>(part));
    data->GetPointData()->SetTCoords(uv);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(data);
    auto texture = vtkSmartPointer<vtkTexture>::New();
    texture->SetInputData(image);
    // Sampled between texels and from the reduction that fits, so a detailed texture seen whole
    // is its average, not a moiré.
    texture->InterpolateOn();
    texture->MipmapOn();
    texture->SetMaximumAnisotropicFiltering(8.0f);
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->SetTexture(texture);
    actor->ForceOpaqueOn();  // the texels' fourth byte is padding, not transparency
    return actor;
}

}  // namespace scene
