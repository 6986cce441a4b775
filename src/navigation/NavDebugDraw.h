// Debug drawing of a build: a plug-in that captures each tile's intermediate results and the finished mesh
// into eleven layers of coloured vertices, drawn later with one call per layer and buffer.
//
// Threads: captures run where the build runs (a pool-4 worker or the main thread) and fill the layer's own
// memory; vertex buffers are made, filled and drawn on the main thread only, at the next draw. Each layer's
// lock keeps a capture and a draw of the same layer apart.
#pragma once

#include <DebugDraw.h>

#include <cstdint>

#include "kernel/qkMemory.h"
#include "kernel/services/qkLock.h"
#include "navigation/NavBuildPlugin.h"

struct VertexBuffer;

namespace tarsktech::gameai
{

constexpr uint32_t kNavDebugLayerCount = 11;
constexpr uint32_t kNavDebugSlots = 8; // (primitive, depth) pairs
constexpr uint32_t kNavDebugVertexSize = 36;

enum : int32_t
{
    NAV_LAYER_COUNTING = 0,
    NAV_LAYER_WRITING = 1,
    NAV_LAYER_READY = 2,
};

// One layer: counts the vertices a library call gives, then writes them, per primitive and depth setting.
class NavDebugLayer : public duDebugDraw
{
  public:
    NavDebugLayer();
    ~NavDebugLayer() override;
    NavDebugLayer(const NavDebugLayer&) = delete;
    NavDebugLayer& operator=(const NavDebugLayer&) = delete;

    void depthMask(bool state) override;
    void texture(bool) override {}
    void begin(duDebugDrawPrimitives prim, float size) override;
    void vertex(const float* pos, unsigned int colour) override;
    void vertex(float x, float y, float z, unsigned int colour) override;
    void vertex(const float* pos, unsigned int colour, const float*) override;
    void vertex(float x, float y, float z, unsigned int colour, float, float) override;
    void end() override {}

    // Runs draw twice (count, then write); the layer is ready afterwards.
    template <class F> void Capture(F&& draw)
    {
        BeginCapture();
        draw(this);
        BeginWriting();
        draw(this);
        EndCapture();
    }
    // Main thread: uploads a new capture, then one draw call per buffer holding vertices. Only when ready.
    void Draw();
    // Hands the buffers to the deferred calls, frees the captured vertices and clears the counts.
    void ReleaseBuffers();

    int32_t mode = NAV_LAYER_READY;
    int32_t primitive = 4;
    int32_t depthOn = 1;
    uint8_t keepBuffers = 0;
    uint32_t needed[kNavDebugSlots] = {};
    uint32_t written[kNavDebugSlots] = {};
    uint32_t dropped[kNavDebugSlots] = {};
    VertexBuffer* buffers[kNavDebugSlots] = {};
    // The captured vertices (36 bytes each) and their room, until the main thread uploads them.
    uint8_t* memory[kNavDebugSlots] = {};
    uint32_t room[kNavDebugSlots] = {};
    bool uploadPending = false;
    AllocDesc allocDesc{};
    KernelLock lock;

  private:
    void BeginCapture();
    void BeginWriting();
    void EndCapture();
    void Add(float x, float y, float z, uint32_t colour);
    void ReleaseLocked();
    void Upload();
};

class NavDebugDrawPlugin : public NavBuildPlugin
{
  public:
    // desc null: PathingAllocDesc.
    NavDebugDrawPlugin(uint16_t enabled, const AllocDesc* desc);

    void SetEnabledLayers(uint16_t mask);
    void SetNavMeshDrawFlags(uint8_t flags) { navMeshDrawFlags = flags; }
    // Main thread.
    void DrawLayers(uint16_t mask);
    void DrawAll() { DrawLayers(0x7FF); }

    void OnReset(RecastBuildContext*) override;
    void OnTileStarted(RecastBuildContext*, int32_t, int32_t) override;
    void OnHeightfield(RecastBuildContext*, int32_t, int32_t, rcHeightfield*) override;
    void OnCompactHeightfield(RecastBuildContext*, int32_t, int32_t, rcCompactHeightfield*) override;
    void OnContours(RecastBuildContext*, int32_t, int32_t, rcContourSet*) override;
    void OnPolyMesh(RecastBuildContext*, int32_t, int32_t, rcPolyMesh*) override;
    void OnDetailMesh(RecastBuildContext*, int32_t, int32_t, rcPolyMeshDetail*) override;
    void OnTileCommitted(RecastBuildContext*, int32_t, int32_t, RecastBuildContext*) override;

    uint16_t enabledLayers = 0;
    uint16_t capturedLayers = 0x7FF;
    uint8_t navMeshDrawFlags = 0;
    NavDebugLayer layers[kNavDebugLayerCount];
    AllocDesc allocDesc{};

  private:
    bool Wants(uint32_t layer) const { return (enabledLayers >> layer) & 1u; }
    // Releases every layer that is not both enabled and captured.
    void ReleaseUnshown();
};

} // namespace tarsktech::gameai
