// Mass properties of collision meshes: the record's stored volume and its bounds' reach.
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/dynamics/qMassProperties.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST(MeshMassProperties, StoredVolumeAndBoundsRadius)
{
    ShapeMeshData mesh{};
    const float lo[3] = {-1, -2, -2}, hi[3] = {3, 2, 1};
    // Bounds run from (-1, -2, -2) to (3, 2, 1). The corner farthest from the reference point is
    // (3, ±2, -2), at √17.
    std::memcpy(mesh.boundsMin, lo, 12);
    std::memcpy(mesh.boundsMax, hi, 12);
    struct Case
    {
        float stored;
        Vec4 centre;
        float radius;
    };
    // The radius is √17 plus the centre's distance from the reference point: +1 for (1, 0, 0) and
    // +2 for (0, 0, -2).
    const Case cases[] = {
        {7.5f, {0, 0, 0, 1}, std::sqrt(9.0f + 4 + 4)},        // farthest corner (3, +-2, -2)
        {0.0f, {1, 0, 0, 1}, std::sqrt(9.0f + 4 + 4) + 1.0f}, // plus the centre's distance
        {2.0f, {0, 0, -2, 1}, std::sqrt(9.0f + 4 + 4) + 2.0f},
    };
    for (const Case& c : cases)
    {
        mesh.volume = c.stored;
        CollisionGeometry g{};
        g.shapeType = ShapeMesh;
        g.shapeData = &mesh;
        g.centre = c.centre;
        g.referencePoint = {0, 0, 0, 1};
        qCollisionGeometryComputeRadius(&g);
        EXPECT_FLOAT_EQ(g.boundingRadius, c.radius);
        qCollisionGeometryComputeVolume(&g);
        // 4.1887903 is 4π/3. A stored volume of 0 falls back to the bounding sphere's volume; any
        // other stored value is kept as it is.
        const float sphere = 4.1887903f * c.radius * c.radius * c.radius;
        EXPECT_FLOAT_EQ(g.volume, c.stored != 0.0f ? c.stored : sphere) << c.stored;
    }
}
} // namespace
