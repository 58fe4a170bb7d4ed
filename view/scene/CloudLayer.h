// The scene's one big cloud, drawn by a VTK prop of our own instead of the visualizer's
// point-cloud actor: the points go to the GPU straight from the loaded cloud, 16 bytes a point
// and no copy kept on the CPU, in a shuffled order (DrawOrder) so that a frame drawn while the
// camera moves can stop after an even sample of them. At rest, and in screenshots, every point
// is drawn. Picks and rectangle selections are answered from the loaded cloud itself.
#pragma once

#include "view/scene/Scene.h"

#include <vtkSmartPointer.h>

#include <cstddef>
#include <vector>

class vtkActor;
class vtkPlanes;
class vtkRenderer;

namespace scene {

class CloudPointMapper;
class CloudPointPicker;

class CloudLayer {
public:
    // Adds the layer's actor to the renderer; it draws nothing until a cloud is shown.
    explicit CloudLayer(vtkRenderer* renderer);
    ~CloudLayer();
    CloudLayer(const CloudLayer&) = delete;
    CloudLayer& operator=(const CloudLayer&) = delete;

    // Draws these points from the next frame on (they are sent to the GPU then); null draws
    // nothing. The layer keeps the pointer for later frames, picks and selections.
    void Show(SceneCloudPtr cloud);
    // The shown points' bounding box as VTK keeps bounds (x min, x max, y min, ...), found when
    // they were shown; uninitialised (vtkMath::AreBoundsInitialized) without points.
    const double* Bounds() const;

    // The shown point under the display position (origin bottom left), chosen as VTK's point
    // picker chooses: the point closest to the pick ray within the picker's tolerance. index
    // is -1 when none is; position is then what the picker reports.
    struct Hit {
        int index = -1;
        double position[3] = {0, 0, 0};
    };
    Hit Pick(int x, int y) const;

    // Indexes, ascending, of the shown points inside a selection frustum (as VTK's area picker
    // makes it: inside means on the inner side of all its planes).
    std::vector<int> PointsInside(vtkPlanes* frustum) const;

    // Frames drawn while the renderer's window asks for at least this many frames a second
    // (the camera moves) draw a prefix of the draw order: as many points as the last full
    // frame drew in the time asked for, within [MovingPointsMin, MovingPointsMax].
    static double MovingFrameRate();
    static std::size_t MovingPointsMin();
    static std::size_t MovingPointsMax();
    // Every later frame draws the full cloud, whatever the camera does (screenshots).
    void SetAlwaysFull(bool on);
    // The number of points the last frame drew.
    std::size_t DrawnLastFrame() const;

private:
    vtkRenderer* renderer_;
    vtkSmartPointer<vtkActor> actor_;
    vtkSmartPointer<CloudPointMapper> mapper_;
    vtkSmartPointer<CloudPointPicker> picker_;
};

}  // namespace scene
