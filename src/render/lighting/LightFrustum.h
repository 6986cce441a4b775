// A light's view volume: six planes {n, w} with the inner side n . p + w >= 0 (top, bottom, left, right,
// near, far), then its eight corners.
#pragma once

#include "kernel/qmTypes.h"
#include "render/lighting/PlaneMaths.h"

namespace tarsktech::lighting
{
struct LightFrustum
{
    float planes[6][4];
    float corners[8][3];

    // Zeroes the record, then the planes and corners of the view-projection matrix.
    void Build(const Matrix44& viewProjection);
    void Clear();
    void CopyPlanes(float out[6][4]) const;

    // 0 outside, 1 touching or crossing a plane (checked left, right, top, bottom, near, far; the first
    // zero distance answers), 3 wholly inside.
    static int ClassifyBox(const LightFrustum& frustum, const float box[6]);
    // 0 when wholly outside one of left, right, top, bottom, far; the near plane is not tested.
    static int RectangleInView(const LightFrustum& frustum, const Quad& rectangle);
};
} // namespace tarsktech::lighting
