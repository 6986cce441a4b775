// The generic collide entry and the decomposition of triangle lists and sphere sets, checked against the
// element tests run by hand.
#include "physics/collision/qCollideShapes.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/dynamics/qMassProperties.h"

#include "../PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
// Shared record count for every decomposition check; DecompByHand stops once its total reaches it,
// so the hand count and the generic entry fill the same buffer size.
constexpr int kDecompCapacity = 16;

// Two triangles making the square [-2, 2] x [-2, 2] of the plane y = 0, facing up.
struct DecompList
{
    // Both triangles share the diagonal from (-2, 0, -2) to (2, 0, 2): the first covers the half
    // of the square where z >= x, the second the half where z <= x.
    ShapeTriangleData triangles[2] = {
        {{V(-2, 0, -2), V(-2, 0, 2), V(2, 0, 2)}, V(0, 1, 0, 0)},
        {{V(-2, 0, -2), V(2, 0, 2), V(2, 0, -2)}, V(0, 1, 0, 0)},
    };
    // Each box is the whole square, flat at y = 0; they cull nothing until CullingByRadiusAndBoxes
    // points list.triangleBoxes at them.
    ShapeBoxData boxes[2] = {{V(-2, 0, -2), V(2, 0, 2)}, {V(-2, 0, -2), V(2, 0, 2)}};
    // Value-initialised, so the bounding radius is 0 and there are no per-triangle boxes; with
    // radius 0 and no boxes every triangle is tested.
    ShapeTriangleListData list{};
    // The list points into this object's own array, so editing triangles in place, as
    // CollectionAgainstCollection does, changes what the list sees; a default copy would keep
    // pointing at the source object's array.
    DecompList()
    {
        list.count = 2;
        list.triangles = triangles;
    }
};

// Two spheres of radius 0.6 centred at x = -0.5 and 0.5; they overlap by 0.2 around the origin,
// and the set points at this object's own array.
struct DecompSet
{
    ShapeSphereSetEntry spheres[2] = {{V(-0.5f, 0, 0), 0.6f, {}}, {V(0.5f, 0, 0), 0.6f, {}}};
    ShapeSphereSetData set{2, spheres};
};

// One shape of each type that the decompositions reach, straddling the plane y = 0 near the origin.
struct DecompShape
{
    // Index into ShapePairTable and the per-element tables.
    int type;
    ShapeBuf shape;
};

// Every shape is built near (0.2, y, 0.3) so that it crosses both the y = 0 square and the sphere
// pair.
std::vector<DecompShape> DecompShapes()
{
    // Components in x, y, z, w order, so w = 1 is the identity turn.
    const Quaternion identity{0, 0, 0, 1};
    ShapeOrientedBoxData orientedBox{V(0, 0, 0), identity, {0.3f, 0.5f, 0.3f}};
    // Static, so the pointer stored in the buffer below stays valid after the function returns.
    static ShapeMeshData mesh{}; // no element test reads it while its cells are empty
    return {
        {ShapePoint, Pt(0.2f, -0.1f, 0.3f)},
        {ShapeSegment, Seg(V(0.2f, -1, 0.3f), V(0.2f, 1, 0.3f))},
        {ShapeTriangle, Tri(V(-0.5f, -1, 0.3f), V(0.5f, -1, 0.3f), V(0, 1, 0.3f), V(0, 0, 1, 0))},
        {ShapeMesh, ShapeBuf::Of(&mesh)},
        {ShapeCylinder, Up(V(0.2f, -0.5f, 0.3f), 0.5f, 1)},
        {ShapeOrientedCylinder, Turned(V(0.2f, -0.5f, 0.3f), identity, 0.5f, 1)},
        {ShapeBox, Box(V(-0.3f, -0.5f, -0.3f), V(0.3f, 0.5f, 0.3f))},
        {ShapeOrientedBox, ShapeBuf::Of(orientedBox)},
        {ShapeSphere, Sph(V(0.2f, 0.1f, 0.3f), 0.5f)},
        {ShapeCapsule, Up(V(0.2f, -0.8f, 0.3f), 0.5f, 1)},
        {ShapeOrientedCapsule, Turned(V(0.2f, -0.8f, 0.3f), identity, 0.5f, 1)},
        {ShapeCone, Up(V(0.2f, -0.5f, 0.3f), 0.5f, 1)},
        {ShapeOrientedCone, Turned(V(0.2f, -0.5f, 0.3f), identity, 0.5f, 1)},
    };
}

// For ShapeMesh the buffer holds a pointer to the mesh, not the mesh itself, so that pointer is
// copied out of its bytes; memcpy avoids reading a pointer from bytes that may not be aligned for
// it.
const void* DecompData(const DecompShape& s)
{
    if (s.type == ShapeMesh)
    {
        const void* p;
        std::memcpy(&p, s.shape.bytes, sizeof p);
        return p;
    }
    return s.shape.data();
}

// The element test run over each element by hand, the way the decomposition is specified.
int DecompByHand(PairTest test, bool elementFirst, const void* other, const void* elements, int count,
                 size_t stride, ContactRecord* out)
{
    // An empty element cell counts as no contacts, so the generic entry must also give 0 for it.
    if (!test)
        return 0;
    int total = 0;
    // Each call gets only the capacity left and writes after the records so far; the loop stops
    // when the buffer is full.
    for (int i = 0; i < count && total < kDecompCapacity; ++i)
    {
        // The stride lets one loop walk both triangle arrays and sphere-set arrays.
        const void* e = static_cast<const unsigned char*>(elements) + stride * size_t(i);
        // elementFirst keeps the element on the same side of the pair that the collection had, so
        // normals and features come out in the same order.
        total += elementFirst ? test(e, other, nullptr, kAll, out + total, kDecompCapacity - total, 0)
                              : test(other, e, nullptr, kAll, out + total, kDecompCapacity - total, 0);
    }
    return total;
}

// Counts must match exactly, then each record's point, normal and depth, with zero tolerance;
// ASSERT_EQ only leaves this helper, and the caller goes on to the next cell.
void DecompExpectSame(const ContactRecord* a, int na, const ContactRecord* b, int nb, const char* what)
{
    ASSERT_EQ(na, nb) << what;
    for (int i = 0; i < na; ++i)
        ExpectContactMatch(a[i], b[i].point, b[i].normal, b[i].depth, 0.0f);
}

TEST(CollideShapes, EveryDecomposedCellOnceEach)
{
    DecompList lists;
    DecompSet sets;
    int nonEmpty = 0;
    for (const DecompShape& s : DecompShapes())
    {
        const void* x = DecompData(s);
        struct Cell
        {
            int first, second;
            const void *a, *b;
            PairTest element;
            bool elementFirst;
            const void* elements;
            int count;
            size_t stride;
        };
        // Six cells per shape: the triangle list on either side under both list type ids, and the
        // sphere set on either side.
        const Cell cells[] = {
            {s.type, ShapeTriangleList, x, &lists.list, ShapeVsTriangleTable[s.type], false, lists.triangles,
             2, sizeof(ShapeTriangleData)},
            {s.type, ShapeTriangleList2, x, &lists.list, ShapeVsTriangleTable[s.type], false, lists.triangles,
             2, sizeof(ShapeTriangleData)},
            {ShapeTriangleList, s.type, &lists.list, x, TriangleVsShapeTable[s.type], true, lists.triangles,
             2, sizeof(ShapeTriangleData)},
            {ShapeTriangleList2, s.type, &lists.list, x, TriangleVsShapeTable[s.type], true, lists.triangles,
             2, sizeof(ShapeTriangleData)},
            {s.type, ShapeSphereSet, x, &sets.set, ShapeVsSphereTable[s.type], false, sets.spheres, 2,
             sizeof(ShapeSphereSetEntry)},
            {ShapeSphereSet, s.type, &sets.set, x, SphereVsShapeTable[s.type], true, sets.spheres, 2,
             sizeof(ShapeSphereSetEntry)},
        };
        for (const Cell& c : cells)
        {
            SCOPED_TRACE(testing::Message() << "cell (" << c.first << ", " << c.second << ")");
            // The pair table must have an entry for every collection cell, even where the element
            // test is missing.
            ASSERT_NE(ShapePairTable[c.first][c.second], nullptr);
            PoisonedContacts<kDecompCapacity> got, want;
            const int n =
                qCollideShapes(c.first, c.a, c.second, c.b, nullptr, kAll, got.c, kDecompCapacity, 0);
            const int m = DecompByHand(c.element, c.elementFirst, x, c.elements, c.count, c.stride, want.c);
            // The label is empty because SCOPED_TRACE already names the cell.
            DecompExpectSame(got.c, n, want.c, m, "");
            nonEmpty += n > 0;
        }
    }
    // Every volume shape touches the square and the spheres: the cells are not trivially empty.
    EXPECT_GE(nonEmpty, 40);
}

TEST(CollideShapes, CollectionAgainstCollection)
{
    DecompList first, second;
    // The second list stands upright through the first.
    second.triangles[0] = {{V(-1, -1, 0), V(1, -1, 0), V(0, 1, 0)}, V(0, 0, 1, 0)};
    // Both upright triangles span y from -1 to 1, so each crosses the first list's square, at z =
    // 0 and z = 1.
    second.triangles[1] = {{V(-1, -1, 1), V(1, -1, 1), V(0, 1, 1)}, V(0, 0, 1, 0)};
    PoisonedContacts<kDecompCapacity> c;
    // The collection-against-collection path keeps the indices of the triangles on both sides and
    // leaves the part pointers null.
    const int n = qCollideTriangleListAny(ShapeTriangleList2, &first.list, &second.list, nullptr, kAll, c.c,
                                          kDecompCapacity, 0);
    ASSERT_GT(n, 0);
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(c.c[i].partA, nullptr);
        EXPECT_EQ(c.c[i].partB, nullptr);
        pairs.insert({c.c[i].indexA, c.c[i].indexB});
    }
    EXPECT_TRUE(pairs.count({0, 1}) || pairs.count({1, 1})) << "second list's triangle 1 reached";
    EXPECT_TRUE(pairs.count({0, 0}) || pairs.count({1, 0}));

    // Through the generic entry the indices are cleared again: neither side is a mesh.
    PoisonedContacts<kDecompCapacity> g;
    // Same count as the direct call, but with its indices and user fields cleared, because neither
    // side is a mesh.
    ASSERT_EQ(qCollideShapes(ShapeTriangleList, &first.list, ShapeTriangleList2, &second.list, nullptr, kAll,
                             g.c, kDecompCapacity, 0),
              n);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(g.c[i].indexA, 0);
        EXPECT_EQ(g.c[i].indexB, 0);
        EXPECT_EQ(g.c[i].userA, 0u);
        EXPECT_EQ(g.c[i].attributeB, nullptr);
    }

    // Sphere sets: every pair of spheres.
    DecompSet a, b;
    PoisonedContacts<kDecompCapacity> s;
    // Each pair of spheres is 0 or 1 apart against a radius sum of 1.2, so all four pairs touch,
    // provided the sphere element test exists.
    EXPECT_EQ(qCollideShapes(ShapeSphereSet, &a.set, ShapeSphereSet, &b.set, nullptr, kAll, s.c,
                             kDecompCapacity, 0),
              SphereVsShapeTable[ShapeSphere] ? 4 : 0);
}

TEST(CollideShapes, CullingByRadiusAndBoxes)
{
    // The sphere's box spans x from 0.5 to 1.5 and y from -0.2 to 0.8; the culling cases below are
    // set against these bounds.
    const ShapeBuf sphere = Sph(V(1, 0.3f, 1), 0.5f); // swept box (0.5, -0.2, 0.5) .. (1.5, 0.8, 1.5)
    auto run = [&](const DecompList& l)
    {
        PoisonedContacts<kDecompCapacity> c;
        return qCollideAnyTriangleList(ShapeSphere, sphere.data(), &l.list, nullptr, kAll, c.c,
                                       kDecompCapacity, 0);
    };
    DecompList l;
    const int all = run(l);
    ASSERT_GT(all, 0);

    // Radius 0 and no boxes: every triangle is tested, whatever the stored centre.
    l.list.boundingCentre = V(1000, 1000, 1000);
    // Radius 0 disables the sphere cull, so the far centre has no effect.
    EXPECT_EQ(run(l), all);
    // A bounding sphere that misses the sphere's box culls the whole list.
    l.list.boundingRadius = 1.0f;
    // A radius-1 sphere at (1000, 1000, 1000) lies far from the swept box, so the whole list is
    // skipped.
    EXPECT_EQ(run(l), 0);
    // Reset, so the per-triangle boxes are tested alone.
    l.list.boundingRadius = 0.0f;

    // Per-triangle boxes that only touch the swept box on a face are kept; apart ones are culled.
    l.list.triangleBoxes = l.boxes;
    // Box 0 ends at x = 0.5 and box 1 starts at y = 0.8, each exactly on a face of the swept box;
    // touching counts as overlap.
    l.boxes[0] = {V(-5, -5, -5), V(0.5f, 5, 5)};
    l.boxes[1] = {V(-5, 0.8f, -5), V(5, 5, 5)};
    EXPECT_EQ(run(l), all);
    // 0.49 and 0.81 open a gap on each axis, so both triangles are culled.
    l.boxes[0].max.x = 0.49f;
    l.boxes[1].min.y = 0.81f;
    EXPECT_EQ(run(l), 0);
}

TEST(CollideShapes, FullBufferAnswersTheCapacity)
{
    DecompList l;
    const ShapeBuf sphere = Sph(V(0, 0.3f, 0), 0.5f); // on the shared edge: both triangles touch
    PoisonedContacts<3> c;
    // With capacity 1 the record of triangle 0 is kept, and the count is the capacity, not the
    // number of touching triangles.
    EXPECT_EQ(qCollideAnyTriangleList(ShapeSphere, sphere.data(), &l.list, nullptr, kAll, c.c, 1, 0), 1);
    EXPECT_EQ(c.c[0].indexB, 0);
    EXPECT_TRUE(c.Untouched(1));
    DecompSet s;
    PoisonedContacts<3> d;
    // The segment along x passes through the centres of both spheres.
    const ShapeBuf through = Seg(V(-2, 0, 0), V(2, 0, 0)); // through both spheres
    EXPECT_EQ(qCollideAnySphereSet(ShapeSegment, through.data(), &s.set, nullptr, kAll, d.c, 1, 0), 1);
    EXPECT_TRUE(d.Untouched(1));
}

TEST(CollideShapes, GenericEntry)
{
    // ShapeInfinite against anything but ShapeNone: one record; every status word cleared first.
    PoisonedContacts<4> c;
    const ShapeBuf sphere = Sph(V(5, 5, 5), 1);
    // ShapeInfinite needs no data, so a null pointer is passed for it.
    EXPECT_EQ(qCollideShapes(ShapeInfinite, nullptr, ShapeSphere, sphere.data(), nullptr, kAll, c.c, 3, 0),
              1);
    ExpectContactMatch(c.c[0], V(0, 0, 0, 1), V(0, 0, 1, 1), 0.0f, 0.0f);
    EXPECT_BITS(c.c[0].time, 0.0f);
    // The status word of every record within the capacity is zeroed, including the unwritten ones;
    // record 3, beyond the capacity, stays poisoned.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.c[i].status, 0u) << i;
    EXPECT_TRUE(c.Untouched(3));
    EXPECT_EQ(c.c[0].partA, nullptr);
    EXPECT_EQ(c.c[0].indexB, 0);

    EXPECT_EQ(qCollideShapes(ShapeInfinite, nullptr, ShapeNone, nullptr, nullptr, kAll, c.c, 3, 0), 0);
    EXPECT_EQ(qCollideShapes(ShapeNone, nullptr, ShapeInfinite, nullptr, nullptr, kAll, c.c, 3, 0), 0);
    // Empty cells and types out of range give nothing.
    EXPECT_EQ(qCollideShapes(ShapePlane, sphere.data(), ShapeSphere, sphere.data(), nullptr, kAll, c.c, 3, 0),
              0);
    // ShapeTypeCount is one past the last type, and 32 below is further out still; either side out
    // of range gives 0.
    EXPECT_EQ(qCollideShapes(ShapeTypeCount, nullptr, ShapeSphere, sphere.data(), nullptr, kAll, c.c, 3, 0),
              0);
    EXPECT_EQ(qCollideShapes(ShapeSphere, sphere.data(), 32, nullptr, nullptr, kAll, c.c, 3, 0), 0);

    // Times come back inside [0, 1].
    DecompList l;
    // The bottom of the sphere starts at y = 1.5 and moves 3, so it reaches the plane at t = 0.5.
    const ShapeBuf falling = Sph(V(0.5f, 2, 0.5f), 0.5f);
    const Vec4 motion = V(0, -3, 0, 0);
    PoisonedContacts<kDecompCapacity> t;
    const int n = qCollideShapes(ShapeSphere, falling.data(), ShapeTriangleList, &l.list, &motion, kAll, t.c,
                                 kDecompCapacity, 0);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_GE(t.c[i].time, 0.0f);
        EXPECT_LE(t.c[i].time, 1.0f);
        // The centre path runs along the shared diagonal x = z, yet indexB stays 0 because the
        // generic entry clears indices.
        EXPECT_EQ(t.c[i].indexB, 0);
    }
}

TEST(CollideShapes, TriangleListBounds)
{
    ShapeTriangleData t = {{V(0, 0, 0), V(3, 0, 0), V(0, 6, 0)}, V(0, 0, 1, 0)};
    ShapeTriangleListData list{};
    list.count = 1;
    list.triangles = &t;
    // Centre is the vertex mean (1, 2, 0); the farthest vertex is (0, 6, 0), at sqrt(1 + 16),
    // against sqrt(8) for (3, 0, 0) and sqrt(5) for the origin.
    qTriangleListComputeBounds(&list);
    const float third = 1.0f / 3.0f;
    // Written as 3 * (1/3) rather than 1, so the bit-exact check follows a sum multiplied by one
    // third.
    EXPECT_BITS(list.boundingCentre.x, 3.0f * third);
    EXPECT_BITS(list.boundingCentre.y, 6.0f * third);
    EXPECT_BITS(list.boundingCentre.z, 0.0f);
    EXPECT_BITS(list.boundingRadius, std::sqrt(1.0f + 16.0f)); // to (0, 6, 0)

    ShapeTriangleListData empty{};
    // Computing bounds of an empty list overwrites a stale radius with 0.
    empty.boundingRadius = 5.0f;
    qTriangleListComputeBounds(&empty);
    EXPECT_BITS(empty.boundingRadius, 0.0f);

    // The geometry computes a missing radius once and keeps it in the list.
    list.boundingRadius = 0.0f;
    CollisionGeometry g{};
    // With the list's radius at 0, initialisation computes it and stores it back into the list.
    qCollisionGeometryInit(&g, ShapeTriangleList, &list, 1, 0, 0, nullptr);
    EXPECT_BITS(list.boundingRadius, std::sqrt(17.0f));
    EXPECT_GE(g.boundingRadius, list.boundingRadius);
}

TEST(CollideShapes, MeshInertiaIsItsBoundsBox)
{
    ShapeMeshData mesh{};
    const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
    // 12 bytes are three floats per corner.
    std::memcpy(mesh.boundsMin, lo, 12);
    std::memcpy(mesh.boundsMax, hi, 12);
    mesh.kind = MeshTree;
    CollisionGeometry g{};
    qCollisionGeometryInit(&g, ShapeMesh, &mesh, 12, 0, 0, nullptr);
    // Solid box of extents 2, 4, 6 and mass 12: (16 + 36), (4 + 36), (4 + 16).
    EXPECT_FLOAT_EQ(g.inertia.m[0][0], 52.0f);
    EXPECT_FLOAT_EQ(g.inertia.m[1][1], 40.0f);
    EXPECT_FLOAT_EQ(g.inertia.m[2][2], 20.0f);
    // For the group kind only the equality of the x and z diagonal entries is checked.
    mesh.kind = MeshGroup;
    CollisionGeometry s{};
    qCollisionGeometryInit(&s, ShapeMesh, &mesh, 12, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(s.inertia.m[0][0], s.inertia.m[2][2]);
}
} // namespace
