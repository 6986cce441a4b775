// The table of pair tests and the per-shape tables, filled when the program is built.
#include "physics/collision/qCollidePairTable.h"

#include "physics/collision/qCollideBox.h"
#include "physics/collision/qCollideCapsule.h"
#include "physics/collision/qCollideCylinder.h"
#include "physics/collision/qCollideCylinderBox.h"
#include "physics/collision/qCollideMesh.h"
#include "physics/collision/qCollidePlane.h"
#include "physics/collision/qCollidePoint.h"
#include "physics/collision/qCollidePointRound.h"
#include "physics/collision/qCollideSegment.h"
#include "physics/collision/qCollideSegmentRound.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qCollideSphere.h"
#include "physics/collision/qCollideTriangle.h"

// Fills only the fields that flags select in contacts[0] and leaves the rest as they were: the
// point is the origin, the time and depth are zero, and the normal is +z. It always reports one
// contact and never reads the capacity argument, so a caller must give room for at least one
// record.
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

// Reports no contact and writes nothing, so every argument, including a null contacts pointer, is
// left untouched.
int qCollideNever(const void*, const void*, const Vec4*, uint32_t, ContactRecord*, int, uintptr_t)
{
    return 0;
}

namespace
{
// Rows whose slots hold tests (every row but the plane, compound and user rows).
constexpr bool IsTestRow(int type)
{
    // The plane, compound and user rows get no None or Infinite defaults from the first loop of
    // BuildPairTable. The bound test keeps any value at or past ShapeTypeCount out as well.
    return type != ShapePlane && type != ShapeCompound && type != ShapeUser && type < ShapeTypeCount;
}

// The cells of shape X against triangle lists and sphere sets, in both orders.
template <int X> constexpr void FillDecompositions(ShapePairTableType& t)
{
    // The template argument is the other shape's kind. Both triangle-list kinds share one entry
    // for X in each order, while sphere sets have only one kind, so two cells cover them.
    t[X][ShapeTriangleList] = qCollideAnyTriangleListEntry<X>;
    t[X][ShapeTriangleList2] = qCollideAnyTriangleListEntry<X>;
    t[ShapeTriangleList][X] = qCollideTriangleListAnyEntry<X>;
    t[ShapeTriangleList2][X] = qCollideTriangleListAnyEntry<X>;
    t[X][ShapeSphereSet] = qCollideAnySphereSetEntry<X>;
    t[ShapeSphereSet][X] = qCollideSphereSetAnyEntry<X>;
}

constexpr ShapePairTableType BuildPairTable()
{
    // Value-initialised, so every cell starts as a null function pointer. Any cell that no
    // assignment below reaches stays null in the finished table.
    ShapePairTableType t{};
    // Gives each test row a definite answer against the two special shapes: None never collides,
    // and Infinite always does, at the origin with zero time and depth.
    for (int a = 0; a < ShapeTypeCount; ++a)
    {
        if (!IsTestRow(a))
            continue;
        t[a][ShapeNone] = qCollideNever;
        t[a][ShapeInfinite] = qCollideAlways;
    }
    // This loop runs after the row loop and overwrites its cells. If ShapeNone passed IsTestRow,
    // the first loop set t[ShapeNone][ShapeInfinite] to qCollideAlways; this loop replaces it with
    // qCollideNever, so None wins over Infinite in both orders. It spans ShapeSlotCount columns,
    // not ShapeTypeCount, so these two rows are also filled in any slots past the type count.
    for (int b = 0; b < ShapeSlotCount; ++b)
    {
        t[ShapeNone][b] = qCollideNever;
        t[ShapeInfinite][b] = b == ShapeNone ? qCollideNever : qCollideAlways;
    }

    // Each pair of distinct kinds has its own function for each order, so the shape in the row is
    // always the first argument of the test in that cell.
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

    // Points against round shapes; a cone is its cylinder.
    t[ShapePoint][ShapeCylinder] = qCollidePointCylinder;
    t[ShapePoint][ShapeOrientedCylinder] = qCollidePointOrientedCylinder;
    t[ShapePoint][ShapeCapsule] = qCollidePointCapsule;
    t[ShapePoint][ShapeOrientedCapsule] = qCollidePointOrientedCapsule;
    // Unlike the segment and capsule cells below, a point against either cone kind has its own
    // function in both orders.
    t[ShapePoint][ShapeCone] = qCollidePointCone;
    t[ShapePoint][ShapeOrientedCone] = qCollidePointOrientedCone;
    t[ShapeCylinder][ShapePoint] = qCollideCylinderPoint;
    t[ShapeOrientedCylinder][ShapePoint] = qCollideOrientedCylinderPoint;
    t[ShapeCapsule][ShapePoint] = qCollideCapsulePoint;
    t[ShapeOrientedCapsule][ShapePoint] = qCollideOrientedCapsulePoint;
    t[ShapeCone][ShapePoint] = qCollideConePoint;
    t[ShapeOrientedCone][ShapePoint] = qCollideOrientedConePoint;

    // Segments against round shapes; one segment-cylinder test serves the upright cone.
    t[ShapeSegment][ShapeSphere] = qCollideSegmentSphere;
    t[ShapeSegment][ShapeCapsule] = qCollideSegmentCapsule;
    t[ShapeSegment][ShapeOrientedCapsule] = qCollideSegmentOrientedCapsule;
    t[ShapeSegment][ShapeCylinder] = qCollideSegmentCylinder;
    t[ShapeSegment][ShapeOrientedCylinder] = qCollideSegmentOrientedCylinder;
    t[ShapeSegment][ShapeCone] = qCollideSegmentCylinder;
    t[ShapeSegment][ShapeOrientedCone] = qCollideSegmentOrientedCone;
    t[ShapeSphere][ShapeSegment] = qCollideSphereSegment;
    t[ShapeCapsule][ShapeSegment] = qCollideCapsuleSegment;
    t[ShapeOrientedCapsule][ShapeSegment] = qCollideOrientedCapsuleSegment;
    t[ShapeCylinder][ShapeSegment] = qCollideCylinderSegment;
    t[ShapeOrientedCylinder][ShapeSegment] = qCollideOrientedCylinderSegment;
    t[ShapeCone][ShapeSegment] = qCollideCylinderSegment;
    t[ShapeOrientedCone][ShapeSegment] = qCollideOrientedConeSegment;

    // Cylinders and cones; the cone forwarders hold the cylinder tests themselves.
    t[ShapeCylinder][ShapeCylinder] = qCollideCylinderCylinder;
    // All four upright cylinder and cone combinations share one function, so swapping a cylinder
    // for an upright cone in either slot does not change which test runs.
    t[ShapeCone][ShapeCone] = qCollideCylinderCylinder;
    t[ShapeCylinder][ShapeCone] = qCollideCylinderCylinder;
    t[ShapeCone][ShapeCylinder] = qCollideCylinderCylinder;
    t[ShapeCylinder][ShapeOrientedCylinder] = qCollideCylinderOrientedCylinder;
    t[ShapeCylinder][ShapeOrientedCone] = qCollideCylinderOrientedCylinder;
    t[ShapeCone][ShapeOrientedCylinder] = qCollideCylinderOrientedCylinder;
    t[ShapeOrientedCylinder][ShapeCylinder] = qCollideOrientedCylinderCylinder;
    t[ShapeOrientedCylinder][ShapeCone] = qCollideOrientedCylinderCylinder;
    t[ShapeOrientedCone][ShapeCylinder] = qCollideOrientedCylinderCylinder;
    t[ShapeOrientedCylinder][ShapeOrientedCylinder] = qCollideOrientedCylinderOrientedCylinder;
    t[ShapeOrientedCylinder][ShapeOrientedCone] = qCollideOrientedCylinderOrientedCylinder;
    t[ShapeOrientedCone][ShapeOrientedCylinder] = qCollideOrientedCylinderOrientedCylinder;
    t[ShapeCone][ShapeOrientedCone] = qCollideConeOrientedCone;
    t[ShapeOrientedCone][ShapeCone] = qCollideOrientedConeCone;
    t[ShapeOrientedCone][ShapeOrientedCone] = qCollideOrientedConeOrientedCone;

    // Triangles against boxes, spheres, triangles and round shapes.
    t[ShapeTriangle][ShapeBox] = qCollideTriangleBox;
    t[ShapeTriangle][ShapeOrientedBox] = qCollideTriangleOrientedBox;
    t[ShapeBox][ShapeTriangle] = qCollideBoxTriangle;
    t[ShapeOrientedBox][ShapeTriangle] = qCollideOrientedBoxTriangle;
    t[ShapeSphere][ShapeTriangle] = qCollideSphereTriangle;
    t[ShapeTriangle][ShapeSphere] = qCollideTriangleSphere;
    t[ShapeTriangle][ShapeTriangle] = qCollideTriangleTriangle;
    t[ShapeCapsule][ShapeTriangle] = qCollideCapsuleTriangle;
    t[ShapeCylinder][ShapeTriangle] = qCollideCylinderTriangle;
    t[ShapeCone][ShapeTriangle] = qCollideConeTriangle;
    t[ShapeOrientedCapsule][ShapeTriangle] = qCollideOrientedCapsuleTriangle;
    t[ShapeOrientedCylinder][ShapeTriangle] = qCollideOrientedCylinderTriangle;
    t[ShapeOrientedCone][ShapeTriangle] = qCollideOrientedConeTriangle;
    t[ShapeTriangle][ShapeCapsule] = qCollideTriangleCapsule;
    t[ShapeTriangle][ShapeCylinder] = qCollideTriangleCylinder;
    t[ShapeTriangle][ShapeCone] = qCollideTriangleCone;
    t[ShapeTriangle][ShapeOrientedCapsule] = qCollideTriangleOrientedCapsule;
    t[ShapeTriangle][ShapeOrientedCylinder] = qCollideTriangleOrientedCylinder;
    t[ShapeTriangle][ShapeOrientedCone] = qCollideTriangleOrientedCone;

    // Capsules; a cone paired with a capsule is read as its cylinder.
    t[ShapeCapsule][ShapeCapsule] = qCollideCapsuleCapsule;
    t[ShapeCapsule][ShapeOrientedCapsule] = qCollideCapsuleOrientedCapsule;
    t[ShapeOrientedCapsule][ShapeCapsule] = qCollideOrientedCapsuleCapsule;
    t[ShapeOrientedCapsule][ShapeOrientedCapsule] = qCollideOrientedCapsuleOrientedCapsule;
    t[ShapeCapsule][ShapeBox] = qCollideCapsuleBox;
    t[ShapeOrientedCapsule][ShapeBox] = qCollideOrientedCapsuleBox;
    t[ShapeCapsule][ShapeOrientedBox] = qCollideCapsuleOrientedBox;
    t[ShapeOrientedCapsule][ShapeOrientedBox] = qCollideOrientedCapsuleOrientedBox;
    t[ShapeBox][ShapeCapsule] = qCollideBoxCapsule;
    t[ShapeBox][ShapeOrientedCapsule] = qCollideBoxOrientedCapsule;
    t[ShapeOrientedBox][ShapeCapsule] = qCollideOrientedBoxCapsule;
    t[ShapeOrientedBox][ShapeOrientedCapsule] = qCollideOrientedBoxOrientedCapsule;
    t[ShapeCylinder][ShapeCapsule] = qCollideCylinderCapsule;
    t[ShapeCone][ShapeCapsule] = qCollideCylinderCapsule;
    t[ShapeCylinder][ShapeOrientedCapsule] = qCollideCylinderOrientedCapsule;
    t[ShapeCone][ShapeOrientedCapsule] = qCollideCylinderOrientedCapsule;
    t[ShapeOrientedCylinder][ShapeCapsule] = qCollideOrientedCylinderCapsule;
    t[ShapeOrientedCone][ShapeCapsule] = qCollideOrientedCylinderCapsule;
    t[ShapeOrientedCylinder][ShapeOrientedCapsule] = qCollideOrientedCylinderOrientedCapsule;
    t[ShapeOrientedCone][ShapeOrientedCapsule] = qCollideOrientedCylinderOrientedCapsule;
    t[ShapeCapsule][ShapeCylinder] = qCollideCapsuleCylinder;
    t[ShapeCapsule][ShapeCone] = qCollideCapsuleCylinder;
    t[ShapeCapsule][ShapeOrientedCylinder] = qCollideCapsuleOrientedCylinder;
    t[ShapeCapsule][ShapeOrientedCone] = qCollideCapsuleOrientedCylinder;
    t[ShapeOrientedCapsule][ShapeCylinder] = qCollideOrientedCapsuleCylinder;
    t[ShapeOrientedCapsule][ShapeCone] = qCollideOrientedCapsuleCylinder;
    t[ShapeOrientedCapsule][ShapeOrientedCylinder] = qCollideOrientedCapsuleOrientedCylinder;
    t[ShapeOrientedCapsule][ShapeOrientedCone] = qCollideOrientedCapsuleOrientedCylinder;

    // Planes are only ever the second shape.
    t[ShapePoint][ShapePlane] = qCollidePointPlane;
    t[ShapeSegment][ShapePlane] = qCollideSegmentPlane;
    t[ShapeTriangle][ShapePlane] = qCollideTrianglePlane;
    t[ShapeCylinder][ShapePlane] = qCollideCylinderPlane;
    t[ShapeOrientedCylinder][ShapePlane] = qCollideOrientedCylinderPlane;
    t[ShapeBox][ShapePlane] = qCollideBoxPlane;
    t[ShapeOrientedBox][ShapePlane] = qCollideOrientedBoxPlane;
    t[ShapeSphere][ShapePlane] = qCollideSpherePlane;
    t[ShapeCapsule][ShapePlane] = qCollideCapsulePlane;
    t[ShapeOrientedCapsule][ShapePlane] = qCollideOrientedCapsulePlane;
    t[ShapeCone][ShapePlane] = qCollideConePlane;
    t[ShapeOrientedCone][ShapePlane] = qCollideOrientedConePlane;

    // Cylinders and cones against boxes, in either order.
    t[ShapeOrientedCylinder][ShapeBox] = qCollideOrientedCylinderBox;
    t[ShapeCylinder][ShapeBox] = qCollideCylinderBox;
    t[ShapeOrientedCylinder][ShapeOrientedBox] = qCollideOrientedCylinderOrientedBox;
    t[ShapeCylinder][ShapeOrientedBox] = qCollideCylinderOrientedBox;
    t[ShapeBox][ShapeOrientedCylinder] = qCollideBoxOrientedCylinder;
    t[ShapeBox][ShapeCylinder] = qCollideBoxCylinder;
    t[ShapeOrientedBox][ShapeCylinder] = qCollideOrientedBoxCylinder;
    t[ShapeOrientedBox][ShapeOrientedCylinder] = qCollideOrientedBoxOrientedCylinder;
    t[ShapeOrientedCone][ShapeBox] = qCollideOrientedConeBox;
    t[ShapeCone][ShapeBox] = qCollideConeBox;
    t[ShapeOrientedCone][ShapeOrientedBox] = qCollideOrientedConeOrientedBox;
    t[ShapeCone][ShapeOrientedBox] = qCollideConeOrientedBox;
    t[ShapeBox][ShapeOrientedCone] = qCollideBoxOrientedCone;
    t[ShapeBox][ShapeCone] = qCollideBoxCone;
    t[ShapeOrientedBox][ShapeCone] = qCollideOrientedBoxCone;
    t[ShapeOrientedBox][ShapeOrientedCone] = qCollideOrientedBoxOrientedCone;

    // Boxes against boxes.
    t[ShapeBox][ShapeBox] = qCollideBoxBox;
    t[ShapeBox][ShapeOrientedBox] = qCollideBoxOrientedBox;
    t[ShapeOrientedBox][ShapeBox] = qCollideOrientedBoxBox;
    t[ShapeOrientedBox][ShapeOrientedBox] = qCollideOrientedBoxOrientedBox;

    // Spheres against spheres, boxes and round shapes, in both orders.
    t[ShapeSphere][ShapeSphere] = qCollideSphereSphere;
    t[ShapeSphere][ShapeBox] = qCollideSphereBox;
    t[ShapeSphere][ShapeOrientedBox] = qCollideSphereOrientedBox;
    t[ShapeSphere][ShapeCapsule] = qCollideSphereCapsule;
    t[ShapeSphere][ShapeOrientedCapsule] = qCollideSphereOrientedCapsule;
    t[ShapeSphere][ShapeCylinder] = qCollideSphereCylinder;
    t[ShapeSphere][ShapeOrientedCylinder] = qCollideSphereOrientedCylinder;
    t[ShapeSphere][ShapeCone] = qCollideSphereCone;
    t[ShapeSphere][ShapeOrientedCone] = qCollideSphereOrientedCone;
    t[ShapeBox][ShapeSphere] = qCollideBoxSphere;
    t[ShapeOrientedBox][ShapeSphere] = qCollideOrientedBoxSphere;
    t[ShapeCapsule][ShapeSphere] = qCollideCapsuleSphere;
    t[ShapeOrientedCapsule][ShapeSphere] = qCollideOrientedCapsuleSphere;
    t[ShapeCylinder][ShapeSphere] = qCollideCylinderSphere;
    t[ShapeOrientedCylinder][ShapeSphere] = qCollideOrientedCylinderSphere;
    t[ShapeCone][ShapeSphere] = qCollideConeSphere;
    t[ShapeOrientedCone][ShapeSphere] = qCollideOrientedConeSphere;

    // Shapes against collision meshes and meshes against shapes, planes and meshes.
    t[ShapePoint][ShapeMesh] = qCollidePointMesh;
    t[ShapeSegment][ShapeMesh] = qCollideSegmentMesh;
    t[ShapeTriangle][ShapeMesh] = qCollideTriangleMesh;
    t[ShapeCylinder][ShapeMesh] = qCollideCylinderMesh;
    t[ShapeOrientedCylinder][ShapeMesh] = qCollideOrientedCylinderMesh;
    t[ShapeBox][ShapeMesh] = qCollideBoxMesh;
    t[ShapeOrientedBox][ShapeMesh] = qCollideOrientedBoxMesh;
    t[ShapeSphere][ShapeMesh] = qCollideSphereMesh;
    t[ShapeCapsule][ShapeMesh] = qCollideCapsuleMesh;
    t[ShapeOrientedCapsule][ShapeMesh] = qCollideOrientedCapsuleMesh;
    t[ShapeCone][ShapeMesh] = qCollideConeMesh;
    t[ShapeOrientedCone][ShapeMesh] = qCollideOrientedConeMesh;
    t[ShapeMesh][ShapePoint] = qCollideMeshPoint;
    t[ShapeMesh][ShapeSegment] = qCollideMeshSegment;
    t[ShapeMesh][ShapeTriangle] = qCollideMeshTriangle;
    t[ShapeMesh][ShapeCylinder] = qCollideMeshCylinder;
    t[ShapeMesh][ShapeOrientedCylinder] = qCollideMeshOrientedCylinder;
    t[ShapeMesh][ShapeBox] = qCollideMeshBox;
    t[ShapeMesh][ShapeOrientedBox] = qCollideMeshOrientedBox;
    t[ShapeMesh][ShapeSphere] = qCollideMeshSphere;
    t[ShapeMesh][ShapeCapsule] = qCollideMeshCapsule;
    t[ShapeMesh][ShapeOrientedCapsule] = qCollideMeshOrientedCapsule;
    t[ShapeMesh][ShapeCone] = qCollideMeshCone;
    t[ShapeMesh][ShapeOrientedCone] = qCollideMeshOrientedCone;
    t[ShapeMesh][ShapePlane] = qCollideMeshPlane;
    t[ShapeMesh][ShapeMesh] = qCollideMeshMesh;

    // Triangle lists and sphere sets split into their elements; two collections split both sides.
    FillDecompositions<0>(t);
    FillDecompositions<1>(t);
    FillDecompositions<2>(t);
    FillDecompositions<5>(t);
    FillDecompositions<6>(t);
    FillDecompositions<7>(t);
    FillDecompositions<8>(t);
    FillDecompositions<9>(t);
    FillDecompositions<10>(t);
    FillDecompositions<11>(t);
    FillDecompositions<12>(t);
    FillDecompositions<15>(t);
    FillDecompositions<16>(t);
    // Collections against a plane split into their elements with ShapePlane as the other kind.
    // This covers only the collection-first order, matching the plane row left empty above.
    t[ShapeTriangleList][ShapePlane] = qCollideTriangleListAnyEntry<ShapePlane>;
    t[ShapeTriangleList2][ShapePlane] = qCollideTriangleListAnyEntry<ShapePlane>;
    t[ShapeSphereSet][ShapePlane] = qCollideSphereSetAnyEntry<ShapePlane>;
    // When both sides are triangle lists, either list kind in the second slot uses the
    // ShapeTriangleList2 instantiation. For example, t[ShapeTriangleList][ShapeTriangleList] also
    // holds qCollideTriangleListAnyEntry<ShapeTriangleList2>. The list and sphere-set pairs use
    // that same kind as the template argument.
    for (int a : {ShapeTriangleList, ShapeTriangleList2})
    {
        t[a][ShapeTriangleList] = qCollideTriangleListAnyEntry<ShapeTriangleList2>;
        t[a][ShapeTriangleList2] = qCollideTriangleListAnyEntry<ShapeTriangleList2>;
        t[a][ShapeSphereSet] = qCollideAnySphereSetEntry<ShapeTriangleList2>;
        t[ShapeSphereSet][a] = qCollideSphereSetAnyEntry<ShapeTriangleList2>;
    }
    // Assigned last, so two sphere sets are split by the sphere-set-first entry with
    // ShapeSphereSet as the other kind.
    t[ShapeSphereSet][ShapeSphereSet] = qCollideSphereSetAnyEntry<ShapeSphereSet>;
    return t;
}

// The slots of X = 0..16 and 20 that the per-shape tables take from the pair table.
constexpr bool IsPerShapeSlot(int type)
{
    // Slots outside this set stay null in every per-shape table, whatever the pair table holds for
    // them.
    return (type >= 0 && type <= ShapeOrientedCone) || type == ShapeSphereSet;
}

// Fixes the second shape and collects, for each per-shape kind x, the test with x first. For
// example, BuildColumn(ShapeSphere)[ShapeBox] is qCollideBoxSphere, from the sphere section. It
// builds the whole pair table again for each x, which only costs compile time since the results
// are used in constinit initialisers.
constexpr ShapeSlotTable BuildColumn(int column)
{
    ShapeSlotTable t{};
    for (int x = 0; x < ShapeTypeCount; ++x)
        if (IsPerShapeSlot(x))
            t[x] = BuildPairTable()[x][column];
    return t;
}

// The triangle column with the one test the pair table does not hold: a plane against a triangle.
constexpr ShapeSlotTable BuildShapeVsTriangle()
{
    // The plane cell is set after the column is copied, so the copy cannot overwrite it. The pair
    // table keeps no plane-first tests, so this cell exists only here.
    ShapeSlotTable t = BuildColumn(ShapeTriangle);
    t[ShapePlane] = qCollidePlaneTriangle;
    return t;
}

// Fixes the first shape instead: BuildRow(ShapeSphere)[ShapeBox] is qCollideSphereBox, and
// BuildRow(ShapeTriangle)[ShapeSphere] is qCollideTriangleSphere.
constexpr ShapeSlotTable BuildRow(int row)
{
    ShapeSlotTable t{};
    for (int x = 0; x < ShapeTypeCount; ++x)
        if (IsPerShapeSlot(x))
            t[x] = BuildPairTable()[row][x];
    return t;
}
} // namespace

// constinit requires every table to be filled during compilation, otherwise the build fails. So
// the tables are ready before any dynamic initialiser, in this or another translation unit, reads
// them.
constinit const ShapePairTableType ShapePairTable = BuildPairTable();
// Indexed by the first shape's kind, with a triangle always second. It differs from column
// ShapeTriangle of ShapePairTable only in its plane slot.
constinit const ShapeSlotTable ShapeVsTriangleTable = BuildShapeVsTriangle();
// Indexed by the second shape's kind, with a triangle always first. Its plane slot holds
// qCollideTrianglePlane only if ShapePlane is a per-shape slot.
constinit const ShapeSlotTable TriangleVsShapeTable = BuildRow(ShapeTriangle);
constinit const ShapeSlotTable ShapeVsSphereTable = BuildColumn(ShapeSphere);
constinit const ShapeSlotTable SphereVsShapeTable = BuildRow(ShapeSphere);
