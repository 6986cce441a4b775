// Projected lights: box and cone projections, the pattern mapping and the add-ons' rows.
#include "render/lighting/ProjectedLight.h"

#include <cmath>

#include "display/qdTexture.h"
#include "kernel/qmMatrix.h"
#include "registry/ParamValues.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/ShadowCamera.h"

namespace tarsktech::lighting
{
namespace
{
constexpr float kProjectedNear = 0.00001f;

// The light's view as a shadow camera poses it.
Matrix44 ProjectedLightView(const Matrix44& t)
{
    ShadowCamera c;
    // The position is read from the transform's last row; the camera then poses itself from that
    // position and the orientation taken from the same matrix.
    c.SetPose({t.m[3][0], t.m[3][1], t.m[3][2]}, ShadowCamera::OrientationOf(t));
    return c.view;
}
} // namespace

Matrix44 ProjectedLight::DirProjection(const Matrix44& lightTransform, const float extents[3])
{
    Matrix44 p = qmIdentityMatrix;
    // A zero extent gives a 0 scale instead of dividing by zero; extents {4, 2, 10} give x scale
    // 0.5 and y scale 1.
    p.m[0][0] = extents[0] != 0.0f ? 2.0f / extents[0] : 0.0f;
    p.m[1][1] = extents[1] != 0.0f ? 2.0f / extents[1] : 0.0f;
    const float depth = extents[2] - kProjectedNear;
    // z maps to (z - near) / depth, so near gives 0 and the z extent gives 1; with extent 10, the
    // scale is 1 / 9.99999.
    p.m[2][2] = depth != 0.0f ? 1.0f / depth : 0.0f;
    p.m[3][2] = depth != 0.0f ? kProjectedNear / -depth : 0.0f;
    p.m[3][3] = 1.0f;
    return MatrixThen(ProjectedLightView(lightTransform), p);
}

Matrix44 ProjectedLight::SpotProjection(const Matrix44& lightTransform, float baseRadius, float range)
{
    Matrix44 p = qmIdentityMatrix;
    // With base radius 5 and range 10, x and y scale by 2.
    const float scale = baseRadius != 0.0f ? range / baseRadius : 0.0f;
    p.m[0][0] = p.m[1][1] = scale;
    const float depth = range - kProjectedNear;
    // Together with w = z from the next line, z / w is range * (z - near) / (depth * z), which is
    // 0 at near and 1 at the range.
    p.m[2][2] = depth != 0.0f ? range / depth : 0.0f;
    p.m[2][3] = 1.0f;
    p.m[3][2] = depth != 0.0f ? -kProjectedNear * range / depth : 0.0f;
    p.m[3][3] = 0.0f;
    return MatrixThen(ProjectedLightView(lightTransform), p);
}

Matrix44 ProjectedLight::TextureMapping(const ProjectedPattern& pattern, float settings[4])
{
    Matrix44 m = qmIdentityMatrix;
    const float x = pattern.width != 0.0f ? 0.5f / pattern.width : 0.0f;
    const float y = pattern.height != 0.0f ? 0.5f / pattern.height : 0.0f;
    // With the default size 1 and no flips, clip x = -1 maps to 1 and x = 1 maps to 0, while y =
    // -1 maps to 0.
    m.m[0][0] = pattern.flipX ? x : -x;
    m.m[1][1] = pattern.flipY ? -y : y;
    m.m[3][0] = m.m[3][1] = 0.5f;
    settings[0] = pattern.value;
    settings[1] = pattern.width;
    settings[2] = pattern.height;
    settings[3] = 0.0f;
    return m;
}

uint32_t ProjectedLight::Rows(const LightRenderObject& light, const LightCamera& camera,
                              float rows[PROJECTED_TEXTURE_ROWS][4])
{
    if (light.projectedAddOn == LIGHT_ADD_ON_POINT_TEXTURE)
    {
        rows[0][0] = light.projectedValue;
        rows[0][1] = rows[0][2] = rows[0][3] = 0.0f;
        return 1;
    }
    if (light.projectedAddOn != LIGHT_ADD_ON_PROJECTOR)
        return 0;
    Matrix44 projection;
    const LightShadowPart* part = LightShadowOf(const_cast<LightRenderObject*>(&light));
    // The drawable bit is forced on before comparing, so a kind code with or without that bit set
    // lands in the same case.
    switch (light.kindCode | LIGHT_KIND_DRAWABLE)
    {
    case LIGHT_KIND_DIR:
        // A shadowed light reuses its shadow reference camera's view-projection; an unshadowed one
        // builds its box projection from its own transform.
        projection = part ? part->reference.viewProjection
                          : DirProjection(light.transform, static_cast<const DirLightObject&>(light).extents);
        break;
    case LIGHT_KIND_SPOT:
    {
        const auto& spot = static_cast<const SpotLightObject&>(light);
        projection = part ? part->reference.viewProjection
                          : SpotProjection(light.transform, spot.baseRadius, spot.range);
        break;
    }
    default:
        return 0;
    }
    ProjectedPattern pattern;
    pattern.value = light.projectedValue;
    // The pattern carries only the light's value, with unit size and no flips, and its settings
    // fill row 0.
    const Matrix44 mapping = TextureMapping(pattern, rows[0]);
    const Matrix44 m = MatrixThen(MatrixThen(camera.reprojection, projection), mapping);
    Matrix44 t;
    // The matrix is transposed before upload, and rows 1 to 4 take its rows.
    qmMatTranspose(t, m);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            rows[1 + r][k] = t.m[r][k];
    return PROJECTED_TEXTURE_ROWS;
}

const TextureHandle* ProjectedLight::Texture(const LightRenderObject& light)
{
    if (light.projectedAddOn == LIGHT_ADD_ON_NONE)
        return nullptr;
    const auto* record = light.projectedTexture
                             ? static_cast<const QkResourceRecord*>(light.projectedTexture->resource)
                             : nullptr;
    // A missing resource, or one that is not a texture, falls back to the white texture, so a
    // light with an add-on always has something to bind.
    return record && record->type == QK_RES_TEXTURE ? static_cast<const TextureHandle*>(record)
                                                    : qdGetWhiteTexture();
}
} // namespace tarsktech::lighting
