// A light's view volume and its box and rectangle tests.
#include "render/lighting/LightFrustum.h"

#include <cstring>

namespace tarsktech::lighting
{
void LightFrustum::Build(const Matrix44& viewProjection)
{
    Clear();
    ViewPlanesFromMatrix(viewProjection, planes);
    ViewCornersFromMatrix(viewProjection, corners);
}

void LightFrustum::Clear()
{
    std::memset(planes, 0, sizeof planes);
    std::memset(corners, 0, sizeof corners);
}

void LightFrustum::CopyPlanes(float out[6][4]) const
{
    std::memcpy(out, planes, sizeof planes);
}

int LightFrustum::ClassifyBox(const LightFrustum& frustum, const float box[6])
{
    // Plane indices follow the top, bottom, left, right, near, far layout, so left and right are
    // tested first.
    static const int kOrder[6] = {2, 3, 0, 1, 4, 5};
    for (int i : kOrder)
    {
        const float d = BoxPlaneDistance(frustum.planes[i], box);
        // One negative distance makes the box outside at once, and no later plane is checked.
        if (d < 0.0f)
            return 0;
        if (d == 0.0f)
            return 1;
    }
    // Reached only when all six distances were positive.
    return 3;
}

int LightFrustum::RectangleInView(const LightFrustum& frustum, const Quad& rectangle)
{
    // Index 4, the near plane, is left out.
    static const int kOrder[5] = {2, 3, 0, 1, 5};
    for (int i : kOrder)
        if (QuadPlaneDistance(frustum.planes[i], rectangle) < 0.0f)
            return 0;
    return 1;
}
} // namespace tarsktech::lighting
