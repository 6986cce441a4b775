// Water volume setters and the submerged parts of spheres and boxes.
#include "physics/dynamics/qWater.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qSimVector.h"

namespace
{
// Keeps the surface body's plane in step with the water: the normal is the Y axis of the water
// orientation, and the offset is the water position projected on that normal plus the surface
// height. Each setter below calls this last, after storing its own value. With no surface body or
// no shape, nothing is written.
void RefreshPlane(SimulationSystem* water)
{
    Vec4 n;
    qmQuatGetYAxis(n, water->waterOrientation);
    SimulationBody* surface = water->surfaceBody;
    if (!surface || !surface->shapeInstance)
        return;
    auto* plane = static_cast<ShapePlaneData*>(surface->shapeInstance);
    plane->nx = n.x;
    plane->ny = n.y;
    plane->nz = n.z;
    plane->d = qSimDot3(n, water->waterPosition) + water->surfaceHeight;
}
} // namespace

int qWaterSetPosition(SimulationSystem* water, const Vec4& position)
{
    water->waterPosition = position;
    RefreshPlane(water);
    return 1;
}

int qWaterSetOrientation(SimulationSystem* water, const Quaternion& q)
{
    // A quaternion and its negation give the same rotation, so both exact identity forms count as
    // level; any other value, however close, clears the bit.
    const bool level = q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && (q.w == 1.0f || q.w == -1.0f);
    if (level)
        water->waterFlags |= WaterLevelOrientation;
    else
        water->waterFlags &= ~WaterLevelOrientation;
    water->waterOrientation = q;
    RefreshPlane(water);
    return 1;
}

void qWaterSetDepth(SimulationSystem* water, float depth)
{
    water->waterDepth = depth;
    // With area 4, depth 2 and added volume 2, the volume becomes 8 and, unless the level is
    // fixed, the surface height becomes 2 + 2/4 = 2.5.
    water->waterVolume = water->waterArea * depth;
    water->surfaceHeight = depth;
    // A water of no area takes no added level rather than an infinite one.
    if (!(water->waterFlags & WaterFixedLevel) && water->waterArea != 0.0f)
        water->surfaceHeight += water->addedVolume / water->waterArea;
    RefreshPlane(water);
}

float qSphereSubmergedVolume(const Vec4& centre, float r, const Vec4& n, float h, Vec4& outCentre)
{
    if (h > 2.0f * r)
    {
        outCentre = centre;
        return 4.1887903f * r * r * r;
    }
    // The reported centre lies at centre + (h/2 − r)·n, so for any h below 2r it moves against n.
    const float k = h * 0.5f - r;
    outCentre.x = centre.x + k * n.x;
    outCentre.y = centre.y + k * n.y;
    outCentre.z = centre.z + k * n.z;
    // When at most half the sphere is under, the result is the cap of height h; otherwise the dry
    // cap of height 2r − h is taken from the whole, whose factor 4·1.0471976 about equals the one
    // above. For r 1, h 0.5 gives a 0.5, c 0.625 and about 0.654, while h 1.5 gives the same c and
    // about 3.534.
    const float a = h <= r ? h : 2.0f * r - h;
    const float c = a * a * (3.0f * r - a);
    if (h <= r)
        return c * 1.0471976f;
    return (4.0f * r * r * r - c) * 1.0471976f;
}

float qBoxSubmergedFraction(const Vec4& p, const Quaternion& q, const float e[3], const Vec4& n, float d,
                            Vec4& outCentre)
{
    Matrix44 m = qmIdentityMatrix;
    qmQuatToMatrix3x3(m, q);
    Vec4 nl, pl;
    qmMatRotateVector(nl, m, n);
    qmMatRotateVector(pl, m, p);
    // Four samples per axis, starting at corner and stepping two thirds of the half extent, reach
    // from pl − e to pl + e, so the 64 points include the eight corners. A point counts as
    // submerged when nl·s is at most d.
    const float corner[3] = {pl.x - e[0], pl.y - e[1], pl.z - e[2]};
    const float step[3] = {e[0] * (2.0f / 3.0f), e[1] * (2.0f / 3.0f), e[2] * (2.0f / 3.0f)};
    int count = 0;
    Vec4 sum = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
            {
                const Vec4 s = {corner[0] + float(i) * step[0], corner[1] + float(j) * step[1],
                                corner[2] + float(k) * step[2], 1.0f};
                if (qSimDot3(nl, s) <= d)
                {
                    ++count;
                    qSimAddScaled3(sum, s, 1.0f);
                }
            }
    if (count == 0)
        return 0.0f;
    // The counted points' average, rotated by q, gives the centre, and the result is their share
    // of 64: 16 counted points give 0.25.
    const float inv = 1.0f / float(count);
    qmQuatRotateVector(outCentre, q, qSimScale3(sum, inv));
    return float(count) / 64.0f;
}
