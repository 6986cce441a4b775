// The shadow filters' extra objects: the filter pass and the blur.
#include "render/lighting/ShadowFilterObjects.h"

#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "kernel/qkMemory.h"
#include "render/BuildCursor.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "render/ShapeProducers.h"
#include "render/lighting/LightMaterialConstants.h"

namespace tarsktech::lighting
{
namespace
{
// A render-state id and the value to set it to, copied into a MaterialRenderState by
// FilterStateBlock.
struct FilterState
{
    uint32_t kind, value;
};

// One SetRenderStates block of the settings, owned by the caller; null when it cannot be had.
uint8_t* FilterStateBlock(const FilterState* list, uint32_t n, const AllocDesc* desc, const uint8_t** block)
{
    // At most four states are copied; any slots not filled stay zeroed.
    MaterialRenderState settings[4] = {};
    for (uint32_t i = 0; i < n && i < 4; ++i)
    {
        settings[i].id = list[i].kind;
        settings[i].value = list[i].value;
    }
    // The settings are appended twice: the measuring cursor only sizes the block, then the filling
    // cursor writes it into storage of exactly measure.offset bytes.
    BuildCursor measure = BuildCursorMeasure(4);
    AppendSetRenderStates(measure, settings, n, nullptr);
    uint8_t* storage = AllocateBuiltBlock(measure, desc ? desc : qkAllocDesc(QK_AD_RENDER));
    BuildCursor fill = BuildCursorOver(storage, measure.offset, 4);
    *block = storage ? AppendSetRenderStates(fill, settings, n, nullptr) : nullptr;
    // When the allocation or the fill fails, the storage is freed and null is answered, so the
    // caller's blocks stays null and Ready answers false.
    if (!*block)
    {
        qkFree(storage);
        return nullptr;
    }
    return storage;
}

// A one-stage sampler block (stage 0) in the layer's arena; null without room.
const uint8_t* FilterSampler(RenderLayer* layer, const TextureHandle* texture)
{
    const TextureHandle* textures[1] = {texture};
    // The block is built once with no output to learn its size and then again into the arena; a
    // zero size or a full arena answers null.
    const uint32_t size = BuildSamplerBlock(textures, nullptr, 0, 1, nullptr, 0, true, 0, 0);
    uint8_t* out = size ? layer->ArenaAppend(size) : nullptr;
    if (out)
        BuildSamplerBlock(textures, nullptr, 0, 1, out, size, true, 0, 0);
    return out;
}

// A SelectTarget command for the set, sized first and then written into the layer's arena; null
// when the arena has no room.
const uint8_t* FilterSelect(RenderLayer* layer, const RenderTargetSet* set)
{
    const uint32_t size = rcWriteSelectTarget(nullptr, 0, set);
    uint8_t* out = layer->ArenaAppend(size);
    if (out)
        rcWriteSelectTarget(out, size, set);
    return out;
}

// Writes one four-byte ResolveTarget or SetPass command at `at`, inside the object's fixed buffer,
// and answers that address so it can be appended as a command or a barrier.
const uint8_t* FilterFixed(uint8_t* at, bool resolve, uint8_t value)
{
    if (resolve)
        rcWriteResolveTarget(at, 4, value);
    else
        rcWriteSetPass(at, 4, value);
    return at;
}
} // namespace

void ShadowFilterPassConstants(float atlasTexels, const ShadowCellPosition& cell, float out[2][4])
{
    // A zero or negative width gives a texel size of 0 instead of dividing by it; 2048 texels give
    // a first row of (0.00048828125, 0.00048828125, 0, 0).
    const float texel = atlasTexels > 0.0f ? 1.0f / atlasTexels : 0.0f;
    out[0][0] = out[0][1] = texel;
    out[0][2] = out[0][3] = 0.0f;
    out[1][0] = cell.x;
    out[1][1] = cell.y;
    out[1][2] = out[1][3] = cell.scale;
}

ShadowFilterExtra::ShadowFilterExtra(Mesh* m) : ShadowFilterKind(TargetVariant::PlainFloat, 0, 0), material(m)
{
    // Without a material no binding is taken, which keeps Ready false; the quad is acquired either
    // way and released in the destructor.
    binding = m ? MaterialBinding::Acquire(m, 0, nullptr) : nullptr;
    quad = FullScreenShapeProducer::Acquire(nullptr);
}

ShadowFilterExtra::~ShadowFilterExtra()
{
    if (binding)
        MaterialBinding::Release(binding);
    if (quad)
        FullScreenShapeProducer::Release(quad);
    qkFree(blocks);
}

void ShadowFilterExtra::AppendQuad(RenderLayer* layer) const
{
    layer->AppendCommand(binding);
    layer->AppendCommand(quad->streamRecord[1]);
    layer->AppendDraw(quad->drawRecord);
    if (quad->transformRecord)
        layer->AppendConstants(quad->transformRecord);
}

// --- Filter pass ---------------------------------------------------------------------------------------

ShadowFilterPass::ShadowFilterPass(Mesh* m, const AllocDesc* desc) : ShadowFilterExtra(m)
{
    static const FilterState kStates[] = {{30, 1}, {0, 0}, {1, 1}};
    blocks = FilterStateBlock(kStates, 3, desc, &stateBlock);
    // resolve stays null when the state block could not be made, so Draw's check on resolve also
    // covers that failure.
    if (blocks)
        resolve = FilterFixed(fixed, true, 1);
}

const void* ShadowFilterPass::Id()
{
    // The address of a function-local static is distinct for each function, so it serves as this
    // type's id; IsA compares it and then asks the base.
    static const char id = 0;
    return &id;
}

bool ShadowFilterPass::IsA(const void* id) const
{
    return id == Id() || ShadowFilterKind::IsA(id);
}

bool ShadowFilterPass::Draw(RenderLayer* layer, const TextureHandle* source, float atlasTexels,
                            const ShadowCellPosition& cell)
{
    if (!layer || !Ready() || !resolve)
        return false;
    // The sampler is made before anything is appended, so a full arena answers false with no
    // command added to the layer.
    const uint8_t* samplers = FilterSampler(layer, source);
    if (!samplers)
        return false;
    float rows[2][4];
    ShadowFilterPassConstants(atlasTexels, cell, rows);
    const LightConstantUpload upload = {SHADOW_FILTER_PASS_KEY, &rows[0][0], 2};
    // The same resolve command is appended as a barrier both before and after the filter draw.
    layer->AppendBarrierCommand(resolve);
    layer->AppendCommand(samplers);
    layer->AppendCommand(stateBlock);
    LightMaterialConstants::Append(layer, LightMaterialConstants::Pass(material, 0), &upload, 1, nullptr, 0);
    AppendQuad(layer);
    layer->AppendBarrierCommand(resolve);
    return true;
}

// --- Blur ----------------------------------------------------------------------------------------------

ShadowBlur::ShadowBlur(Mesh* m, const AllocDesc* desc) : ShadowFilterExtra(m)
{
    static const FilterState kStates[] = {{23, 0x1010100F}, {0, 0}, {1, 1}};
    blocks = FilterStateBlock(kStates, 3, desc, &stateBlock);
    // Without the block the fixed commands stay unwritten and resolve stays null, so Draw refuses.
    if (!blocks)
        return;
    // SetPass 2, 0, 1, then ResolveTarget 3 and 1, each four bytes.
    setPass[2] = FilterFixed(fixed, false, 2);
    setPass[0] = FilterFixed(fixed + 4, false, 0);
    setPass[1] = FilterFixed(fixed + 8, false, 1);
    resolveFirst = FilterFixed(fixed + 12, true, 3);
    // The five four-byte commands sit at offsets 0 to 16 and fill the 20-byte fixed buffer
    // exactly.
    resolve = FilterFixed(fixed + 16, true, 1);
}

const void* ShadowBlur::Id()
{
    static const char id = 0;
    return &id;
}

bool ShadowBlur::IsA(const void* id) const
{
    return id == Id() || ShadowFilterKind::IsA(id);
}

bool ShadowBlur::Draw(RenderLayer* layer, const ShadowBlurTargets& t, uint32_t iterations)
{
    if (!layer || !Ready() || !resolve)
        return false;
    // All three samplers and both selects are made before the loop and reused by every iteration;
    // if any fails, false is answered before any command is appended.
    const uint8_t* fromShadowMap = FilterSampler(layer, t.shadowMap);
    const uint8_t* fromFilter = FilterSampler(layer, t.filter);
    const uint8_t* fromSecond = FilterSampler(layer, t.filterSecond);
    const uint8_t* intoShadowMap = FilterSelect(layer, t.shadowMapSet);
    const uint8_t* intoFilter = FilterSelect(layer, t.filterSet);
    if (!fromShadowMap || !fromFilter || !fromSecond || !intoShadowMap || !intoFilter)
        return false;
    for (uint32_t i = 0; i < iterations; ++i)
    {
        // The first iteration reads the filter texture with SetPass 0 after ResolveTarget 3; later
        // ones read the second filter texture with SetPass 1 after ResolveTarget 1. With
        // iterations 0 the loop appends nothing and true is still answered.
        const bool first = i == 0;
        layer->AppendCommand(stateBlock);
        layer->AppendBarrierCommand(first ? resolveFirst : resolve);
        layer->AppendBarrierCommand(intoShadowMap);
        layer->AppendCommand(stateBlock);
        layer->AppendCommand(first ? fromFilter : fromSecond);
        layer->AppendCommand(first ? setPass[0] : setPass[1]);
        AppendQuad(layer);

        // Second step of the iteration: the result just drawn into the shadow-map target is read
        // back into the filter target with SetPass 2, then resolved.
        layer->AppendCommand(stateBlock);
        layer->AppendBarrierCommand(resolve);
        layer->AppendBarrierCommand(intoFilter);
        layer->AppendCommand(stateBlock);
        layer->AppendCommand(fromShadowMap);
        layer->AppendCommand(setPass[2]);
        AppendQuad(layer);
        layer->AppendBarrierCommand(resolve);
    }
    return true;
}
} // namespace tarsktech::lighting

// --- The mode's filter objects -------------------------------------------------------------------------

namespace tarsktech::lighting
{
namespace
{
// The first colour texture of the set's first target; null for a null set, an empty set or a null
// first target.
const TextureHandle* FilterSetTexture(const RenderTargetSet* set)
{
    return set && set->count && set->targets[0] ? set->targets[0]->colourTextures[0] : nullptr;
}
} // namespace

ModeShadowFilter::ModeShadowFilter(const ShadowFilterSettings& s, const AllocDesc* desc)
    : ShadowFilterKind(TargetVariant::FloatWithDepth, 0, 0), kind(s.kind), value(-1), settings(s)
{
    // Kind 1 widens the mask to 15 and kinds 2 and 4 with blur to 31; ShadowMapTargetSet makes the
    // extra object's targets only when the mask has bit 8, which 7 lacks.
    channelMask = 7;
    if (kind == 1)
    {
        channelMask = 15;
        extra = new ShadowBlur(s.assistantMaterial, desc);
    }
    else if (kind == 2 || kind == 4)
    {
        // Kinds 2 and 4 take value 0 whether or not blur is set; every other kind keeps -1.
        value = 0;
        if (s.blur)
        {
            channelMask = 31;
            extra = new ShadowFilterPass(s.blurMaterial, desc);
        }
    }
}

const void* ModeShadowFilter::Id(uint32_t k)
{
    static const char ids[3] = {};
    // Kinds 2 and 4 share ids[1]; every kind other than 1, 2 and 4 shares ids[2].
    return k == 1 ? &ids[0] : (k == 2 || k == 4) ? &ids[1] : &ids[2];
}

bool ModeShadowFilter::IsA(const void* id) const
{
    return id == Id(kind) || ShadowFilterKind::IsA(id);
}

bool ModeShadowFilter::FilterCell(RenderLayer* layer, const ShadowMapTargetSet& targets,
                                  const TextureHandle* atlas, float atlasTexels,
                                  const ShadowCellPosition& cell) const
{
    // Filters answers false without an extra object, so extra is non-null below.
    if (!layer || !atlas || !Filters(targets))
        return false;
    // The constructor makes only these two extra types, so anything that is not the filter pass is
    // treated as the blur.
    if (extra->IsA(ShadowFilterPass::Id()))
    {
        // Into the extra target's copy of the cell only, so the other cells' results stay.
        const uint8_t* select = FilterSelect(layer, targets.extraSet);
        const uint32_t size = rcWriteSetViewport(nullptr, 0, 0, 0, 0, 0);
        uint8_t* viewport = layer->ArenaAppend(size);
        if (!select || !viewport)
            return false;
        // The cell's rectangle in texels: cell (0.25, 0.5) with scale 0.25 on a 2048-texel atlas
        // gives x 512, y 1024, 512 by 512.
        rcWriteSetViewport(viewport, size, int32_t(cell.x * atlasTexels), int32_t(cell.y * atlasTexels),
                           int32_t(cell.scale * atlasTexels), int32_t(cell.scale * atlasTexels));
        layer->AppendBarrierCommand(select);
        layer->AppendBarrierCommand(viewport);
        return static_cast<ShadowFilterPass*>(extra)->Draw(layer, atlas, atlasTexels, cell);
    }
    // The blur reads the atlas first and leaves its result in the extra target; the scratch target takes
    // the steps between. It covers the whole map, so the last camera's run holds every cell drawn.
    const TextureHandle* filtered = FilterSetTexture(targets.extraSet);
    const TextureHandle* scratch = FilterSetTexture(targets.scratchSet);
    // The scratch set becomes the blur's shadowMapSet and the atlas its filter, so the first
    // iteration reads the atlas into scratch and later ones read the extra target through
    // filterSecond.
    const ShadowBlurTargets t = {targets.scratchSet, scratch, targets.extraSet, atlas, filtered};
    // A blur iteration count of 0 in the settings runs once.
    return static_cast<ShadowBlur*>(extra)->Draw(layer, t,
                                                 settings.blurIterations ? settings.blurIterations : 1);
}

bool ModeShadowFilter::Filters(const ShadowMapTargetSet& targets) const
{
    const auto* e = static_cast<const ShadowFilterExtra*>(extra);
    // The blur answers 2 work targets, so it also needs the scratch set; an extra answering fewer
    // needs only the extra set.
    return e && e->Ready() && FilterSetTexture(targets.extraSet) &&
           (e->WorkTargets() < 2 || FilterSetTexture(targets.scratchSet));
}

const TextureHandle* ModeShadowFilter::ReceiverTexture(const ShadowMapTargetSet& targets,
                                                       const TextureHandle* atlas) const
{
    return Filters(targets) ? FilterSetTexture(targets.extraSet) : atlas;
}
} // namespace tarsktech::lighting
