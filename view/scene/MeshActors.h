// The textured mesh on screen: an actor for each of its textures. A plain VTK actor rather than
// PCL's level-of-detail one, which drops a texture set on the actor.
#pragma once

#include "view/scene/Scene.h"

#include <vtkSmartPointer.h>

#include <cstdint>
#include <functional>

class vtkActor;
class vtkOpenGLRenderWindow;
class vtkTexture;

namespace cloudio {
struct LoadProgress;
struct MeshPart;
struct MeshTexture;
}  // namespace cloudio

namespace scene {

// Texture storage made in window's context ahead of the upload. post runs its task on the UI
// thread, later; the room is let go of on the UI thread too.
TextureRoomPtr MakeDriverTextureRoom(vtkOpenGLRenderWindow* window,
                                     std::function<void(std::function<void()>)> post);

// The decoded texture for the display, its bytes taken over without a copy, sampled linearly
// from reductions that are made here, on any thread, rather than at the upload on the UI
// thread. Null once progress is cancelled; progress counts the texels reduced. The upload takes
// storage of the image's size from room (made by MakeDriverTextureRoom) when it has one.
vtkSmartPointer<vtkTexture> MeshTextureForDisplay(cloudio::MeshTexture texture, cloudio::LoadProgress* progress,
                                                  const TextureRoomPtr& room);

// The texels MeshTextureForDisplay reduces for an image of that size.
std::uint64_t MeshTextureReducedTexels(int width, int height);

// The part's points, faces and texture coordinates copied into VTK's arrays, drawn with texture.
vtkSmartPointer<vtkActor> MeshPartActor(const cloudio::MeshPart& part, vtkTexture* texture);

}  // namespace scene
