// Light render objects: the constants and bounds of each kind.
#include "render/lighting/LightObjects.h"

#include <cmath>

namespace tarsktech::lighting
{
namespace
{
constexpr float kLightDegrees = 0.017453292f;

// The world bounds of the node-space points under the light's transform.
void LightBoundsOfPoints(const Matrix44& m, const float (*points)[3], int n, float out[6])
{
    for (int k = 0; k < 3; ++k)
    {
        out[k] = 3.4028235e38f;
        out[k + 3] = -3.4028235e38f;
    }
    for (int i = 0; i < n; ++i)
    {
        const float* p = points[i];
        for (int k = 0; k < 3; ++k)
        {
            const float w = p[0] * m.m[0][k] + p[1] * m.m[1][k] + p[2] * m.m[2][k] + m.m[3][k];
            out[k] = w < out[k] ? w : out[k];
            out[k + 3] = w > out[k + 3] ? w : out[k + 3];
        }
    }
}
} // namespace

const uint16_t* LightPassSelectors()
{
    static const struct Table
    {
        uint16_t v[LIGHT_PASS_SELECTOR_COUNT];
        Table()
        {
            for (uint32_t i = 0; i < LIGHT_PASS_SELECTOR_COUNT; ++i)
                v[i] = uint16_t(256 * i);
        }
    } table;
    return table.v;
}

float LightFalloffPower(float p)
{
    return p > 1.0f ? p * p * p : p;
}

LightShadowPart::LightShadowPart(bool isCube, const LightShadowFilter* f, const LightData& d)
    : filter(f), cube(isCube)
{
    uint8_t indices[SHADOW_CUBE_FACES] = {0, 1, 2, 3, 4, 5};
    uint32_t n;
    if (cube)
        n = ShadowViews::CubeFaces(d.cubeFaceSet, d.cellSizeRequest, indices, &cellRequest);
    else
    {
        n = ShadowViews::CascadeCount(d.shadowCameraCount);
        cellRequest = ShadowViews::CascadeRequest(n, d.cellSizeRequest);
    }
    cameraCount = uint8_t(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        entries[i].request = cellRequest;
        entries[i].index = indices[i];
    }
}

void LightShadowPart::Refresh(const LightRenderObject&)
{
    ++refreshes;
}

void DirLightObject::SetConstants(const LightData& d)
{
    scales[2] = d.coefficientB;
    coefficientB = d.coefficientB;
    extents[0] = d.extentX;
    extents[1] = d.extentY;
    extents[2] = d.range;
    float largest = extents[0] > extents[1] ? extents[0] : extents[1];
    volumeSize = extents[2] > largest ? extents[2] : largest;
}

void DirLightObject::GetBounds(float out[6]) const
{
    const float x = extents[0], y = extents[1], z = extents[2];
    const float corners[8][3] = {{-x, -y, 0}, {x, -y, 0}, {-x, y, 0}, {x, y, 0},
                                 {-x, -y, z}, {x, -y, z}, {-x, y, z}, {x, y, z}};
    LightBoundsOfPoints(transform, corners, 8, out);
}

void PointLightObject::SetConstants(const LightData& d)
{
    coefficientB = d.coefficientB;
    radius = d.radius;
    inverseRadius = radius != 0.0f ? 1.0f / radius : 0.0f;
    falloffPower = LightFalloffPower(d.falloffPower);
    volumeRadius = d.volumeScale * radius;
    volumeSize = radius;
}

void PointLightObject::GetBounds(float out[6]) const
{
    const float r = volumeRadius > radius ? volumeRadius : radius;
    const float p[3] = {position.x, position.y, position.z};
    for (int k = 0; k < 3; ++k)
    {
        out[k] = p[k] - r;
        out[k + 3] = p[k] + r;
    }
}

void SpotLightObject::SetConstants(const LightData& d)
{
    coefficientB = d.coefficientB;
    range = d.range;
    inverseRange = range != 0.0f ? 1.0f / range : 0.0f;
    const float a = d.outerConeAngle * kLightDegrees;
    baseRadius = range * std::tan(a * 0.5f);
    const float b = d.innerConeFraction * d.outerConeAngle * kLightDegrees * 0.5f;
    innerRadius = range * std::tan(b);
    falloffPower = LightFalloffPower(d.distanceFalloff);
    cosHalfOuter = std::cos(a * 0.5f);
    const float gap = std::cos(b) - cosHalfOuter;
    coneFactor = gap != 0.0f ? 1.0f / gap : 0.0f;
    volumeLength = d.volumeScale * range;
    volumeBaseRadius = std::tan(a * 0.5f) * volumeLength * d.coneRadiusScale;
    volumeSize = baseRadius > range ? baseRadius : range;
}

void SpotLightObject::GetBounds(float out[6]) const
{
    const float r = volumeBaseRadius > baseRadius ? volumeBaseRadius : baseRadius;
    const float z = volumeLength > range ? volumeLength : range;
    const float points[5][3] = {{0, 0, 0}, {-r, -r, z}, {r, -r, z}, {-r, r, z}, {r, r, z}};
    LightBoundsOfPoints(transform, points, 5, out);
}

void MatrixLightObject::GetBounds(float out[6]) const
{
    for (int k = 0; k < 6; ++k)
        out[k] = nodeBounds[k];
}
} // namespace tarsktech::lighting
