#include "view/scene/MeshActors.h"

#include "platform/AvailableMemory.h"
#include "view/cloudio/ObjMesh.h"

#include <QImage>
#include <QImageReader>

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

#include <algorithm>
#include <cstring>
#include <limits>

namespace scene {
namespace {

// Decoding holds the image (4 bytes a pixel) beside its RGB copy (3); the drawing keeps that
// copy and the graphics driver's own (4).
constexpr std::uint64_t kTextureBytesPerPixel = 8;
// A side of 32768 pixels, which no graphics card takes whole; texturing steps write 8192.
constexpr std::uint64_t kMaxTexturePixels = std::uint64_t(1) << 30;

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

vtkSmartPointer<vtkImageData> DecodeMeshTexture(const cloudio::MeshPart& part, std::string& error)
{
    QImageReader reader(QString::fromStdString(part.texturePath));
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
        error = cloudio::MeshTextureError(part, "JPEG, PNG, BMP のいずれの画像としても読めません");
        return nullptr;
    }
    const std::uint64_t pixels = std::uint64_t(size.width()) * std::uint64_t(size.height());
    if (pixels > kMaxTexturePixels) {
        error = cloudio::MeshTextureError(part, platform::PixelLimitText(std::uint64_t(size.width()),
                                                                         std::uint64_t(size.height()), "テクスチャ",
                                                                         kMaxTexturePixels));
        return nullptr;
    }
    const std::uint64_t needed = pixels * kTextureBytesPerPixel;
    const std::uint64_t available = platform::AvailableMemoryBytes();
    if (needed > available) {
        error = cloudio::MeshTextureError(part, platform::MemoryShortfallText(std::uint64_t(size.width()),
                                                                              std::uint64_t(size.height()), "表示",
                                                                              needed, available));
        return nullptr;
    }
    QImage decoded;
    if (!reader.read(&decoded)) {
        error = cloudio::MeshTextureError(part, reader.errorString().toStdString());
        return nullptr;
    }
    decoded = decoded.convertToFormat(QImage::Format_RGB888);
    const int w = decoded.width(), h = decoded.height();
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(w, h, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    auto* out = static_cast<unsigned char*>(image->GetScalarPointer());
    const std::size_t row = std::size_t(w) * 3;
    for (int y = 0; y < h; ++y)
        std::memcpy(out + std::size_t(h - 1 - y) * row, decoded.constScanLine(y), row);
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
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->SetTexture(texture);
    return actor;
}

}  // namespace scene
