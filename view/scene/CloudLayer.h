// The scene's one big cloud, drawn by a VTK prop of our own instead of the visualizer's
// point-cloud actor: the points go to the GPU straight from the loaded cloud, 16 bytes a point
// and no copy kept on the CPU, grouped into chunks that each hold an even shuffle of their
// points (CloudChunks). A frame drawn while the camera moves draws an even sample of the chunks
// in view; a still frame draws what the screen can show of them first, and the idle time after
// it adds the rest (Refine), a bounded pass at a time, until every point in view is drawn; a
// screenshot draws every point. Picks and rectangle selections are answered from the loaded
// cloud itself, picks reading only the chunks near the ray.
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
    // (the camera moves) draw an even sample of the chunks in view: as many points as the
    // last timed still passes drew in the time asked for, within [MovingPointsMin,
    // MovingPointsMax].
    static double MovingFrameRate();
    static std::size_t MovingPointsMin();
    static std::size_t MovingPointsMax();
    // Every later frame draws the full cloud, whatever the camera does (screenshots).
    void SetAlwaysFull(bool on);
    // The number of points the last frame shows: at rest those the passes so far drew.
    std::size_t DrawnLastFrame() const;
    // True after a still frame that still lacks points in view: Refine adds them.
    bool Refining() const;
    // What Refine did: nothing (no still view lacks points), part of a pass, or the end of a
    // pass (or of the view's refinement), which a frame should now show.
    enum class RefineStep { Idle, Drawing, PassDrawn };
    // Between frames: draws more points of the still view into the image its frames show, for
    // about seconds, so that input handled after it waits no longer. A frame drawn meanwhile
    // shows what is drawn so far, and the pass goes on afterwards.
    RefineStep Refine(double seconds);

private:
    vtkRenderer* renderer_;
    vtkSmartPointer<vtkActor> actor_;
    vtkSmartPointer<CloudPointMapper> mapper_;
    vtkSmartPointer<CloudPointPicker> picker_;
};

}  // namespace scene
