// Shape parameters into an instance (the values after the placement fields of each shape record), and the
// instance's release.
#include "physics/dynamics/qGeometryInstance.h"

#include "kernel/qkMemory.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeData.h"

#include <cstring>

void qGeometryCopyParams(const CollisionGeometry* g, void* instance)
{
    // Nothing is copied when the instance is the geometry's own data.
    if (!g || !instance || !g->shapeData || g->shapeData == instance)
        return;
    const void* from = g->shapeData;
    switch (g->shapeType)
    {
    case ShapePlane:
        // The plane is copied whole, the distance included.
        std::memcpy(instance, from, sizeof(ShapePlaneData));
        return;
    case ShapeCylinder:
    case ShapeCapsule:
    case ShapeCone:
    {
        auto* to = static_cast<ShapeCylinderData*>(instance);
        const auto* s = static_cast<const ShapeCylinderData*>(from);
        // Only the sizes are copied; the instance's placed centre is kept.
        to->radius = s->radius;
        to->height = s->height;
        return;
    }
    case ShapeOrientedCylinder:
    case ShapeOrientedCapsule:
    case ShapeOrientedCone:
    {
        auto* to = static_cast<ShapeOrientedCylinderData*>(instance);
        const auto* s = static_cast<const ShapeOrientedCylinderData*>(from);
        to->radius = s->radius;
        to->height = s->height;
        return;
    }
    case ShapeOrientedBox:
    {
        auto* to = static_cast<ShapeOrientedBoxData*>(instance);
        const auto* s = static_cast<const ShapeOrientedBoxData*>(from);
        for (int i = 0; i < 3; ++i)
            to->halfExtents[i] = s->halfExtents[i];
        return;
    }
    case ShapeSphere:
        static_cast<ShapeSphereData*>(instance)->radius = static_cast<const ShapeSphereData*>(from)->radius;
        return;
    case ShapeSphereSet:
    {
        auto* to = static_cast<ShapeSphereSetData*>(instance);
        const auto* s = static_cast<const ShapeSphereSetData*>(from);
        if (!to->spheres || !s->spheres)
            return;
        // Only the shorter set's count is copied; any further entries stay as they were.
        const int n = to->count < s->count ? to->count : s->count;
        for (int i = 0; i < n; ++i)
            to->spheres[i].radius = s->spheres[i].radius;
        return;
    }
    case ShapeCompound:
    {
        // The instance is one child instance per child, in ring order.
        void* const* children = static_cast<void* const*>(instance);
        // Each child copies into its own instance pointer from the array; nothing runs if the
        // children array is null.
        for (int i = 0; i < g->childCount && g->children; ++i)
            qGeometryCopyParams(g->children[i], children[i]);
        return;
    }
    default:
        return;
    }
}

int qGeometryReleaseInstance(const CollisionGeometry* g, void* instance)
{
    if (g)
    {
        const int type = g->shapeType;
        // These types, and an instance that is the data itself, return the type and free nothing.
        if (type == ShapeTriangleList || type == ShapeTriangleList2 || type == ShapeUser || type == ShapeNone ||
            type == ShapeInfinite || instance == g->shapeData)
            return type;
    }
    // A null instance returns 0.
    if (!instance)
        return 0;
    if (g && g->shapeType == ShapeCompound)
    {
        // Child instances are released before the pointer array that holds them is freed.
        auto** children = static_cast<void**>(instance);
        for (int i = 0; i < g->childCount && g->children; ++i)
            qGeometryReleaseInstance(g->children[i], children[i]);
    }
    qkFree(instance);
    return 0;
}
