// The rows of four floats each light kind uploads to its material's light constant, and the channel
// selector rows. Everything is written straight from the light render object's fields.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

struct RenderViewData;

namespace tarsktech::lighting
{
class LightRenderObject;
class DirLightObject;
class PointLightObject;
class SpotLightObject;
class MatrixLightObject;

// The camera matrices a light draw reads (row vectors: a point meets the left matrix first).
struct LightCamera
{
    Matrix44 view;           // world to view space
    Matrix44 shader;         // copied into the blocks unchanged
    Matrix44 reprojection;   // completes texture and shadow matrices
    Matrix44 viewProjection; // world to clip space
    Matrix44 filterMatrix;   // screen to shadow space as the viewer stores it for kind-0 shadows
};

// The layer's view: the shader matrix is the inverse projection (as the shaders take it, transposed),
// the reprojection the inverse view. A layer without a view gives identities.
LightCamera LightCameraFromView(const RenderViewData* view);

constexpr uint32_t LIGHT_DIR_ROWS = 9;
constexpr uint32_t LIGHT_POINT_ROWS = 10;
constexpr uint32_t LIGHT_SPOT_ROWS = 8;
constexpr uint32_t LIGHT_MATRIX_COLOUR_ROWS = 6;
constexpr uint32_t LIGHT_BLOCK_MAX_ROWS = 10;

// Name hashes of the light material constants.
constexpr uint32_t LIGHT_CONSTANT_BLOCK = 0x38bb3874;
constexpr uint32_t LIGHT_CONSTANT_CHANNEL = 0xf9da6406;

namespace LightConstantBlocks
{
void Dir(const DirLightObject& light, const LightCamera& camera, float rows[LIGHT_DIR_ROWS][4]);
void Point(const PointLightObject& light, const LightCamera& camera, float rows[LIGHT_POINT_ROWS][4]);
void Spot(const SpotLightObject& light, const LightCamera& camera, float rows[LIGHT_SPOT_ROWS][4]);
// Six colours scaled by the intensity; the fourth and fifth change places. Row 0's w is the first
// coefficient, the others' 1.
void MatrixColours(const MatrixLightObject& light, float rows[LIGHT_MATRIX_COLOUR_ROWS][4]);
// The camera's shader matrix, then the reprojection times each of the light's two stored matrices
// (affine products).
void MatrixMatrices(const MatrixLightObject& light, const LightCamera& camera, Matrix44 out[3]);
// (1, 0, 0, 0) for channel 0 ... (0, 0, 0, 1) for 3; null for any other channel.
const float* ChannelSelector(uint32_t channel);
// The light's unit z axis in world space (its orientation applied to (0, 0, 1)).
Vec3 LightAxisZ(const LightRenderObject& light);
} // namespace LightConstantBlocks
} // namespace tarsktech::lighting
