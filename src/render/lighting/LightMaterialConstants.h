// A light draw's own constants and shadow atlas, queued beside its lighting material: one state record per
// constant the selected material pass's shaders declare, on its own constant slot, and a SetSamplers
// record for the atlas. Everything is copied into the layer's arena, so many lights share one material.
#pragma once

#include <cstdint>

class RenderLayer;
struct Material;
struct Mesh;
struct TextureHandle;

namespace tarsktech::lighting
{
class LightRenderObject;
struct LightCamera;

// Rows of four floats for the material constant of that name hash.
struct LightConstantUpload
{
    uint32_t hash;
    const float* rows;
    uint32_t rowCount;
};

// The stage the shadow atlas is bound at: after the pre-pass surfaces (0 and 1), before the filter
// texture (3).
constexpr uint32_t LIGHT_SHADOW_ATLAS_STAGE = 2;
// At most one upload per constant slot of a shader stage.
constexpr uint32_t LIGHT_UPLOAD_MAX = 4;

namespace LightMaterialConstants
{
// Pass `pass` of the material's current set, or null.
const Material* Pass(const Mesh* material, uint32_t pass);
// One state record on slot i for upload i that the pass's vertex or pixel shader declares (rows past
// the constant's registers are left off), then, with a texture, a SetSamplers record binding it at
// `stage`. Answers the records queued; an upload whose record finds no room in the arena is dropped.
uint32_t Append(RenderLayer* layer, const Material* pass, const LightConstantUpload* uploads, uint32_t count,
                const TextureHandle* texture, uint32_t stage);
// What a light's draw under material pass `pass` needs: its constant block, its channel selector row and
// its shadow receiver's uploads and atlas (shadowed lights with cameras placed).
uint32_t AppendForLight(RenderLayer* layer, LightRenderObject& light, const LightCamera& camera,
                        uint32_t pass, uint32_t blockRows);
} // namespace LightMaterialConstants
} // namespace tarsktech::lighting
