// The level of detail of the scene's big cloud: its points grouped into spatially compact
// chunks, each stored in a shuffled order of its own, so that a frame can leave out
// the chunks outside the view and draw of every other chunk a prefix that suits its size on
// the screen, and later frames can add the rest of each chunk until every point is drawn.
// Plain C++ over the cloud: the GPU side is CloudLayer's.
#pragma once

#include "view/scene/Scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scene {

struct CloudChunk {
    std::size_t first = 0;  // its first position in CloudChunks::order
    std::size_t count = 0;
    float lo[3] = {0, 0, 0};  // a box that holds all its points
    float hi[3] = {0, 0, 0};
};

struct CloudChunks {
    std::vector<CloudChunk> chunks;
    // The index in the cloud of the point at each position. A chunk's positions follow one
    // another, and every prefix of them is an even sample of the chunk.
    std::vector<std::uint32_t> order;
};

// Groups the points into chunks of about targetCount points (neighbouring in space), none of
// more than maxCount and none across a multiple of maxCount in the order (the GPU holds the
// order in buffers of that many points), in an order that keeps near chunks near. Every point
// is in exactly one chunk. Clouds of more than 2^32 points are not supported (the order is
// 32-bit).
CloudChunks BuildCloudChunks(const SceneCloud& cloud, std::size_t targetCount, std::size_t maxCount);

// A stretch of positions to draw, within one chunk.
struct DrawRange {
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t chunk = 0;
};

// How a view sees the chunks: worldToClip is the camera's projection times its view (row
// major, clip = M * (x, y, z, 1)); width and height are the viewport's pixels.
struct ChunkView {
    double worldToClip[16] = {};
    int width = 1;
    int height = 1;
};

// Pixels a chunk's box covers on the screen, clipped to the viewport: 0 when the box lies
// wholly outside the view, the whole viewport when it reaches behind the camera.
double ProjectedPixels(const CloudChunk& chunk, const ChunkView& view);

// An even sample of about budget points of the chunks in view: the same share of each.
std::vector<DrawRange> SampleInView(const std::vector<CloudChunk>& chunks, const ChunkView& view, std::size_t budget);

// The still frames of one view: the first draws of each chunk in view as many points as its box
// covers pixels times density (all of a chunk that has fewer), within budget points; every
// later pass adds the next points of each chunk, in proportion to what it still lacks, until
// every point of every chunk in view was drawn.
class DetailSchedule {
public:
    void Start(const std::vector<CloudChunk>& chunks, const ChunkView& view, double density, std::size_t budget);
    // The ranges of the next pass: the first pass, then about points more each time; empty
    // once complete.
    std::vector<DrawRange> NextPass(std::size_t points);
    bool Complete() const { return missing_ == 0; }
    // Points drawn since Start (the passes handed out so far).
    std::size_t Drawn() const { return drawn_; }

private:
    struct Entry {
        std::size_t chunk;
        std::size_t drawn;
        std::size_t first;  // points of the first pass
    };
    const std::vector<CloudChunk>* chunks_ = nullptr;
    std::vector<Entry> inView_;
    bool started_ = false;
    std::size_t drawn_ = 0;
    std::size_t missing_ = 0;
};

}  // namespace scene
