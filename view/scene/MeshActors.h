// The textured mesh on screen: an actor for each of its textures. A plain VTK actor rather than
// PCL's level-of-detail one, which drops a texture set on the actor.
#pragma once

#include <vtkSmartPointer.h>

#include <string>

class vtkActor;
class vtkImageData;

namespace cloudio {
struct MeshPart;
}  // namespace cloudio

namespace scene {

// The part's texture image, bottom row first as texture coordinates go. Its size is read
// before it is decoded: null, with error set, when it is no image or it would not fit in the
// memory there is.
vtkSmartPointer<vtkImageData> DecodeMeshTexture(const cloudio::MeshPart& part, std::string& error);

// The part's points, faces and texture coordinates copied into VTK's arrays, drawn with image.
vtkSmartPointer<vtkActor> MeshPartActor(const cloudio::MeshPart& part, vtkImageData* image);

}  // namespace scene
