// Shadow filter texture-space helpers.
#include "render/lighting/ShadowFilterMaths.h"

#include <cmath>

#include "kernel/qmMatrix.h"

namespace tarsktech::lighting
{
void ShadowFilterMaths::CellRect(const ShadowCellPosition& c, float mapWidth, float out[4])
{
    // h is half of 1/(mapWidth * scale): map 1024 and scale 0.5 give h 1/1024, so the rect at x 0
    // runs from 1/1024 to 0.5 - 1/1024.
    const float h = 1.0f / (2.0f * mapWidth * c.scale);
    out[0] = c.x + h;
    out[1] = c.y + h;
    out[2] = c.x + c.scale - h;
    out[3] = c.y + c.scale - h;
}

void ShadowFilterMaths::CellBordered(const ShadowCellPosition& c, float b, float so[4],
                                     ShadowCellPosition& used)
{
    so[0] = so[1] = so[2] = so[3] = 0.5f;
    used = c;
    // A border of 0.5 returns the cell unchanged, since the formula below would divide by zero.
    if (b == 0.5f)
        return;
    // b 0.1 on scale 0.5 gives d 0.625, moves the corner in by 0.05 and leaves scale 0.4.
    const float d = 0.5f / (1.0f - 2.0f * b);
    so[2] = so[3] = d;
    used.x = c.x + b * c.scale;
    used.y = c.y + b * c.scale;
    used.scale = c.scale * (1.0f - 2.0f * b);
}

float ShadowFilterMaths::FilterRadiusInCell(float c, float w, float r)
{
    // Equals 2r / (c * c * w): c 0.5, w 1024 and r 4 give 16 / 256 = 0.0625.
    return 2.0f / c * r / (c * w);
}

void ShadowFilterMaths::FilterWidths(float softness, float c, float w, float a, float b, float* u, float* v)
{
    // Widths are held between 0.6 and 16 before conversion: softness 2 with a 10 gives 16.
    auto clamp = [](float x) { return std::fmin(std::fmax(x, 0.6f), 16.0f); };
    const float k = 1.0f / (c * w);
    *u = clamp(softness * a) * k;
    *v = clamp(softness * b) * k;
}

void ShadowFilterMaths::TexelConstants(float w, float out[4], float offsets[4][2])
{
    out[0] = out[1] = w;
    // A zero width gives 0 rather than an infinite reciprocal.
    out[2] = out[3] = w != 0.0f ? 1.0f / w : 0.0f;
    // The four corners of a texel, half a texel out from its centre.
    static const float kOffsets[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        offsets[i][0] = kOffsets[i][0];
        offsets[i][1] = kOffsets[i][1];
    }
}

void ShadowFilterMaths::FilterConstants(const Matrix44& p, float depthFactor, float farDepth, float depthBias,
                                        float out[8])
{
    // These are the same projection terms UpdateMatrices uses to derive near and far depth.
    out[0] = p.m[3][2];
    out[1] = p.m[3][3];
    out[2] = p.m[2][3];
    out[3] = p.m[2][2];
    out[4] = 1.0f / (depthFactor * farDepth);
    out[5] = 0.0f;
    out[6] = depthBias;
    out[7] = 1.0f;
}

bool ShadowFilterMaths::ScaleFromProjection(const Matrix44& projection, float* u, float* v)
{
    Matrix44 inverse;
    // A singular projection returns false and leaves u and v unwritten.
    if (!qmMatInverse(inverse, projection))
        return false;
    auto unproject = [&inverse](float x, float y)
    {
        const Vec4 p = {x * inverse.m[0][0] + y * inverse.m[1][0] + inverse.m[2][0] + inverse.m[3][0],
                        x * inverse.m[0][1] + y * inverse.m[1][1] + inverse.m[2][1] + inverse.m[3][1], 0.0f,
                        x * inverse.m[0][3] + y * inverse.m[1][3] + inverse.m[2][3] + inverse.m[3][3]};
        return Vec4{p.x / p.w, p.y / p.w, 0.0f, 1.0f};
    };
    // Unprojects opposite clip corners, with clip z 1 folded into the sums, and divides 1500 by
    // the width and height between them.
    const Vec4 a = unproject(1.0f, 1.0f), b = unproject(-1.0f, -1.0f);
    *u = 1500.0f / std::fabs(a.x - b.x);
    *v = 1500.0f / std::fabs(a.y - b.y);
    return true;
}

float ShadowFilterMaths::ColumnValue(const float table[4][4], uint32_t mode, uint32_t index)
{
    // Out-of-range modes or indices read 0 instead of the table.
    if (mode > 3 || index > 3)
        return 0.0f;
    return table[index][mode];
}

void SampleOffsets::Line(uint32_t n, float (*out)[4], const float step[2])
{
    // Samples are centred on zero: n 3 gives -1, 0 and 1 steps, and n 4 gives -1.5 to 1.5.
    const float start = -float(n > 0 ? n - 1 : 0) * 0.5f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float t = start + float(i);
        out[i][0] = t * step[0];
        out[i][1] = t * step[1];
        out[i][2] = 0.0f;
        out[i][3] = 0.0f;
    }
}
} // namespace tarsktech::lighting
