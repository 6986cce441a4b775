// The string overlay's renderer class: the string overlay behaviour with an embedded renderable that
// turns the laid-out glyphs (at most 128 a frame) into quads of a QuadBatch in shadow, box and main passes.
#pragma once

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "render/OverlayRenderable.h"

#include <cstdint>
#include <vector>

class QuadBatch;
struct StringTable;

namespace tarsktech::engine::render
{

constexpr int32_t STRING_QUADS_PER_FRAME = 128;

// One glyph as drawn this frame: corners top-left, top-right, bottom-right, bottom-left.
struct GlyphQuad
{
    float corners[4][2];
    float uv[4]; // left, top, right, bottom
    uint32_t main, third, second;
    uint16_t page;
    uint16_t box;     // 1: the glyph asks for its box quad
    uint8_t drawable; // its layout width is not zero
};

class StringRenderable : public OverlayRenderable
{
  public:
    StringRenderable() = default;
    ~StringRenderable() override;
    // The batch (made when missing) and the blend record.
    bool Bind(uint32_t blendMode);
    void Unbind() override;
    void Draw(const RenderDrawContext& context) override;
    bool CanQueue() const override { return batch && blendBlock && !pageOffsets.empty(); }

    // The page texture commands: the font's texture, then one per glyph with a texture of its own.
    void BuildPages();
    // Fills up to 128 quads from the glyph records with the markup effects applied; answers the count.
    int32_t BuildGlyphQuads(GlyphQuad* out) const;
    // The passes the string flags and draw mask ask for, each quad into the batch; a new page or the end
    // flushes the batch into the layer followed by the transform record.
    void DrawGlyphPasses(const GlyphQuad* quads, int32_t count, RenderLayer* layer,
                         const uint8_t* transformRecord);
    // First and last pass (0 shadow, 1 box, 2 main) and whether the box pass runs.
    void PassRange(int32_t* first, int32_t* last, bool* box) const;

    QuadBatch* batch = nullptr;
    std::vector<uint8_t> pageStorage;
    std::vector<uint32_t> pageOffsets;
    std::vector<uint16_t> glyphPages; // per layout record
    const StringTable* effects = nullptr;
    double timeStamp = 0.0;
    const tarsktech::overlay::GlyphLayout* glyphs = nullptr;
    uint16_t glyphCount = 0;
    float shadowOffset = 0.0f;
    float boxOutset[2] = {};
    const Font* font = nullptr;
    float texelWidth = 0.0f, texelHeight = 0.0f, halfTexelWidth = 0.0f, halfTexelHeight = 0.0f;
    float effectAmount = 1.0f;
    float originX = 0.0f, originY = 0.0f;
    uint32_t thirdColour = 0, secondColour = 0;
    uint32_t stringFlags = 0;
    uint32_t drawMask = 7;
    float wavePhaseScale = 0.01f, waveTimeScale = 1.0f;
    int32_t pagesLayout = -1; // the overlay's layout the pages were built for
    // The overlay whose glyph records these are: Draw reads them afresh, as a text change may have
    // moved them since the copy.
    const tarsktech::overlay::BehaviourStringOverlay* owner = nullptr;

  private:
    void FlushBatch(RenderLayer* layer, const uint8_t* transformRecord);
};

class MultiMethodStringOverlay : public tarsktech::overlay::BehaviourStringOverlay
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourStringOverlay,
                          "tarsktech::engine::render::MultiMethodStringOverlay")

  public:
    explicit MultiMethodStringOverlay(CFWorldNode* node);
    ~MultiMethodStringOverlay() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    // The layer orders the set's draw as well as the renderable's key.
    void SetRenderLayer(int32_t layer) override
    {
        tarsktech::overlay::BehaviourStringOverlay::SetRenderLayer(layer);
        stringRenderable.SetLayer(uint32_t(layer));
    }
    int32_t GetRenderLayer() override { return int32_t(stringRenderable.Layer()); }
    void SetRenderOrder(int32_t order) override { stringRenderable.SetOrder(uint32_t(order)); }
    int32_t GetRenderOrder() override { return int32_t(stringRenderable.Order()); }
    void PostUpdate() override { CopyToRenderable(); }
    void CopyToRenderable();

    StringRenderable stringRenderable;
    OverlayResourceWatch watch;

  private:
    static int OnResourceEvent(int event, CFResource* resource, CFResource* other, void* user);
};

} // namespace tarsktech::engine::render
