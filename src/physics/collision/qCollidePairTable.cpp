// The table of pair tests and the per-shape tables, filled when the program is built.
#include "physics/collision/qCollidePairTable.h"

#include "physics/collision/qCollidePoint.h"
#include "physics/collision/qCollideSegment.h"

int qCollideAlways(const void*, const void*, const Vec4*, uint32_t flags, ContactRecord* contacts, int,
                   uintptr_t)
{
    ContactRecord& c = contacts[0];
    if (flags & CollidePoint)
        c.point = {0.0f, 0.0f, 0.0f, 1.0f};
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
        c.normal = {0.0f, 0.0f, 1.0f, 1.0f};
    if (flags & CollideDepth)
        c.depth = 0.0f;
    return 1;
}

int qCollideNever(const void*, const void*, const Vec4*, uint32_t, ContactRecord*, int, uintptr_t)
{
    return 0;
}

namespace
{
// Rows whose slots hold tests (every row but the plane, compound and user rows).
constexpr bool IsTestRow(int type)
{
    return type != ShapePlane && type != ShapeCompound && type != ShapeUser && type < ShapeTypeCount;
}

constexpr ShapePairTableType BuildPairTable()
{
    ShapePairTableType t{};
    for (int a = 0; a < ShapeTypeCount; ++a)
    {
        if (!IsTestRow(a))
            continue;
        t[a][ShapeNone] = qCollideNever;
        t[a][ShapeInfinite] = qCollideAlways;
    }
    for (int b = 0; b < ShapeSlotCount; ++b)
    {
        t[ShapeNone][b] = qCollideNever;
        t[ShapeInfinite][b] = b == ShapeNone ? qCollideNever : qCollideAlways;
    }

    t[ShapePoint][ShapePoint] = qCollidePointPoint;
    t[ShapePoint][ShapeSegment] = qCollidePointSegment;
    t[ShapePoint][ShapeTriangle] = qCollidePointTriangle;
    t[ShapePoint][ShapeBox] = qCollidePointBox;
    t[ShapePoint][ShapeOrientedBox] = qCollidePointOrientedBox;
    t[ShapePoint][ShapeSphere] = qCollidePointSphere;
    t[ShapeSegment][ShapePoint] = qCollideSegmentPoint;
    t[ShapeTriangle][ShapePoint] = qCollideTrianglePoint;
    t[ShapeBox][ShapePoint] = qCollideBoxPoint;
    t[ShapeOrientedBox][ShapePoint] = qCollideOrientedBoxPoint;
    t[ShapeSphere][ShapePoint] = qCollideSpherePoint;

    t[ShapeSegment][ShapeSegment] = qCollideSegmentSegment;
    t[ShapeSegment][ShapeTriangle] = qCollideSegmentTriangle;
    t[ShapeTriangle][ShapeSegment] = qCollideTriangleSegment;
    t[ShapeSegment][ShapeBox] = qCollideSegmentBox;
    t[ShapeBox][ShapeSegment] = qCollideBoxSegment;
    t[ShapeSegment][ShapeOrientedBox] = qCollideSegmentOrientedBox;
    t[ShapeOrientedBox][ShapeSegment] = qCollideOrientedBoxSegment;
    return t;
}

// The slots of X = 0..16 and 20 that the per-shape tables take from the pair table.
constexpr bool IsPerShapeSlot(int type)
{
    return (type >= 0 && type <= ShapeOrientedCone) || type == ShapeSphereSet;
}

constexpr ShapeSlotTable BuildColumn(int column)
{
    ShapeSlotTable t{};
    for (int x = 0; x < ShapeTypeCount; ++x)
        if (IsPerShapeSlot(x))
            t[x] = BuildPairTable()[x][column];
    return t;
}

constexpr ShapeSlotTable BuildRow(int row)
{
    ShapeSlotTable t{};
    for (int x = 0; x < ShapeTypeCount; ++x)
        if (IsPerShapeSlot(x))
            t[x] = BuildPairTable()[row][x];
    return t;
}
} // namespace

constinit const ShapePairTableType ShapePairTable = BuildPairTable();
// The plane-against-triangle slot stays empty until the plane tests fill it.
constinit const ShapeSlotTable ShapeVsTriangleTable = BuildColumn(ShapeTriangle);
constinit const ShapeSlotTable TriangleVsShapeTable = BuildRow(ShapeTriangle);
constinit const ShapeSlotTable ShapeVsSphereTable = BuildColumn(ShapeSphere);
constinit const ShapeSlotTable SphereVsShapeTable = BuildRow(ShapeSphere);
