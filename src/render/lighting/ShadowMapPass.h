// The shadow-map generation pass: each frame the shadow-mapped lights fit their shadow cameras to the
// viewer and take atlas cells; every placed camera takes the next shadow-map stream, whose layer gathers
// the casters its frustum meets from the room trees, draws them into the camera's cell of the atlas and
// then runs the mode's shadow filter over the cell.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "render/RenderCommand.h"
#include "render/lighting/CullBuckets.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/LightingPass.h"
#include "render/lighting/ShadowFilterObjects.h"
#include "render/lighting/ShadowMapTargets.h"
#include "render/lighting/ShadowStreams.h"
#include "render/lighting/ShadowSystemView.h"

struct RenderTarget;

namespace tarsktech::lighting
{
class ShadowMapGenerationPass : public LightingPass
{
  public:
    // atlas: the shadow-map target the cells lie in, atlasTexels texels square. Without a target no
    // camera is placed, so every light draws unshadowed and nothing reaches another target.
    ShadowMapGenerationPass(LitWorldMode* mode, uint32_t streamCount, RenderTarget* atlas, float atlasTexels,
                            uint32_t bucketMask, uint32_t layerMask);
    ~ShadowMapGenerationPass() override;

    // Places the mode's shadow-mapped lights for its camera and draws their casters, when both masks
    // are non-zero.
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;
    // The light parts of the frame give their cells back; the streams are free again.
    void EndFrame() override;
    // DrawStreams: the stream viewports taken this frame, in order.
    void PreDraw() override;
    void SetBufferSizes(uint32_t arenaSize, uint32_t entryCapacity) override;
    RenderLayer* GetContext(uint32_t) override { return nullptr; }
    uint32_t LayerCount() const override { return 0; }

    // The lights' shadow parts placed for the viewer (up to the atlas's room), then their cameras drawn
    // into streams until none is left. Answers the cameras drawn.
    uint32_t PlaceAndDraw(LightRenderObject* const* lights, uint32_t count, const ShadowViewer& viewer);
    // The viewer of the pass data's camera.
    ShadowViewer Viewer() const;
    // Makes the pass's own atlas (a float target with its own depth, size texels square) and the mode's
    // filter object of the settings with the targets it filters into; false when the display cannot make
    // the atlas, which leaves every light unshadowed.
    bool CreateAtlas(uint16_t size, const ShadowFilterSettings& filter = ShadowFilterSettings());

    ShadowStreams streams;
    ShadowSystemView passData;
    RenderTarget* atlasTarget;
    float atlasTexels;
    ShadowAtlasPage atlas = {0};
    TFArray<LightShadowPart*> shadowLights;
    CullBuckets casters;
    uint32_t streamsDrawn = 0;             // by the last PreDraw
    ModeShadowFilter* atlasKind = nullptr; // owned with the atlas the pass made
    ShadowMapTargetSet* atlasTargets = nullptr;
    RenderTargetSet atlasSet = {}; // the atlas alone, as the streams select it

  private:
    // What the placed lights' receivers sample: the filter's own target when it filters, else the atlas.
    const TextureHandle* ReceiverTexture() const;
    void DrawCamera(const ShadowCamera& camera, const ShadowCellPosition& cell, RenderViewport* stream);
};
} // namespace tarsktech::lighting
