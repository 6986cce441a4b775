// The axis-aligned box around an oriented box.
#include "qmOrientedBox.h"

#include <cmath>

#include "qmQuaternion.h"

// For each world axis i, e sums the absolute value of r[j][i] times h[j] over the box's local
// axes. With the identity rotation e equals h[i]. A quarter turn about Z swaps the x and y
// extents.
void qmOrientedBoxBounds(const Vec4& centre, const Quaternion& rotation, const Vec4& halfExtents, float out[6])
{
    Matrix44 r;
    qmQuatToMatrix(r, rotation);
    const float h[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    const float c[3] = {centre.x, centre.y, centre.z};
    for (int i = 0; i < 3; ++i)
    {
        float e = 0.0f;
        for (int j = 0; j < 3; ++j)
            e += std::fabs(r.m[j][i]) * h[j];
        out[i] = c[i] - e;
        out[i + 3] = c[i] + e;
    }
}
