// What the lighting passes hand to the objects they draw: the draw context, the renderable interface it
// is drawn through, and the pass records that select buckets and layers.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class RenderLayer;

namespace tarsktech::lighting
{
struct DrawContext
{
    const Matrix44* cameraMatrix = nullptr;
    const Matrix44* inverseCameraMatrix = nullptr;
    const void* camera = nullptr; // the world mode's camera
    RenderLayer* layer = nullptr;
    uint16_t levelIndex = 0;
    uint32_t depthKey = 0;
    uint32_t layerMask = 0xFFFFFF; // 0xFFFFFF: every layer
    uint8_t layerByte = 0;
};

// The least of a renderable as the passes draw it: its sort key (low byte the render layer index, bits
// 8-31 the layers it belongs to) and its draw.
class PassRenderable
{
  public:
    virtual ~PassRenderable() = default;
    virtual void Draw(DrawContext& context) = 0;
    uint32_t sortKey = 0;
};

// True when the mask takes every layer or meets bits 8-31 of the sort key.
inline bool LayerMaskMeets(uint32_t mask, uint32_t sortKey)
{
    return mask == 0xFFFFFF || (mask & (sortKey >> 8)) != 0;
}

// An entry of a render list: the renderable and its view depth.
struct RenderListEntry
{
    PassRenderable* renderable;
    float depth;
};

namespace RenderList
{
// Draws the entries whose layers meet the context's mask, each with its depth as the depth key.
void DrawMasked(DrawContext& context, const RenderListEntry* entries, uint32_t count);
} // namespace RenderList

// {pass index, bucket mask (12 bits), layer mask (24 bits)} of one pass of a lit world mode.
struct PassRecord
{
    uint32_t passIndex;
    uint32_t bucketMask;
    uint32_t layerMask;
};

namespace PassRecords
{
// The first record of the pass; no match leaves both outputs as they were.
void Find(const PassRecord* records, uint32_t count, uint32_t passIndex, uint32_t* bucketMask,
          uint32_t* layerMask);
} // namespace PassRecords
} // namespace tarsktech::lighting
