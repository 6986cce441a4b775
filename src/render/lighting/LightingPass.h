// The base of the lit world mode's pass objects: their render layers, buffer sizes, and the draw bodies
// of the full-screen and 2D overlay passes.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "render/lighting/PassDrawing.h"

class RenderLayer;
class RenderViewport;
struct RenderPassItems;

namespace tarsktech::lighting
{
class LitWorldMode;

// The least of an entry of a sector's 2D draw list as the overlay pass reads it.
class OverlayDrawItem
{
  public:
    virtual ~OverlayDrawItem() = default;
    virtual PassRenderable* Renderer() const = 0;
    virtual bool IsShown() const = 0;
    virtual bool InWorldSpace() const = 0;
};

class LightingPass
{
  public:
    LightingPass() = default;
    LightingPass(const LightingPass&) = delete;
    LightingPass& operator=(const LightingPass&) = delete;
    virtual ~LightingPass();
    virtual void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) {}
    virtual void EndFrame() {}
    virtual void PreDraw() {}
    // After the viewports have drawn the frame's layers.
    virtual void AfterDraw() {}
    // Every layer: arena size rounded up to 16 bytes, entry capacity up to 4.
    virtual void SetBufferSizes(uint32_t arenaSize, uint32_t entryCapacity);
    // Layer i modulo 256; null when the pass has fewer.
    virtual RenderLayer* GetContext(uint32_t i);
    virtual uint32_t LayerCount() const { return layers.Count(); }

    // Full-screen passes: the material's state command and the pass's own command, then its draw, and
    // the transform record it draws under (the full-screen shape's identity, without which a layer
    // draws the group no time).
    void DrawFullScreen(const uint8_t* materialState, const uint8_t* passCommand, const uint8_t* materialDraw,
                        const uint8_t* transform);
    // Post-processing: the pass object's items submitted on layer 0 with the mode's viewport manager (none
    // without a mode or a manager); their actions read the pass's parameter area the items carry.
    void DrawPostProcessing(const RenderPassItems* items);
    // The screen-space entries of the 2D draw list that are shown and have a renderer, under the pass's
    // layer mask (0 draws nothing).
    void DrawOverlays(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix, const void* camera,
                      const OverlayDrawItem* const* items, uint32_t count);

    // Appends a named layer to the viewport (after the reference layer when its hash is given) and to
    // the pass's layers; null when the viewport refuses it.
    RenderLayer* AddPassLayer(RenderViewport& viewport, const char* name, uint32_t afterHash = 0);

    TFArray<RenderLayer*> layers; // owned by the viewport they were added to
    uint32_t layerMask = 0xFFFFFF;
    uint32_t nameHash = 0;
    uint8_t passIndex = 0;
    uint8_t enabled = 1; // cleared passes are skipped by the frame
    uint16_t bucketMask = 4095;
    LitWorldMode* mode = nullptr; // the lit world mode that built the pass, or null
    // What the first layer's begin block was asked to clear, and with which colour (32-bit ARGB).
    uint32_t clearFlags = 0;
    uint32_t clearColour = 0;
};
} // namespace tarsktech::lighting
