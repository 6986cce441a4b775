// The renderable every overlay renderer class embeds: the overlay's size, pivot, packed colour and
// transform copied each frame, and the command block built once its resources are loaded.
#pragma once

#include "kernel/qmTypes.h"
#include "render/RenderCommand.h"
#include "render/Renderable.h"
#include "runtime/resourcesystem/CFResource.h"

#include <cstdint>

struct TextureHandle;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::engine::render
{

class OverlayRenderable : public Renderable
{
  public:
    OverlayRenderable();
    ~OverlayRenderable() override;

    // Size, pivot, colour, space and the transform of the overlay (the constant block's payload).
    void CopyCommon(tarsktech::overlay::BehaviourOverlay& overlay);
    // Frees the command block and forgets the bindings.
    virtual void Unbind();
    bool IsBound() const { return commandBlock != nullptr; }
    // Whether Draw can put the overlay into a layer as things stand (the kinds that draw only through
    // their set answer false).
    virtual bool CanQueue() const { return false; }
    // The blend record (engine state 3 = mode, state 2 = blending unless mode 4) written at out.
    static uint32_t WriteBlend(void* out, uint32_t room, uint32_t blendMode);
    // The transform as the group's constant record: the constant block in world space, a ConstantMatrices
    // record in the layer's arena on screen. False (nothing queued) when the arena has no room.
    const uint8_t* TransformRecord(RenderLayer* layer);

    const TextureHandle* textureBindings[3] = {};
    alignas(16) uint8_t constants[rc::WT_PAYLOAD + 64] = {}; // a WorldTransform record, payload transposed
    const uint8_t* blendBlock = nullptr;
    uint8_t* commandBlock = nullptr;
    uint32_t is3D = 0;
    float width = 0.0f, height = 0.0f, pivotX = 0.0f, pivotY = 0.0f;
    uint32_t colour = 0;
    Matrix44 transform; // untransposed
    bool queued = false;   // the last Draw put the overlay's quads into its layer
    bool setDraws = false; // the overlay draws itself in its set this frame (through its material)
};

// A record's size rounded up to 8 bytes, so that records built one after another stay aligned.
inline uint32_t OverlayRecordPadded(uint32_t n)
{
    return (n + 7u) & ~7u;
}

// Scale factors of a screen overlay's transform: the set's scale rule over the display, divided by the
// global screen size.
void OverlayScreenFactors(tarsktech::overlay::BehaviourOverlay& overlay, float* fx, float* fy);

// The overlay's watched resources: registers fn with each (skipping nulls), up to three.
struct OverlayResourceWatch
{
    ResourceCallback records[3];
    CFResource* watched[3] = {};
    uint32_t count = 0;

    void Watch(CFResource* const* resources, uint32_t n, int (*fn)(int, CFResource*, CFResource*, void*),
               void* user);
    void Unwatch();
    // Every watched resource is loaded.
    bool AllReady() const;
};

} // namespace tarsktech::engine::render
