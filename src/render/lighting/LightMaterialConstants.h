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
// The stage of a shadow filter's own texture.
constexpr uint32_t SHADOW_FILTER_TEXTURE_STAGE = 3;
// The stage a shadow term's screen-space mask is bound at, clear of the atlas and the add-ons' textures.
constexpr uint32_t SHADOW_MASK_STAGE = 6;
// A draw's declared uploads take the constant slots of a shader stage in order; there are four.
constexpr uint32_t LIGHT_UPLOAD_MAX = 4;
// What a light may offer: its block, channel row, constant add-on, projected-texture add-on, clip planes
// and up to three shadow receiver uploads.
constexpr uint32_t LIGHT_UPLOAD_CANDIDATES = 8;
// The constant add-on's constant: (value, 1 / divisor, 0, 0).
constexpr uint32_t LIGHT_CONSTANT_ADD_ON = 0xada65d2f;

namespace LightMaterialConstants
{
// The pass of the material's current set whose shaders program `pass` of its binding runs (a pass selector
// names a program; the binding keeps three a pass, one per pass type), or null.
const Material* Pass(const Mesh* material, uint32_t pass);
// One state record for each upload that the pass's vertex or pixel shader declares, on the next free
// constant slot (rows past the constant's registers are left off; past the fourth slot the rest are
// dropped), then, with a texture, a SetSamplers record binding it at `stage`. Answers the records
// queued; an upload whose record finds no room in the arena is dropped.
uint32_t Append(RenderLayer* layer, const Material* pass, const LightConstantUpload* uploads, uint32_t count,
                const TextureHandle* texture, uint32_t stage);
// What a light's draw under material pass `pass` needs: its constant block, its channel selector row,
// its constant add-on's row and its shadow receiver's uploads and atlas (shadowed lights with cameras
// placed); a shadow term's draw also binds its mask's colour texture.
uint32_t AppendForLight(RenderLayer* layer, LightRenderObject& light, const LightCamera& camera,
                        uint32_t pass, uint32_t blockRows);
} // namespace LightMaterialConstants
} // namespace tarsktech::lighting
