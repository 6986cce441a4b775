// What a light projects: the projection of a dir light's box or a spot light's cone, the mapping of clip
// space onto a projected pattern, and the rows the projected-texture and point-texture add-ons upload.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

struct TextureHandle;

namespace tarsktech::lighting
{
class LightRenderObject;
struct LightCamera;

// The add-ons' constant: a projector's settings row then its texture matrix (five rows), or a point
// light's (value, 0, 0, 0).
constexpr uint32_t PROJECTED_TEXTURE_KEY = 0xd3f99748;
constexpr uint32_t PROJECTED_TEXTURE_ROWS = 5;
// Stages the projected texture is bound at: a projector's, a point light's.
constexpr uint32_t PROJECTED_TEXTURE_STAGE = 4;
constexpr uint32_t POINT_TEXTURE_STAGE = 5;

enum : uint8_t
{
    LIGHT_ADD_ON_NONE = 0,
    LIGHT_ADD_ON_PROJECTOR = 1,     // dir and spot lights
    LIGHT_ADD_ON_POINT_TEXTURE = 2, // point lights
};

// A pattern laid over the projection: its first value, its size in clip units and its flips.
struct ProjectedPattern
{
    float value = 0.0f;
    float width = 1.0f, height = 1.0f;
    uint8_t flipX = 0, flipY = 0;
};

namespace ProjectedLight
{
// A dir light's view then its box projection: width and height the box's x and y extents, depth 0.00001
// to its z extent.
Matrix44 DirProjection(const Matrix44& lightTransform, const float extents[3]);
// A spot light's view then its cone projection: 1 / tan(half the cone) on x and y (range over the cone's
// base radius), depth 0.00001 to the range. A zero base radius gives 0 scales.
Matrix44 SpotProjection(const Matrix44& lightTransform, float baseRadius, float range);
// Clip space onto the pattern: x scaled by -0.5 / width (sign reversed by flipX), y by 0.5 / height
// (negated by flipY), both moved by 0.5. settings: (value, width, height, 0).
Matrix44 TextureMapping(const ProjectedPattern& pattern, float settings[4]);
// The rows a light's add-on uploads now: a projector's settings row and its texture matrix (reprojection,
// the light's projection - its shadow reference camera's when shadowed - and the mapping, transposed as
// shaders take it); a point light's one row. Answers the rows written (0 without an add-on).
uint32_t Rows(const LightRenderObject& light, const LightCamera& camera,
              float rows[PROJECTED_TEXTURE_ROWS][4]);
// The texture the add-on binds: the light's resolved projected texture, else the stock white texture;
// null without an add-on.
const TextureHandle* Texture(const LightRenderObject& light);
} // namespace ProjectedLight
} // namespace tarsktech::lighting
