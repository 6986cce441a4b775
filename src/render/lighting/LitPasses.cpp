// The lit world mode's passes other than the main ones.
#include "render/lighting/LitPasses.h"

#include <algorithm>

#include "kernel/services/qkLog.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "render/FilterMaterial.h"
#include "render/MaterialBinding.h"
#include "render/PostProcessChain.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/SamplerBlock.h"
#include "render/ShapeProducers.h"
#include "render/lighting/LightingSettings.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/PostFxActions.h"
#include "render/lighting/PostProcessSteps.h"
#include "kernel/qkNameHash.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace tarsktech::lighting
{
namespace
{
// Null until SetOverlayListSource is called. While it is null, OverlayPass::Execute draws nothing.
OverlayListSource sOverlayListSource = nullptr;

// Gives the pass its owner, its index (kept to 8 bits) and the hash of its pass name.
void NamePass(LightingPass& pass, LitWorldMode* mode, uint32_t passIndex)
{
    pass.mode = mode;
    pass.passIndex = uint8_t(passIndex);
    pass.nameHash = qkNameHash(PassName(passIndex));
}

// Culling none, depth writes on, depth test always, blending off, alpha test off, stencil off.
const StateSetting kFullScreenStates[] = {{5, 0}, {0, 1}, {1, 1}, {2, 0}, {4, 1}, {6, 0}};

// Arena bytes one light draw takes at most: its transform record and its constant uploads.
constexpr uint32_t kLapLightArenaNeed = 512;
// The cap on each size GrowWhenFull asks for: 1 << 24 bytes, which is 16 MiB.
constexpr uint32_t kLapMostBytes = 1u << 24;

// The frame ran out of room: an entry overflow left the spare group current, or the arena cannot take
// one more light. Probing takes arena room, so it is asked only once the frame is filled.
bool LapLayerFull(RenderLayer* layer)
{
    if (!layer->ArenaAppend(0))
        return false; // never reset, or its arena could not be had: more room asked would not help
    // With no groups, or with a group other than the last one current, the answer is whether an
    // entry capacity was asked for. The arena is probed only when the last group is current.
    const uint32_t groups = layer->GroupCount();
    if (groups == 0 || layer->CurrentGroup() != layer->Group(groups - 1))
        return layer->wantedEntryCapacity != 0;
    // An unsized arena (0) never counts as full. Otherwise the layer is full when 512 more bytes
    // cannot be appended.
    return layer->arenaSize != 0 && !layer->ArenaAppend(kLapLightArenaNeed);
}
} // namespace

void ApplyLayerStates(RenderLayer* layer, const StateSetting* settings, uint32_t count)
{
    if (layer)
        LayerDefaults::Apply(*layer, settings, count);
}

GeometryPrePass::GeometryPrePass(LitWorldMode* owner, RenderViewport& viewport, RenderTarget* t,
                                 uint8_t optionFirst, uint8_t optionSecond, uint32_t buckets, uint32_t layers)
    : target(t)
{
    NamePass(*this, owner, PASS_PRE_PASS);
    RenderLayer* layer = AddPassLayer(viewport, PassName(PASS_PRE_PASS));
    bucketMask = uint16_t(buckets);
    layerMask = layers;
    clearColour = 0xFF000000u;
    // The clear flags are 48 when both option bytes are zero, else 63 with a target mask of bit 0
    // for optionFirst and bit 1 for optionSecond. For example, only optionSecond set gives mask 2.
    if (optionFirst || optionSecond)
    {
        clearFlags = 63;
        clearTargetMask = (optionFirst ? 1u : 0u) | (optionSecond ? 2u : 0u);
    }
    else
        clearFlags = 48;
    if (layer)
    {
        layer->passMask &= uint8_t(~4u);
        // Only the 63 clear takes the per-target colours in clearColours; the 48 clear uses the
        // single clearColour.
        if (clearFlags == 63)
            layer->SetTargetAndClearMulti(target, clearFlags, clearColours, clearTargetMask, 1.0f, 0);
        else
            layer->SetTargetAndClear(target, clearFlags, clearColour, 1.0f, 0);
        layer->SetEndCommands(3);
        const StateSetting alphaTestOff = {4, 1};
        ApplyLayerStates(layer, &alphaTestOff, 1);
        layer->SetSortMode(false, false, true, false);
    }
    // Arena bytes then entry bytes, in the order GrowWhenFull passes them: 20480 and 40960.
    SetBufferSizes(20480, 40960);
}

void GeometryPrePass::Execute(const Matrix44*, const Matrix44*)
{
    // Draws nothing without a mode or when either mask is zero. The centred rect goes in before
    // the buckets.
    if (!mode || !bucketMask || !layerMask)
        return;
    mode->AppendCentredRect(GetContext(0));
    mode->DrawBuckets(GetContext(0), bucketMask, layerMask);
}

uint32_t DownsizeOffsets(uint32_t registers, float width, float height, float out[16][4])
{
    uint32_t n;
    float m;
    switch (registers)
    {
    case 4:
        n = 2, m = -0.5f;
        break;
    case 9:
        n = 3, m = -1.0f;
        break;
    case 16:
        n = 4, m = -1.5f;
        break;
    default:
        return 0;
    }
    // Row r steps along the width and column c along the height, written at r * n + c, so the grid
    // is centred on zero. For 4 registers and width 640, r = 0 and 1 give -0.5 / 640 and 0.5 /
    // 640; 9 registers give -1, 0 and 1 texels. A zero size gives offset 0 on that axis.
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c)
        {
            float* o = out[r * n + c];
            o[0] = width != 0.0f ? (m + float(r)) / width : 0.0f;
            o[1] = height != 0.0f ? (m + float(c)) / height : 0.0f;
            o[2] = o[3] = 0.0f;
        }
    return n * n;
}

FullScreenPass::FullScreenPass(LitWorldMode* owner, RenderViewport& viewport, uint32_t index, RenderTarget* t,
                               const FilterMaterial* m, const TextureHandle* input0,
                               const TextureHandle* input1)
    : target(t), material(m), inputs{input0, input1}
{
    Start(owner, viewport, index);
}

FullScreenPass::FullScreenPass(LitWorldMode* owner, RenderViewport& viewport, uint32_t index, RenderTarget* t,
                               Mesh* resource, const TextureHandle* input0, const TextureHandle* input1,
                               float fullWidth, float fullHeight)
    : target(t), material(nullptr), inputs{input0, input1}
{
    // A null resource or a failed acquire leaves material null, and the pass then draws nothing.
    const uint8_t* binding = resource ? MaterialBinding::Acquire(resource, 0, nullptr) : nullptr;
    // Called with no buffer, these writers and BuildSamplerBlock return the byte size of each run.
    // The sizes lay out stateBlock as the inline head, then the call run, then the sampler record.
    const uint32_t call = rcWriteCallRun(nullptr, 0, nullptr, 0);
    const uint32_t head = rcWriteInlineRun(nullptr, 0, 0, 0);
    const TextureHandle* none[2] = {};
    const uint32_t samplerSize = BuildSamplerBlock(none, nullptr, 0, 2, nullptr, 0, true, 0, 0);
    if (binding)
    {
        own = new FilterMaterial;
        own->command = binding;
        own->mesh = resource;
        // Without room for the inputs' record the material draws alone, binding what it binds itself.
        if (samplerSize && (head + call) % 8 == 0)
        {
            // The sampler record starts head + call bytes in, so that sum must be a multiple of 8
            // to land on a word of the uint64_t vector. The size is rounded up to whole words; for
            // example, 16 + 8 + 41 bytes becomes 9 words.
            stateBlock.assign((head + call + samplerSize + 7) / 8, 0);
            auto* at = reinterpret_cast<uint8_t*>(stateBlock.data());
            rcWriteInlineRun(at, head, 0, 2);
            rcWriteCallRun(at + head, call, binding, 1);
            BuildSamplerBlock(none, nullptr, 0, 2, at + head + call, samplerSize, true, 0, 0);
            // instance and samplers point into stateBlock, which must not be resized while own is
            // in use.
            own->instance = at;
            own->samplers = at + head + call;
        }
        material = own;
    }
    // Only the downsize pass, with a first set holding a material, looks up the offsets constant
    // in that material's pixel shader. The constant's register count picks the grid; for example,
    // 9 registers give a 3 x 3 grid of 9 offsets.
    if (index == PASS_DOWNSIZE && resource && !resource->sets.empty() && !resource->sets[0].materials.empty())
    {
        ShaderRecord* shader = resource->sets[0].materials[0].pixelShader;
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, shader, nullptr, kPostFxDownsampleOffsets);
        if (h.constant)
        {
            // Register counts other than 4, 9 or 16 return 0, and nothing is uploaded.
            sampleCount = DownsizeOffsets(h.count, fullWidth, fullHeight, sampleOffsets);
            if (sampleCount)
                qdSetShaderConstantArray(shader, h, &sampleOffsets[0][0], sampleCount);
        }
    }
    // Start comes last because it acquires the shape only when material is already set.
    Start(owner, viewport, index);
}

void FullScreenPass::Start(LitWorldMode* owner, RenderViewport& viewport, uint32_t index)
{
    // The shape and the input binding both depend on a material. A material without a sampler
    // record keeps whatever it binds itself.
    if (material)
    {
        shape = FullScreenShapeProducer::Acquire(nullptr);
        if (material->samplers)
            for (uint32_t i = 0; i < 2; ++i)
                if (inputs[i])
                    UpdateSamplerStage(material->samplers, i, inputs[i], TextureSamplerSettings(inputs[i]));
    }
    NamePass(*this, owner, index);
    if (RenderLayer* layer = AddPassLayer(viewport, PassName(index)))
    {
        // The begin block selects the target (no clear): a layer's target alone is never bound.
        if (target)
            layer->SetTargetAndClear(target, 0, 0, 1.0f, 0);
        ApplyLayerStates(layer, kFullScreenStates,
                         uint32_t(sizeof kFullScreenStates / sizeof kFullScreenStates[0]));
    }
    // Small sizes, since the pass appends only one state command and one shape.
    SetBufferSizes(128, 256);
}

FullScreenPass::~FullScreenPass()
{
    if (shape)
        FullScreenShapeProducer::Release(shape);
    // The binding is released before own is deleted. stateBlock, which own pointed into, is freed
    // by the vector after this body.
    if (own)
        MaterialBinding::Release(own->command);
    delete own;
}

void FullScreenPass::Execute(const Matrix44*, const Matrix44*)
{
    RenderLayer* layer = GetContext(0);
    const uint8_t* state = material ? material->StateCommand() : nullptr;
    // The layer, the state command and the shape must all be present. The state command goes in
    // before the shape so the shape draws with the material's state.
    if (!layer || !state || !shape)
        return;
    layer->AppendCommand(state);
    AppendFullScreenShape(layer, shape);
}

LightAccumulationPass::LightAccumulationPass(LitWorldMode* owner, RenderViewport& viewport, bool matrix,
                                             RenderTarget* t, bool clear, uint32_t colour,
                                             uint32_t lightBufferMode, uint32_t modeIndex, uint32_t buckets,
                                             uint32_t layers)
    : matrixPass(matrix), target(t)
{
    NamePass(*this, owner, matrix ? PASS_MATRIX_LIGHTS : PASS_LIGHT_ACCUMULATION);
    RenderLayer* layer = AddPassLayer(viewport, PassName(passIndex));
    bucketMask = uint16_t(buckets);
    layerMask = layers;
    clearColour = colour;
    clearFlags = clear ? 15u : 0u;
    // The layer defaults fill up to 20 settings. The matrix pass then adds blending off ({2, 0},
    // as in kFullScreenStates) and setting 3 at 4, so states holds 24.
    StateSetting list[20];
    stateCount = LayerDefaults::LightAccumulation(lightBufferMode, modeIndex, list);
    for (uint32_t i = 0; i < stateCount; ++i)
        states[i] = list[i];
    if (matrixPass)
    {
        // The first writer of the target: no blending.
        states[stateCount++] = {2, 0};
        states[stateCount++] = {3, 4};
    }
    if (layer)
    {
        ApplyLayerStates(layer, states, stateCount);
        // The layer keeps colour writes off until a light's block turns them on, and a clear honours the
        // write masks: the clear carries its own mask, or the target would keep the last frame's light.
        if (clear)
            layer->SetTargetAndClearMulti(target, 15, &clearColour, 1, 1.0f, 0);
        else
            layer->SetTargetAndClear(target, 0, 0, 1.0f, 0);
        // Only the plain accumulation pass gets the end command.
        if (!matrixPass)
            layer->SetEndCommands(1);
    }
    // Starting sizes are 5120 arena bytes and 15360 entry bytes; GrowWhenFull doubles them after a
    // frame that fills.
    SetBufferSizes(5120, 15360);
}

void LightAccumulationPass::Execute(const Matrix44*, const Matrix44*)
{
    RenderLayer* layer = GetContext(0);
    if (!mode || !layer)
        return;
    // Each draw gets only the two-light-surfaces bit of the mode's flags.
    const uint32_t flag = mode->litFlags & LIT_TWO_LIGHT_SURFACES;
    // The matrix pass draws only the matrix lights. The plain pass draws plain lights, then
    // shadow-mapped lights, then screen-space shadow lights, after binding its light input when
    // there is one.
    if (matrixPass)
    {
        if (mode->matrixLightInput)
            layer->BindTextureBlock(mode->matrixLightInput, 0);
        mode->AppendCentredRect(layer);
        mode->matrixLights.Draw(layer, "Matrix Lights", flag);
        // Checked after the draws, since the layer only shows as full once this frame's lights are
        // in.
        GrowWhenFull(layer);
        return;
    }
    if (mode->lightInput)
        layer->BindTextureBlock(mode->lightInput, 0);
    mode->AppendCentredRect(layer);
    mode->plainLights.Draw(layer, "Non Shadow Mapping Lights", flag);
    mode->shadowMappedLights.Draw(layer, "Shadow Mapping Lights", flag);
    if (mode->screenShadows)
        mode->screenShadows->Draw(layer, "Screen Space Shadow Mapping Lights", flag);
    GrowWhenFull(layer);
}

void LightAccumulationPass::GrowWhenFull(RenderLayer* layer)
{
    if (!LapLayerFull(layer))
        return;
    // Each size doubles from at least 16 and stops at 16 MiB. For example, an arena of 5120 asks
    // for 10240, and a wanted entry capacity of 0 asks for 32.
    const uint32_t arena = std::min(std::max(layer->arenaSize, 16u) * 2u, kLapMostBytes);
    const uint32_t entries = std::min(std::max(layer->wantedEntryCapacity, 16u) * 2u, kLapMostBytes);
    // saidFull is never cleared, so each pass logs this line once, however often it grows.
    if (!saidFull)
        qkLog("%s: the layer ran out of room and dropped light draws; it grows to %u arena and %u entry bytes\n",
              PassName(passIndex), arena, entries);
    saidFull = true;
    SetBufferSizes(arena, entries); // taken at the next frame's reset
}

PostProcessingPass::PostProcessingPass(LitWorldMode* owner, RenderViewport& viewport, PostProcessChain* c,
                                       const TextureHandle* const in[4])
    : chain(c), inputs{in[0], in[1], in[2], in[3]}, stepViewport(&viewport)
{
    // Only inputs 0 and 1 go into the steps' list; inputs 2 and 3 are kept only in inputs.
    parameters.input0 = const_cast<TextureHandle*>(in[0]);
    parameters.input1 = const_cast<TextureHandle*>(in[1]);
    parameters.viewport = &viewport;
    NamePass(*this, owner, PASS_POST_PROCESSING);
    static const StateSetting kStates[] = {{1, 1}, {0, 0}, {5, 0}, {2, 0}, {3, 7}, {4, 1}};
    ApplyLayerStates(AddPassLayer(viewport, PassName(PASS_POST_PROCESSING)), kStates,
                     uint32_t(sizeof kStates / sizeof kStates[0]));
    SetBufferSizes(2048, 2048);
}

void PostProcessingPass::Execute(const Matrix44*, const Matrix44*)
{
    // items is rebuilt from the chain every frame before it is drawn.
    BuildPostProcessItems(chain, GetContext(0), stepViewport, &parameters, items);
    DrawPostProcessing(&items.data);
}

void SetOverlayListSource(OverlayListSource source)
{
    // Replaces any earlier source. Passing null stops the overlay pass from drawing.
    sOverlayListSource = source;
}

OverlayPass::OverlayPass(LitWorldMode* owner, RenderViewport& viewport, uint32_t layers)
{
    NamePass(*this, owner, PASS_OVERLAYS);
    // A layer mask of 0 makes both Execute and AfterDraw do nothing.
    layerMask = layers;
    static const StateSetting kStates[] = {{1, 1}, {0, 0}, {5, 0}, {2, 1}, {3, 0}, {4, 1}};
    ApplyLayerStates(AddPassLayer(viewport, PassName(PASS_OVERLAYS)), kStates,
                     uint32_t(sizeof kStates / sizeof kStates[0]));
    SetBufferSizes(2048, 2048);
}

void OverlayPass::Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix)
{
    if (!sOverlayListSource || layerMask == 0)
        return;
    // The source may return null with a count of 0. A null mode passes a null camera.
    uint32_t count = 0;
    const OverlayDrawItem* const* items = sOverlayListSource(mode, &count);
    DrawOverlays(cameraMatrix, inverseCameraMatrix, mode ? mode->camera : nullptr, items, count);
}

std::vector<Sector*> OverlaySectors(CFMode_World* world)
{
    std::vector<Sector*> out;
    // Empty without a world or a main sector. Otherwise the main sector comes first and appears
    // only once.
    if (!world || !world->mainSector)
        return out;
    out.push_back(world->mainSector);
    // Other sectors are taken only when they carry the SECTOR_RECORD_0x10 flag, in the world's
    // sector list order.
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
        if (c->sector && c->sector != world->mainSector && (c->sector->flags & SECTOR_RECORD_0x10))
            out.push_back(c->sector);
    return out;
}

std::vector<tarsktech::overlay::BehaviourOverlaySet*> ShownOverlaySets(CFMode_World* world)
{
    std::vector<tarsktech::overlay::BehaviourOverlaySet*> out;
    for (Sector* sector : OverlaySectors(world))
        for (CFBehaviour* b : sector->KindList(BK_OVERLAY_SET))
        {
            // Behaviours in the kind list that are not overlay sets are skipped.
            if (!b || !b->IsA(tarsktech::overlay::BehaviourOverlaySet::ClassNameHash()))
                continue;
            auto* set = static_cast<tarsktech::overlay::BehaviourOverlaySet*>(b);
            CFWorldNode* node = set->node;
            // A set counts as shown only with a valid node flagged visible and a root on screen.
            if (!node || !node->IsValid() || !(node->StateFlags() & NODE_STATE_VISIBLE) ||
                !set->root.IsOnScreen())
                continue;
            out.push_back(set);
        }
    return out;
}

void OverlayPass::AfterDraw()
{
    // Reset first, so a frame with no mode or no mask reports 0 sets.
    setsDrawn = 0;
    if (layerMask == 0 || !mode)
        return;
    // Gathered first: a member's draw never reshapes the sector's lists, but stay safe if it did.
    const std::vector<tarsktech::overlay::BehaviourOverlaySet*> sets = ShownOverlaySets(mode);
    // Sets draw in ShownOverlaySets order, with the main sector's sets first.
    for (tarsktech::overlay::BehaviourOverlaySet* set : sets)
        set->DrawMembers();
    setsDrawn = uint32_t(sets.size());
}
} // namespace tarsktech::lighting
