// Light draw constants and the shadow atlas, queued as state records in the layer's arena.
#include "render/lighting/LightMaterialConstants.h"

#include <cstring>

#include "display/qdDeviceStateBlock.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "render/lighting/LightClipPlanes.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightList.h"
#include "render/lighting/ProjectedLight.h"

namespace tarsktech::lighting
{
namespace
{
// The registers of a constant in a shader: {first, count}; count 0 when the shader lacks it.
struct LightRegisters
{
    // count 0 means the shader does not declare the constant.
    uint16_t first = 0, count = 0;
};

// The count is the smaller of the rows offered and the constant's registers: ten rows against a
// six-register constant give {first, 6}.
LightRegisters LightRegistersOf(const ShaderRecord* shader, uint32_t hash, uint32_t rows)
{
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, shader, nullptr, hash);
    LightRegisters r;
    if (!h.constant)
        return r;
    r.first = h.constant->firstRegister;
    r.count = uint16_t(rows < h.count ? rows : h.count);
    return r;
}

const uint8_t* LightStateRecord(RenderLayer* layer, const Material& pass, const LightConstantUpload& u,
                                uint32_t slot)
{
    // An upload with no rows makes no record.
    if (!u.rows || !u.rowCount)
        return nullptr;
    const LightRegisters v = LightRegistersOf(pass.vertexShader, u.hash, u.rowCount);
    const LightRegisters p = LightRegistersOf(pass.pixelShader, u.hash, u.rowCount);
    // A constant that neither shader declares makes no record, and Append then gives its slot to
    // the next upload.
    if (!v.count && !p.count)
        return nullptr;
    // A null buffer only measures each block; only the shaders that declare the constant get one.
    const uint32_t vertexSize = v.count ? qdWriteConstantBlock(nullptr, 0, v.first, v.count, 0, nullptr) : 0;
    const uint32_t pixelSize = p.count ? qdWriteConstantBlock(nullptr, 0, p.first, p.count, 0, nullptr) : 0;
    // The record is a header zeroed up to SR_SAMPLERS, then the vertex block, then the pixel
    // block.
    const uint32_t size = rc::SR_SAMPLERS + vertexSize + pixelSize;
    uint8_t* out = layer->ArenaAppend(size);
    if (!out)
        return nullptr;
    std::memset(out, 0, rc::SR_SAMPLERS);
    out[0] = RC_STATE_RECORD;
    out[rc::SR_FLAGS] = uint8_t((vertexSize ? rc::SR_HAS_VERTEX : 0) | (pixelSize ? rc::SR_HAS_PIXEL : 0));
    // The record's length is stored in 4-byte words.
    rcWrite(out, rc::SR_WORDS, uint16_t(size / 4));
    // The slot is the count of records queued so far, so successive uploads take successive
    // constant slots.
    rcWrite(out, rc::SR_SLOT, slot);
    uint8_t* at = out + rc::SR_SAMPLERS;
    if (vertexSize)
        at += qdWriteConstantBlock(at, vertexSize, v.first, v.count, 0, u.rows);
    if (pixelSize)
        qdWriteConstantBlock(at, pixelSize, p.first, p.count, 0, u.rows);
    return out;
}

// Only `stage` gets a texture; every other stage in the array is null. A stage past the block's
// samplers makes no record.
const uint8_t* LightSamplerRecord(RenderLayer* layer, const TextureHandle* texture, uint32_t stage)
{
    const TextureHandle* textures[QD_DSB_SAMPLERS] = {};
    if (stage >= QD_DSB_SAMPLERS)
        return nullptr;
    textures[stage] = texture;
    // Included even as the white texture: the stage must not keep the previous light's atlas.
    const uint32_t size = BuildSamplerBlock(textures, nullptr, stage, 1, nullptr, 0, true, 0, 0);
    uint8_t* out = size ? layer->ArenaAppend(size) : nullptr;
    if (!out)
        return nullptr;
    BuildSamplerBlock(textures, nullptr, stage, 1, out, size, true, 0, 0);
    return out;
}
} // namespace

// A current set that is out of range falls back to set 0.
const Material* LightMaterialConstants::Pass(const Mesh* material, uint32_t pass)
{
    if (!material || material->sets.empty())
        return nullptr;
    const MaterialSet& set =
        material->sets[material->currentSet < material->sets.size() ? material->currentSet : 0];
    // The binding keeps three programs a pass, one per pass type, and a pass selector names a program:
    // the constants are found in the shaders of the pass that program runs.
    const uint32_t index = pass / 3, type = pass % 3;
    if (index >= set.materials.size())
        return nullptr;
    const Material& m = set.materials[index];
    const uint16_t anyType = MB_PASS_TYPE_MASKS[0] | MB_PASS_TYPE_MASKS[1] | MB_PASS_TYPE_MASKS[2];
    // A pass with no pass-type flags runs under every type; otherwise it must carry the flag of
    // the type asked for.
    return !(m.flags & anyType) || (m.flags & MB_PASS_TYPE_MASKS[type]) ? &m : nullptr;
}

uint32_t LightMaterialConstants::Append(RenderLayer* layer, const Material* pass,
                                        const LightConstantUpload* uploads, uint32_t count,
                                        const TextureHandle* texture, uint32_t stage)
{
    if (!layer || !pass)
        return 0;
    uint32_t queued = 0;
    // At most four records are queued; an upload that makes no record does not use a slot.
    for (uint32_t i = 0; i < count && queued < LIGHT_UPLOAD_MAX; ++i)
        if (const uint8_t* record = LightStateRecord(layer, *pass, uploads[i], queued))
        {
            layer->AppendCommand(record);
            ++queued;
        }
    const uint32_t blocks = queued;
    // The sampler record is counted only when it was built.
    if (texture)
        if (const uint8_t* record = LightSamplerRecord(layer, texture, stage))
        {
            layer->AppendCommand(record);
            return blocks + 1;
        }
    return blocks;
}

uint32_t LightMaterialConstants::AppendForLight(RenderLayer* layer, LightRenderObject& light,
                                                const LightCamera& camera, uint32_t pass, uint32_t blockRows)
{
    // Without a pass of the light's lighting material, nothing is queued.
    const Material* m = Pass(MaterialBinding::DescriptionOf(light.materialBinding), pass);
    if (!layer || !m)
        return 0;
    LightConstantUpload uploads[LIGHT_UPLOAD_CANDIDATES];
    uint32_t n = 0;
    // The block and channel row always come first; the counts of all candidates add up to
    // LIGHT_UPLOAD_CANDIDATES. Since Append stops after four records, the later candidates are the
    // ones left off.
    uploads[n++] = {LIGHT_CONSTANT_BLOCK, &light.constantRows[0][0], blockRows};
    uploads[n++] = {LIGHT_CONSTANT_CHANNEL, light.channelRow, 1};
    if (light.hasConstantAddOn)
        uploads[n++] = {LIGHT_CONSTANT_ADD_ON, light.constantAddOn, 1};
    float projected[PROJECTED_TEXTURE_ROWS][4];
    if (const uint32_t rows = ProjectedLight::Rows(light, camera, projected))
        uploads[n++] = {PROJECTED_TEXTURE_KEY, &projected[0][0], rows};
    if (const uint32_t rows = LightClipPlanes::ViewRows(light, camera))
        uploads[n++] = {LIGHT_CLIP_PLANES_KEY, &light.clipPlanesView[0][0], rows};
    const TextureHandle* atlas = nullptr;
    // The shadow part gets only the room that is left; the base class sets no atlas, so Append
    // then binds no texture.
    n += light.ShadowUploads(camera, uploads + n, LIGHT_UPLOAD_CANDIDATES - n, &atlas);
    uint32_t queued = Append(layer, m, uploads, n, atlas, LIGHT_SHADOW_ATLAS_STAGE);
    if (const TextureHandle* filter = light.ShadowFilterTexture())
        if (const uint8_t* record = LightSamplerRecord(layer, filter, SHADOW_FILTER_TEXTURE_STAGE))
        {
            layer->AppendCommand(record);
            ++queued;
        }
    // The term reads its light's share of the mask through the channel row.
    const RenderTarget* mask = light.shadowTermDraw ? light.shadowMask : nullptr;
    if (mask && mask->colourTextures[0])
        if (const uint8_t* record = LightSamplerRecord(layer, mask->colourTextures[0], SHADOW_MASK_STAGE))
        {
            layer->AppendCommand(record);
            ++queued;
        }
    if (const TextureHandle* projectedTexture = ProjectedLight::Texture(light))
    {
        // A point light's texture add-on and a projector use different stages.
        const uint32_t stage = light.projectedAddOn == LIGHT_ADD_ON_POINT_TEXTURE ? POINT_TEXTURE_STAGE
                                                                                  : PROJECTED_TEXTURE_STAGE;
        if (const uint8_t* record = LightSamplerRecord(layer, projectedTexture, stage))
        {
            layer->AppendCommand(record);
            ++queued;
        }
    }
    // The count covers every record queued, constant and sampler alike.
    return queued;
}
} // namespace tarsktech::lighting
