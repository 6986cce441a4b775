// Points against cylinders, cones and capsules through the pair table: the static tests by table, the
// swap wrappers, and the path stages of a moving point (spheres included), with poison-filled records.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollidePointRound.h"

#include <cmath>
#include <vector>

namespace
{
// Runs a point shape through the shape pair table against cylinders, cones, capsules and spheres,
// and compares each returned contact with hand-worked values. Every call writes into poison-filled
// contact records, and the test checks the returned count and that records past it stay untouched.
// The static table fixes point, time, normal and depth for touching and inverted cases. The
// oriented test checks that local results come back in world space and that shape-first entries
// turn the normal round. The path table checks that a moving point's crossings come back earliest
// first.
const ShapeBuf kTall = Up(V(0, 0, 0), 1, 4);
// The expected depths show kTall with radius 1 running from y 0 to 4, and kFlat with radius 2
// running from y 0 to 1: kTall's side at x 1 and its top at y 4 both give depth 0.
const ShapeBuf kFlat = Up(V(0, 0, 0), 2, 1);

struct StaticCase
{
    const char* what;
    int type;
    ShapeBuf shape;
    ShapeBuf point;
    uint32_t flags;
    int count;
    Vec4 normal;
    float depth;
    // False only for a case whose flags leave out CollideDepth; the loop then expects the depth to
    // keep its poison.
    bool depthWritten = true;
};

TEST(qCollidePointRound, StaticContactsByTable)
{
    // s normalises the (2, 3) direction expected in the beyond-rim-and-cap case.
    const float s = 1.0f / std::sqrt(13.0f);
    // Worked choices: in kFlat a point at y 0.25 is 0.25 from the bottom, 0.75 from the top and 2
    // from the side, so the bottom wins with depth 0.25. At y 0.5 top and bottom tie, and the
    // expected +y gives the tie to the top. At 0.002 from kTall's axis the normal is already +Z
    // rather than radial, with depth 1 - 0.002 = 0.998. The capsule rows imply an axis from y 0 to
    // 2 with radius 1: y 2.5 is 0.5 from the upper end centre, so depth 0.5.
    const StaticCase cases[] = {
        {"cylinder side", ShapeCylinder, kTall, Pt(1, 2, 0), kAll, 1, V(1, 0, 0), 0.0f},
        {"cylinder top", ShapeCylinder, kTall, Pt(0.5f, 4, 0), kAll, 1, V(0, 1, 0), 0.0f},
        {"cylinder bottom", ShapeCylinder, kTall, Pt(0.5f, 0, 0), kAll, 1, V(0, -1, 0), 0.0f},
        {"tall cylinder, on the axis", ShapeCylinder, kTall, Pt(0, 2, 0), kAll, 1, V(0, 0, 1), 1.0f},
        {"near the axis", ShapeCylinder, kTall, Pt(0.002f, 2, 0), kAll, 1, V(0, 0, 1), 0.998f},
        {"flat cylinder, nearer the bottom", ShapeCylinder, kFlat, Pt(0, 0.25f, 0), kAll, 1, V(0, -1, 0),
         0.25f},
        {"flat cylinder, exactly halfway", ShapeCylinder, kFlat, Pt(0, 0.5f, 0), kAll, 1, V(0, 1, 0), 0.5f},
        {"outside, no motion", ShapeCylinder, kTall, Pt(1.5f, 2, 0), kAll, 0, {}, 0},
        {"unnormalised radial", ShapeCylinder, kTall, Pt(0.5f, 2, 0), kAll | CollideUnnormalised, 1,
         V(0.5f, 0, 0), 0.5f},
        {"inverted: inside is no contact",
         ShapeCylinder,
         kTall,
         Pt(0, 2, 0),
         kAll | CollideInverted,
         0,
         {},
         0},
        {"inverted: beside, back towards the axis", ShapeCylinder, kTall, Pt(3, 2, 0), kAll | CollideInverted,
         1, V(-1, 0, 0), 2.0f},
        {"inverted: above within the radius", ShapeCylinder, kTall, Pt(0.5f, 5, 0), kAll | CollideInverted, 1,
         V(0, -1, 0), 1.0f},
        {"inverted: beyond rim and cap", ShapeCylinder, kTall, Pt(2, 5, 0), kAll | CollideInverted, 1,
         V(2 * s, 3 * s, 0), std::sqrt(2.0f)},
        {"cone as its cylinder: outside the cone", ShapeCone, kTall, Pt(0.5f, 3.5f, 0), kAll, 1, V(1, 0, 0),
         0.5f},
        {"capsule at exactly r", ShapeCapsule, kCapsule, Pt(1, 1, 0), kAll, 1, V(1, 0, 0), 0.0f},
        {"capsule on its axis", ShapeCapsule, kCapsule, Pt(0, 1, 0), kAll, 1, V(0, 0, 1), 1.0f},
        {"capsule upper end", ShapeCapsule, kCapsule, Pt(0, 2.5f, 0), kAll, 1, V(0, 1, 0), 0.5f},
        {"capsule lower end", ShapeCapsule, kCapsule, Pt(0, -0.25f, 0), kAll, 1, V(0, -1, 0), 0.75f},
        {"capsule end, unnormalised without depth", ShapeCapsule, kCapsule, Pt(0.25f, 2.5f, 0),
         CollideTime | CollidePoint | CollideNormal | CollideUnnormalised, 1, V(0.25f, 0.5f, 0), 0, false},
        {"capsule outside the end sphere", ShapeCapsule, kCapsule, Pt(0.8f, 2.8f, 0), kAll, 0, {}, 0},
        {"inverted capsule: inside", ShapeCapsule, kCapsule, Pt(0, 1, 0), kAll | CollideInverted, 0, {}, 0},
        {"inverted capsule: beyond the end, towards its centre", ShapeCapsule, kCapsule, Pt(0, 4, 0),
         kAll | CollideInverted, 1, V(0, -1, 0), 1.0f},
        {"inverted capsule: beside", ShapeCapsule, kCapsule, Pt(3, 1, 0), kAll | CollideInverted, 1,
         V(-1, 0, 0), 2.0f},
    };
    for (const StaticCase& k : cases)
    {
        SCOPED_TRACE(k.what);
        PoisonedContacts<2> o;
        // No motion and capacity 2, so any single contact lands in record 0 and record 1 acts as a
        // guard against overrun.
        const int n =
            ShapePairTable[ShapePoint][k.type](k.point.data(), k.shape.data(), nullptr, k.flags, o.c, 2, 0);
        ASSERT_EQ(n, k.count);
        EXPECT_TRUE(o.Untouched(1));
        if (n == 0)
        {
            EXPECT_TRUE(o.Untouched(0));
            continue;
        }
        const ContactRecord& c = o.c[0];
        // A static contact reports the point's own position, bit for bit, and time 0.
        ExpectVecBits(c.point, reinterpret_cast<const ShapePointData*>(k.point.data())->position, "point");
        EXPECT_EQ(c.time, 0.0f);
        // The normal is compared with a tolerance, because the radial and end-sphere normals come
        // from a normalisation.
        ExpectVecNear(c.normal, k.normal, 1e-6f, "normal");
        if (k.depthWritten)
        {
            EXPECT_NEAR(c.depth, k.depth, 1e-6f);
        }
        else
        {
            EXPECT_TRUE(IsPoison(&c.depth, sizeof c.depth));
        }
    }
}

TEST(qCollidePointRound, OrientedShapesAndSwapWrappers)
{
    // A quarter turn about z lays the axis along -X or +X; the point sits half way along it.
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 0, 1, 0), 1.5707963f);
    // side is plus or minus 1, taken from the quaternion's components, so the points below lie on
    // the turned axis whichever sign the turn gives it.
    const float side = 2.0f * (q.x * q.y + q.w * q.z) > 0.0f ? 1.0f : -1.0f;
    // Radius 1 and length 4 along the turned axis, so mid sits 2 along the axis and rim sits on
    // the surface 1 above it.
    const ShapeBuf lying = ShapeBuf::Of(ShapeOrientedCylinderData{V(0, 0, 0), q, 1, 4});
    const ShapeBuf mid = Pt(2 * side, 0, 0);
    const ShapeBuf rim = Pt(2 * side, 1, 0);
    for (int type : {ShapeOrientedCylinder, ShapeOrientedCone, ShapeOrientedCapsule})
    {
        SCOPED_TRACE(type);
        PoisonedContacts<2> o;
        // mid lies on the axis, 1 inside the surface, hence the expected depth of 1.
        ASSERT_EQ(ShapePairTable[ShapePoint][type](mid.data(), lying.data(), nullptr, kAll, o.c, 2, 0), 1);
        ExpectVecNear(o.c[0].point, V(2 * side, 0, 0), 1e-6f, "point");
        // On the axis: +Z for the cylinder-like shapes; the capsule has no near-axis slack, so its radial
        // direction comes from the rounding of the turn.
        if (type != ShapeOrientedCapsule)
            ExpectVecNear(o.c[0].normal, V(0, 0, 1), 1e-6f, "normal");
        EXPECT_NEAR(o.c[0].depth, 1.0f, 1e-6f);
        // The rim point is on the surface: depth 0 and a world +y normal, both in world space even
        // though the shape's frame is turned.
        ASSERT_EQ(ShapePairTable[ShapePoint][type](rim.data(), lying.data(), nullptr, kAll, o.c, 2, 0), 1);
        ExpectVecNear(o.c[0].normal, V(0, 1, 0), 1e-5f, "rim normal");
        EXPECT_NEAR(o.c[0].depth, 0.0f, 1e-5f);
        // Shape first: the same contact with the normal turned round.
        ASSERT_EQ(ShapePairTable[type][ShapePoint](lying.data(), rim.data(), nullptr, kAll, o.c, 2, 0), 1);
        ExpectVecNear(o.c[0].normal, V(0, -1, 0), 1e-5f, "swapped normal");
        EXPECT_TRUE(o.Untouched(1));

        // Moving down through the lying shape: two crossings in world space, earliest first.
        const ShapeBuf above = Pt(2 * side, 3, 0);
        const Vec4 down = V(0, -6, 0, 0);
        PoisonedContacts<3> p;
        // Starting 3 above the axis and moving 6 down, the point enters at y 1 at time (3 - 1) / 6
        // = 1/3 and leaves at y -1 at time 4/6 = 2/3.
        ASSERT_EQ(ShapePairTable[ShapePoint][type](above.data(), lying.data(), &down, kAll, p.c, 3, 0), 2);
        ExpectVecNear(p.c[0].point, V(2 * side, 1, 0, p.c[0].point.w), 1e-5f, "entry");
        ExpectVecNear(p.c[1].point, V(2 * side, -1, 0, p.c[1].point.w), 1e-5f, "exit");
        EXPECT_NEAR(p.c[0].time, 1.0f / 3.0f, 1e-6f);
        EXPECT_NEAR(p.c[1].time, 2.0f / 3.0f, 1e-6f);
        // Both normals are +y: the exit at the lower surface reports that surface's outward -y
        // turned round, so both face the side the point came from.
        EXPECT_NEAR(p.c[0].normal.y, 1.0f, 1e-5f);
        EXPECT_NEAR(p.c[1].normal.y, 1.0f, 1e-5f);
        EXPECT_TRUE(p.Untouched(2));
    }
    // The unturned shapes through their swap wrappers: (1, 1, 0) on kTall's side gives the outward
    // +x negated, exactly, with depth 0.
    for (int type : {ShapeCylinder, ShapeCone, ShapeCapsule})
    {
        SCOPED_TRACE(type);
        PoisonedContacts<2> o;
        ASSERT_EQ(
            ShapePairTable[type][ShapePoint](kTall.data(), Pt(1, 1, 0).data(), nullptr, kAll, o.c, 2, 0), 1);
        ExpectVecBits(o.c[0].normal, V(-1, 0, 0), "swapped normal");
        EXPECT_EQ(o.c[0].depth, 0.0f);
    }
}

struct PathCase
{
    const char* what;
    int type;
    ShapeBuf shape;
    Vec4 start, motion;
    int capacity;
    // normals and times follow the same order; every vector here holds one entry per expected
    // contact.
    std::vector<Vec4> points; // earliest first
    std::vector<Vec4> normals;
    std::vector<float> times;
};

TEST(qCollidePointRound, PathStagesGiveCrossingsEarliestFirst)
{
    // half is the half chord of the unit end sphere at y -0.5: sqrt(1 - 0.25).
    const float half = std::sqrt(0.75f);
    // Exit normals are the outward surface normals turned round, as in the capsule's lower end:
    // the exit at (half, -0.5) has outward normal (half, -0.5), reported as (-half, 0.5). The
    // times follow from the start at x -3 and motion 6, for example (3 - half) / 6 for the entry.
    // With capacity 1 only the earlier crossing is kept.
    const PathCase cases[] = {
        {"through a sphere",
         ShapeSphere,
         Sph(V(0, 0, 0), 1),
         V(-3, 0, 0),
         V(6, 0, 0, 0),
         2,
         {V(-1, 0, 0), V(1, 0, 0)},
         {V(-1, 0, 0), V(-1, 0, 0)},
         {1.0f / 3.0f, 2.0f / 3.0f}},
        {"through a sphere, capacity 1",
         ShapeSphere,
         Sph(V(0, 0, 0), 1),
         V(-3, 0, 0),
         V(6, 0, 0, 0),
         1,
         {V(-1, 0, 0)},
         {V(-1, 0, 0)},
         {1.0f / 3.0f}},
        {"across a cylinder's side",
         ShapeCylinder,
         kTall,
         V(-3, 2, 0),
         V(6, 0, 0, 0),
         2,
         {V(-1, 2, 0), V(1, 2, 0)},
         {V(-1, 0, 0), V(-1, 0, 0)},
         {1.0f / 3.0f, 2.0f / 3.0f}},
        {"down through a cylinder's caps",
         ShapeCylinder,
         kTall,
         V(0.5f, 6, 0),
         V(0, -8, 0, 0),
         2,
         {V(0.5f, 4, 0), V(0.5f, 0, 0)},
         {V(0, 1, 0), V(0, 1, 0)},
         {0.25f, 0.75f}},
        {"down through a cone's caps",
         ShapeCone,
         kTall,
         V(0.5f, 6, 0),
         V(0, -8, 0, 0),
         2,
         {V(0.5f, 4, 0), V(0.5f, 0, 0)},
         {V(0, 1, 0), V(0, 1, 0)},
         {0.25f, 0.75f}},
        {"across a capsule's lower end",
         ShapeCapsule,
         kCapsule,
         V(-3, -0.5f, 0),
         V(6, 0, 0, 0),
         2,
         {V(-half, -0.5f, 0), V(half, -0.5f, 0)},
         {V(-half, -0.5f, 0), V(-half, 0.5f, 0)},
         {(3 - half) / 6, (3 + half) / 6}},
        {"across a capsule's side",
         ShapeCapsule,
         kCapsule,
         V(-3, 1, 0),
         V(6, 0, 0, 0),
         2,
         {V(-1, 1, 0), V(1, 1, 0)},
         {V(-1, 0, 0), V(-1, 0, 0)},
         {1.0f / 3.0f, 2.0f / 3.0f}},
        {"missing", ShapeCylinder, kTall, V(-3, 5, 0), V(6, 0, 0, 0), 2, {}, {}, {}},
    };
    for (const PathCase& k : cases)
    {
        SCOPED_TRACE(k.what);
        PoisonedContacts<3> o;
        // The point shape is rebuilt from the start position, and the motion is passed separately
        // as the path.
        const ShapeBuf p = Pt(k.start.x, k.start.y, k.start.z);
        const int n =
            ShapePairTable[ShapePoint][k.type](p.data(), k.shape.data(), &k.motion, kAll, o.c, k.capacity, 0);
        ASSERT_EQ(n, static_cast<int>(k.points.size()));
        for (int i = 0; i < n; ++i)
        {
            ExpectVecNear(o.c[i].point, k.points[i], 1e-5f, "point");
            EXPECT_NEAR(o.c[i].normal.x, k.normals[i].x, 1e-5f) << i;
            EXPECT_NEAR(o.c[i].normal.y, k.normals[i].y, 1e-5f) << i;
            EXPECT_NEAR(o.c[i].normal.z, k.normals[i].z, 1e-5f) << i;
            EXPECT_NEAR(o.c[i].time, k.times[i], 1e-6f) << i;
            // Path crossings are surface contacts, so each written record expects depth 0 and
            // status 0.
            EXPECT_EQ(o.c[i].depth, 0.0f);
            EXPECT_EQ(o.c[i].status, 0u);
        }
        // Records from the count up to the third stay untouched, including the one a capacity of 1
        // left unused.
        for (int i = n; i < 3; ++i)
            EXPECT_TRUE(o.Untouched(i)) << i;
    }
}
} // namespace
