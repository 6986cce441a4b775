// The screen-space shadow channels: each shadow buffer has four channels, each holding the lights of one
// shadow key. Every frame the screen-space lights are grouped by key and the groups placed into the
// channels in order; the lights of groups that find no channel are drawn without screen-space shadows.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "render/lighting/LightList.h"

struct RenderTarget;

namespace tarsktech::lighting
{
struct ShadowChannel
{
    TFArray<LightRenderObject*> lights;
    int32_t key = -1; // -1: free
};

struct ShadowBatch
{
    ShadowChannel channels[4];
    RenderTarget* target = nullptr;
};

class ScreenSpaceShadowSet
{
  public:
    // One batch of four free channels per buffer target.
    explicit ScreenSpaceShadowSet(uint32_t bufferCount);
    ~ScreenSpaceShadowSet();
    ScreenSpaceShadowSet(const ScreenSpaceShadowSet&) = delete;
    ScreenSpaceShadowSet& operator=(const ScreenSpaceShadowSet&) = delete;

    // The frame's screen-space lights from first on; byWeight picks the ordering used when there are
    // more groups than channels (viewer needed for it).
    void Fill(LightRenderObject* const* lights, uint32_t count, uint32_t first, bool byWeight,
              const CameraRecord* viewer);

    // Every batch's channels 0 to 3 (stopping at the first empty one), each light as its shadow term of
    // the batch's mask in that channel; then the overflow lights plainly, after which the overflow is
    // emptied. The name is for readers only.
    void Draw(RenderLayer* layer, const char* name, uint32_t flag);

    ShadowBatch* batches = nullptr;
    uint32_t batchCount = 0;
    TFArray<LightRenderObject*> overflow;

  private:
    TFArray<LightGroup> groups;
    TFArray<LightRenderObject*> grouped; // the lights ordered by group
    TFArray<int32_t> keys;               // one per group, in order of first appearance
};
} // namespace tarsktech::lighting
