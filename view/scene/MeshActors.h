// The textured mesh on screen: an actor for each of its textures. A plain VTK actor rather than
// PCL's level-of-detail one, which drops a texture set on the actor.
#pragma once

#include <vtkSmartPointer.h>

class vtkActor;
class vtkImageData;

namespace cloudio {
struct MeshPart;
struct MeshTexture;
}  // namespace cloudio

namespace scene {

// The decoded texture as VTK's image, its bytes taken over without a copy.
vtkSmartPointer<vtkImageData> MeshTextureImage(cloudio::MeshTexture texture);

// The part's points, faces and texture coordinates copied into VTK's arrays, drawn with image.
vtkSmartPointer<vtkActor> MeshPartActor(const cloudio::MeshPart& part, vtkImageData* image);

}  // namespace scene
