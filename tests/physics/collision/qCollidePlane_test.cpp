// Contact tests against planes, reached through the pair table and the per-shape tables, with
// poison-filled records.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollidePlane.h"

#include <cmath>
#include <vector>

namespace
{
// y = 1 with the solid side below; the normal the tests copy carries the distance in w.
const ShapeBuf kPlane = ShapeBuf::Of(ShapePlaneData{0.0f, 1.0f, 0.0f, 1.0f});
const Vec4 kPlaneNormal = V(0, 1, 0, 1);

// The expected values of one contact; RunCase checks normals apart.
struct Expected
{
    Vec4 point;
    float time, depth;
};

// One shape against kPlane: the shape, whether motion is passed, the flags, the capacity given to
// the test and the contacts expected in order. A tolerance of 0 means bit-exact comparison.
struct Case
{
    const char* what;
    int type;
    ShapeBuf shape;
    bool moving;
    Vec4 motion;
    uint32_t flags;
    int capacity;
    std::vector<Expected> contacts;
    float tolerance = 0.0f;
};

void RunCase(const Case& k)
{
    SCOPED_TRACE(k.what);
    // Looks the test up with the shape first and the plane second, the only order in which the
    // pair table holds plane tests.
    PairTest test = ShapePairTable[k.type][ShapePlane];
    ASSERT_NE(test, nullptr);
    // Nine poisoned records whatever the capacity, so the check after the loop catches any write
    // past the reported count.
    PoisonedContacts<9> o;
    const int n =
        test(k.shape.data(), kPlane.data(), k.moving ? &k.motion : nullptr, k.flags, o.c, k.capacity, 0);
    ASSERT_EQ(n, static_cast<int>(k.contacts.size()));
    for (int i = 0; i < n; ++i)
    {
        const ContactRecord& c = o.c[i];
        const Expected& e = k.contacts[i];
        if (k.tolerance == 0.0f)
        {
            EXPECT_BITS(c.point.x, e.point.x) << i;
            EXPECT_BITS(c.point.y, e.point.y) << i;
            EXPECT_BITS(c.point.z, e.point.z) << i;
            EXPECT_BITS(c.time, e.time) << i;
            EXPECT_BITS(c.depth, e.depth) << i;
        }
        else
        {
            EXPECT_NEAR(c.point.x, e.point.x, k.tolerance) << i;
            EXPECT_NEAR(c.point.y, e.point.y, k.tolerance) << i;
            EXPECT_NEAR(c.point.z, e.point.z, k.tolerance) << i;
            EXPECT_NEAR(c.time, e.time, k.tolerance) << i;
            EXPECT_NEAR(c.depth, e.depth, k.tolerance) << i;
        }
        EXPECT_NEAR(c.normal.x, 0.0f, 1e-6f) << i;
        // The normal is +y unless CollideCrossing is set and the shape moves upward, out of the
        // solid, in which case it is -y. Static cases leave motion at zero and so expect +y.
        EXPECT_NEAR(c.normal.y, (k.flags & CollideCrossing) && k.motion.y > 0.0f ? -1.0f : 1.0f, 1e-6f) << i;
        EXPECT_NEAR(c.normal.z, 0.0f, 1e-6f) << i;
    }
    for (int i = n; i < 9; ++i)
        EXPECT_TRUE(o.Untouched(i)) << i;
}

TEST(qCollidePlane, PointsSegmentsAndTriangles)
{
    // With the plane at y = 1, a point falling 2 from y = 3 reaches it at time (3 - 1) / 2 = 1,
    // and one falling 1.5 stops at 1.5 and gives nothing. A point starting at 0 and moving up 4
    // gives a resting contact of depth 1 without CollideCrossing, and with it the exit at (1 - 0)
    // / 4 = 0.25. Entering from 3 by -4 crosses at (3 - 1) / 4 = 0.5. With CollideCrossing, no
    // motion or a motion that stays under gives nothing, though the point is inside.
    const Case cases[] = {
        {"point on the plane", ShapePoint, Pt(2, 1, 3), false, {}, kAll, 1, {{V(2, 1, 3), 0, 0}}},
        {"point under", ShapePoint, Pt(2, 0.5f, 3), false, {}, kAll, 1, {{V(2, 0.5f, 3), 0, 0.5f}}},
        {"point above, no motion", ShapePoint, Pt(2, 2, 3), false, {}, kAll, 1, {}},
        {"falling point reaching it at the end",
         ShapePoint,
         Pt(2, 3, 3),
         true,
         V(0, -2, 0, 0),
         kAll,
         1,
         {{V(2, 1, 3), 1, 0}}},
        {"falling point stopping short", ShapePoint, Pt(2, 3, 3), true, V(0, -1.5f, 0, 0), kAll, 1, {}},
        {"leaving the solid: a contact at rest",
         ShapePoint,
         Pt(2, 0, 3),
         true,
         V(0, 4, 0, 0),
         kAll,
         1,
         {{V(2, 0, 3), 0, 1}}},
        {"leaving with CollideCrossing: the exit, normal negated",
         ShapePoint,
         Pt(2, 0, 3),
         true,
         V(0, 4, 0, 0),
         kAll | CollideCrossing,
         1,
         {{V(2, 1, 3), 0.25f, 0}}},
        {"entering with CollideCrossing",
         ShapePoint,
         Pt(2, 3, 3),
         true,
         V(0, -4, 0, 0),
         kAll | CollideCrossing,
         1,
         {{V(2, 1, 3), 0.5f, 0}}},
        {"CollideCrossing without motion", ShapePoint, Pt(2, 0, 3), false, {}, kAll | CollideCrossing, 1, {}},
        {"CollideCrossing staying under",
         ShapePoint,
         Pt(2, 0, 3),
         true,
         V(0, 0.5f, 0, 0),
         kAll | CollideCrossing,
         1,
         {}},
        {"segment in the plane",
         ShapeSegment,
         Seg(V(0, 1, 0), V(4, 1, 0)),
         false,
         {},
         kAll,
         2,
         {{V(0, 1, 0), 0, 0}, {V(4, 1, 0), 0, 0}}},
        {"segment in the plane, capacity 1",
         ShapeSegment,
         Seg(V(0, 1, 0), V(4, 1, 0)),
         false,
         {},
         kAll,
         1,
         {{V(0, 1, 0), 0, 0}}},
        {"segment with only its end under",
         ShapeSegment,
         Seg(V(0, 3, 0), V(4, 0, 0)),
         false,
         {},
         kAll,
         2,
         {{V(4, 0, 0), 0, 1}}},
        {"falling segment: the lower end leads",
         ShapeSegment,
         Seg(V(0, 3, 0), V(4, 2, 0)),
         true,
         V(0, -2, 0, 0),
         kAll,
         2,
         {{V(4, 1, 0), 0.5f, 0}}},
        {"triangle under: vertex order",
         ShapeTriangle,
         Tri(V(0, 0, 0), V(1, 0.5f, 0), V(0, -1, 1), V(0, 0, 1)),
         false,
         {},
         kAll,
         3,
         {{V(0, 0, 0), 0, 1}, {V(1, 0.5f, 0), 0, 0.5f}, {V(0, -1, 1), 0, 2}}},
        {"triangle under, capacity 2",
         ShapeTriangle,
         Tri(V(0, 0, 0), V(1, 0.5f, 0), V(0, -1, 1), V(0, 0, 1)),
         false,
         {},
         kAll,
         2,
         {{V(0, 0, 0), 0, 1}, {V(1, 0.5f, 0), 0, 0.5f}}},
        {"falling triangle: the lowest vertex, later on ties",
         ShapeTriangle,
         Tri(V(0, 3, 0), V(1, 2, 0), V(2, 2, 0), V(0, 0, 1)),
         true,
         V(0, -4, 0, 0),
         kAll,
         3,
         {{V(2, 1, 0), 0.25f, 0}}},
    };
    // Each segment end or triangle vertex on or under the plane gives a contact in the shape's own
    // order, cut at capacity; heights 0, 0.5 and -1 give depths 1, 0.5 and 2, unsorted. When
    // moving, only the first to arrive counts. The segment's lower end at y = 2 reaches y = 1
    // after 1 of 2, at time 0.5, and of the triangle's two vertices tied at y = 2 the later one,
    // (2, 2, 0), arrives at time 0.25.
    for (const Case& k : cases)
        RunCase(k);
}

TEST(qCollidePlane, SpheresBoxesAndCapsules)
{
    Quaternion quarter;
    qmQuatFromAxisAngle(quarter, V(0, 0, 1, 0), 1.5707963f);
    // The sunk sphere, with centre 1.5 and radius 1, reports its lowest point 0.5 with depth 0.5.
    // Without CollideManifold the box gives only its min corner despite a capacity of 8; with it
    // the four bottom corners come in x-then-z order. The falling box's bottom at 2 reaches y = 1
    // after all of its motion, at time 1. The upright capsule's contact lies on the plane with
    // depth 0.5.
    const Case cases[] = {
        {"sphere sunk", ShapeSphere, Sph(V(0, 1.5f, 0), 1), false, {}, kAll, 1, {{V(0, 0.5f, 0), 0, 0.5f}}},
        {"falling sphere reaching it at the end",
         ShapeSphere,
         Sph(V(0, 4, 0), 1),
         true,
         V(0, -2, 0, 0),
         kAll,
         1,
         {{V(0, 1, 0), 1, 0}}},
        {"falling sphere stopping short", ShapeSphere, Sph(V(0, 4, 0), 1), true, V(0, -1, 0, 0), kAll, 1, {}},
        {"box on the plane: the min corner",
         ShapeBox,
         Box(V(0, 1, 0), V(2, 3, 2)),
         false,
         {},
         kAll,
         8,
         {{V(0, 1, 0), 0, 0}}},
        {"box flat on the plane, manifold, capacity 4",
         ShapeBox,
         Box(V(0, 1, 0), V(2, 3, 2)),
         false,
         {},
         kAll | CollideManifold,
         4,
         {{V(0, 1, 0), 0, 0}, {V(2, 1, 0), 0, 0}, {V(0, 1, 2), 0, 0}, {V(2, 1, 2), 0, 0}}},
        {"falling box reaching it at the end",
         ShapeBox,
         Box(V(0, 2, 0), V(1, 3, 1)),
         true,
         V(0, -1, 0, 0),
         kAll,
         8,
         {{V(0, 1, 0), 1, 0}}},
        {"capsule upright, sunk",
         ShapeCapsule,
         Up(V(0, 1.5f, 0), 1, 2),
         false,
         {},
         kAll,
         2,
         {{V(0, 1, 0), 0, 0.5f}}},
        {"capsule lying on the plane: end centres' projections",
         ShapeOrientedCapsule,
         Turned(V(0, 1.5f, 0), quarter, 1, 2),
         false,
         {},
         kAll,
         2,
         {{V(0, 1, 0), 0, 0.5f}, {V(std::nan(""), 1, 0), 0, 0.5f}},
         1e-5f},
    };
    {
        // Turned a quarter about z, the box's x half extent stands upright: it falls 1 onto the plane,
        // as the axis-aligned box would in its own frame.
        const ShapeBuf box = ShapeBuf::Of(ShapeOrientedBoxData{V(0, 3, 0), quarter, {1, 0.5f, 1}});
        // After the turn the bottom starts at 3 - 1 = 2, so a fall of 4 reaches y = 1 after a
        // quarter of it, at time 0.25. The contact is a bottom corner, with x at ±0.5 from the y
        // half extent now lying along x, and z at ±1.
        const Vec4 fall = V(0, -4, 0, 0);
        // Capacity 1 into two records, so the second must stay poison.
        PoisonedContacts<2> o;
        ASSERT_EQ(
            ShapePairTable[ShapeOrientedBox][ShapePlane](box.data(), kPlane.data(), &fall, kAll, o.c, 1, 0),
            1);
        EXPECT_NEAR(o.c[0].time, 0.25f, 1e-6f);
        EXPECT_NEAR(o.c[0].point.y, 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(o.c[0].point.x), 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(o.c[0].point.z), 1.0f, 1e-5f);
        ExpectVecNear(o.c[0].normal, V(0, 1, 0, o.c[0].normal.w), 1e-6f, "normal");
        EXPECT_TRUE(o.Untouched(1));
    }
    for (const Case& k : cases)
    {
        // The lying capsule's far end has an x sign that depends on the turn, so its contact is
        // checked by magnitude outside RunCase.
        if (k.type == ShapeOrientedCapsule)
        {
            // The far end lies at x = +-2 depending on the turn; check it separately.
            PoisonedContacts<3> o;
            ASSERT_EQ(
                ShapePairTable[k.type][ShapePlane](k.shape.data(), kPlane.data(), nullptr, kAll, o.c, 2, 0),
                2);
            ExpectVecNear(o.c[0].point, V(0, 1, 0, o.c[0].point.w), 1e-5f, "near end");
            EXPECT_NEAR(std::fabs(o.c[1].point.x), 2.0f, 1e-5f);
            EXPECT_NEAR(o.c[1].point.y, 1.0f, 1e-5f);
            EXPECT_NEAR(o.c[0].depth, 0.5f, 1e-5f);
            EXPECT_NEAR(o.c[1].depth, 0.5f, 1e-5f);
            EXPECT_TRUE(o.Untouched(2));
            continue;
        }
        RunCase(k);
    }
}

TEST(qCollidePlane, CylindersAndConesStandWhereTheyAre)
{
    // A lowest height equal to the plane's distance gives no contact, so mere touching does not
    // count here. Sunk, the contact is the base centre itself, below the plane, with depth 1 - 0.5
    // = 0.5, and the cone at 0.75 gives 0.25. A motion of -5 that would carry the base from 2 to
    // -3 is not used.
    const Case cases[] = {
        {"cylinder whose lowest height equals d: no contact",
         ShapeCylinder,
         Up(V(0, 1, 0), 1, 2),
         false,
         {},
         kAll,
         1,
         {}},
        {"cylinder sunk: the base's centre",
         ShapeCylinder,
         Up(V(3, 0.5f, 4), 1, 2),
         false,
         {},
         kAll,
         1,
         {{V(3, 0.5f, 4), 0, 0.5f}}},
        {"cylinder ignores the motion",
         ShapeCylinder,
         Up(V(0, 2, 0), 1, 2),
         true,
         V(0, -5, 0, 0),
         kAll,
         1,
         {}},
        {"cone whose lowest height equals d: no contact",
         ShapeCone,
         Up(V(0, 1, 0), 1, 2),
         false,
         {},
         kAll,
         1,
         {}},
        {"cone sunk", ShapeCone, Up(V(0, 0.75f, 0), 1, 2), false, {}, kAll, 1, {{V(0, 0.75f, 0), 0, 0.25f}}},
        {"oriented cylinder upright",
         ShapeOrientedCylinder,
         Turned(V(0, 0.5f, 0), {0, 0, 0, 1}, 1, 2),
         false,
         {},
         kAll,
         1,
         {{V(0, 0.5f, 0), 0, 0.5f}},
         1e-6f},
    };
    for (const Case& k : cases)
        RunCase(k);

    // Upside down, an oriented cone's apex is its lowest point.
    Quaternion flipped;
    // π about x turns the cone upside down. The expected apex lies 2 below 2.5, at y = 0.5, with
    // depth 0.5.
    qmQuatFromAxisAngle(flipped, V(1, 0, 0, 0), 3.14159265f);
    PoisonedContacts<2> o;
    const ShapeBuf cone = Turned(V(0, 2.5f, 0), flipped, 1, 2);
    ASSERT_EQ(
        ShapePairTable[ShapeOrientedCone][ShapePlane](cone.data(), kPlane.data(), nullptr, kAll, o.c, 1, 0),
        1);
    ExpectVecNear(o.c[0].point, V(0, 0.5f, 0, o.c[0].point.w), 1e-5f, "apex");
    EXPECT_NEAR(o.c[0].depth, 0.5f, 1e-5f);
    EXPECT_TRUE(IsPoison(&o.c[0].status, sizeof o.c[0].status)) << "cone tests leave the status";
    EXPECT_TRUE(o.Untouched(1));
}

TEST(qCollidePlane, PlaneAgainstTriangleThroughTheTriangleTable)
{
    // The plane-against-triangle test is reached only through ShapeVsTriangleTable, since the pair
    // table's plane row is empty.
    PairTest test = ShapeVsTriangleTable[ShapePlane];
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(TriangleVsShapeTable[ShapePlane], ShapePairTable[ShapeTriangle][ShapePlane]);
    // The sphere and triangle tables' plane entries match the pair table's plane column, and there
    // is no plane-first sphere entry.
    EXPECT_EQ(SphereVsShapeTable[ShapePlane], ShapePairTable[ShapeSphere][ShapePlane]);
    EXPECT_EQ(ShapeVsSphereTable[ShapePlane], nullptr);
    // The plane rises onto a resting triangle: its lowest vertex is reached half way.
    const ShapeBuf tri = Tri(V(0, 3, 0), V(1, 4, 0), V(0, 4, 1), V(0, 0, 1));
    // The plane, as the first shape, rises by 4 from y = 1. The triangle's lowest vertex at y = 3
    // is reached after 2 of 4, at time 0.5, with a -y normal.
    const Vec4 up = V(0, 4, 0, 0);
    PoisonedContacts<2> o;
    // featureA is preset, so the check below shows that the test overwrites it with
    // TriangleFeatureNone.
    o.c[0].featureA = 3;
    ASSERT_EQ(test(kPlane.data(), tri.data(), &up, kAll, o.c, 2, 0), 1);
    EXPECT_EQ(o.c[0].time, 0.5f);
    ExpectVecBits(o.c[0].point, {0, 3, 0, o.c[0].point.w}, "point on the triangle");
    EXPECT_EQ(o.c[0].normal.y, -1.0f);
    EXPECT_EQ(o.c[0].featureB, 3);
    EXPECT_EQ(o.c[0].featureA, TriangleFeatureNone);
    EXPECT_TRUE(o.Untouched(1));
    // A plane is never a first shape in the pair table.
    for (int b = 0; b < ShapeSlotCount; ++b)
        EXPECT_EQ(ShapePairTable[ShapePlane][b], nullptr) << b;
}
} // namespace
