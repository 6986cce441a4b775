// Bounds, on-screen size and projections of light volumes, the point light's sphere levels, and a matrix
// light's texel border mapping. Pure functions over a light's own values.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

namespace tarsktech::lighting
{
namespace LightVolumes
{
// Boxes are min x, y, z then max x, y, z.
// Directional: the box x, y in [-0.5, 0.5], z in [0, 1] scaled by extents, rotated and moved.
void DirectionalBounds(const Vec3& position, const Quaternion& orientation, const Vec3& extents,
                       float box[6]);
void PointBounds(const Vec3& centre, float radius, float box[6]);
// Spot: the apex and the four points (+-halfSize, +-halfSize, range), rotated and moved.
void SpotBounds(const Vec3& position, const Quaternion& orientation, float halfSize, float range,
                float box[6]);
// factor x size / distance (fast inverse square root).
float ScreenMetric(float factor, float size, const Vec3& lightPosition, const Vec3& cameraPosition);
// Sphere levels of a point light: size class min(int(metric x 20), 3); marking 3 with clip planes.
void TessellationLevels(float metric, bool hasClipPlanes, int* markingLevel, int* lightingLevel);

// The light's view (as ShadowCamera::SetPose), an orthographic depth-from-0.00001 projection, in the order
// object, view, projection, incoming.
void DirectionalProjection(const Vec3& position, const Quaternion& orientation, float width, float height,
                           float depth, const Matrix44& object, Matrix44& inOut);
// As DirectionalProjection with a perspective projection of the cone angle (radians) out to range.
void SpotProjection(const Vec3& position, const Quaternion& orientation, float coneAngle, float range,
                    const Matrix44& object, Matrix44& inOut);
// Texture mapping of a projected pattern: x by -0.5 / width (flipped sign with flipX), y by 0.5 / height
// (negated with flipY), centred at 0.5.
Matrix44 PatternMapping(float width, float height, bool flipX, bool flipY);
// Scale and offset of one axis of a light matrix of texels with lo and hi border texels; axis 2 is the
// third axis.
void AxisScaleOffset(int axis, uint32_t texels, uint8_t lo, uint8_t hi, float* scale, float* offset);

// A matrix light's volume: the unit volume [-0.5, 0.5] x [-0.5, 0.5] x [0, 1] sized by the light's
// bounds (x, z, -y axes) and placed by its world matrix without scale, and the mapping of world points
// to texture coordinates of its light matrix (texel counts per axis, border bytes lo/hi of the first
// axis at 0 and 1, of the second at 4 and 5, of the third at 2 and 3).
struct MatrixLightMapping
{
    Matrix44 volume;            // unit volume to world
    Matrix44 worldToUnit;       // its affine inverse
    Matrix44 rotationTranspose; // of the world matrix
    Matrix44 mapping;           // world to texture coordinates
};
bool MatrixLightVolumeMapping(const float bounds[6], const Matrix44& worldNoScale, const uint32_t texels[3],
                              const uint8_t border[6], MatrixLightMapping& out);
} // namespace LightVolumes

} // namespace tarsktech::lighting
