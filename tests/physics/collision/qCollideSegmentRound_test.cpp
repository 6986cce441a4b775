// Segments against spheres, capsules, cylinders and cones through the pair table: static, manifold and
// side-only cases by table, the swept sphere stage and the swap wrappers, with poison-filled records.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideSegmentRound.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Runs segments against spheres, capsules, cylinders and cones through the shape pair table and
// checks each contact against worked values in poison-filled records. RunCases handles
// table-driven resting cases: it calls the table entry with capacity 3 into four records and
// checks point, normal, depth and time up to the returned count. It then checks that later records
// stay untouched, with allowances for record 0's status and for capsule scratch records. Separate
// tests cover the swept sphere's ordering, a randomised check of the capsule test against the
// segment-segment closest points, the merging of two cylinder contacts into one, and turned
// cylinders in world space.
struct RestingContact
{
    Vec4 point, normal;
    float depth;
};

struct RoundPairCase
{
    const char* what;
    int typeA, typeB;
    ShapeBuf a, b;
    uint32_t flags;
    std::vector<RestingContact> contacts;
    // When set, records from the count up to the capacity of 3 may hold leftovers, so only the
    // record past the capacity is checked.
    bool scratch = false; // the capsule crossings may leave rejected records within the capacity
};

const ShapeBuf kUnitSphere = Sph(V(0, 0, 0), 1);
const ShapeBuf kCylinder = Up(V(0, 0, 0), 1, 4);

// Every case is static: the motion is null, so time must be 0 in each written record.
void RunCases(const RoundPairCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const RoundPairCase& k = cases[i];
        SCOPED_TRACE(k.what);
        PairTest test = ShapePairTable[k.typeA][k.typeB];
        // A null table entry would mean the pair has no test, so the case stops there rather than
        // calling through it.
        ASSERT_NE(test, nullptr);
        PoisonedContacts<4> o;
        // Capacity 3 into four records: record 3 must always stay untouched.
        const int n = test(k.a.data(), k.b.data(), nullptr, k.flags, o.c, 3, 0);
        ASSERT_EQ(n, static_cast<int>(k.contacts.size()));
        for (int j = 0; j < n; ++j)
        {
            ExpectVecNear(o.c[j].point, k.contacts[j].point, 1e-5f, "point");
            EXPECT_NEAR(o.c[j].normal.x, k.contacts[j].normal.x, 1e-5f) << j;
            EXPECT_NEAR(o.c[j].normal.y, k.contacts[j].normal.y, 1e-5f) << j;
            EXPECT_NEAR(o.c[j].normal.z, k.contacts[j].normal.z, 1e-5f) << j;
            EXPECT_NEAR(o.c[j].depth, k.contacts[j].depth, 1e-5f) << j;
            EXPECT_EQ(o.c[j].time, 0.0f) << j;
        }
        // Record 0 may have had its status cleared, contact or not.
        for (int j = n > 0 ? n : 1; j < 4; ++j)
            if (!k.scratch || j >= 3)
            {
                EXPECT_TRUE(o.Untouched(j)) << j;
            }
    }
}

TEST(qCollideSegmentRound, SphereStaticAndManifold)
{
    const float r2 = std::sqrt(0.5f);
    // Worked values: at y 0.6 the line meets the unit sphere at x plus or minus 0.8, and the depth
    // 0.4 is the radius less the line's distance 0.6 from the centre. For the segment wholly
    // inside, the point and normal come from the midpoint (0.1, 0.1), while the depth 0.9 is the
    // radius less the segment's closest distance 0.1. A line through the centre has no radial
    // direction and expects the -Z normal, and +Z when the sphere comes first.
    const RoundPairCase cases[] = {
        {"line through the centre",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-2, 0, 0), V(2, 0, 0)),
         kUnitSphere,
         kAll,
         {{V(0, 0, 0), V(0, 0, -1), 1.0f}}},
        {"ending exactly on the surface",
         ShapeSegment,
         ShapeSphere,
         Seg(V(3, 0, 0), V(1, 0, 0)),
         kUnitSphere,
         kAll,
         {{V(1, 0, 0), V(1, 0, 0), 0.0f}}},
        {"passing at exactly r",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-2, 1, 0), V(2, 1, 0)),
         kUnitSphere,
         kAll,
         {{V(0, 1, 0), V(0, 1, 0), 0.0f}}},
        {"missing at rest",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-2, 1.5f, 0), V(2, 1.5f, 0)),
         kUnitSphere,
         kAll,
         {}},
        {"manifold: in and out, the farther first",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-2, 0.6f, 0), V(2, 0.6f, 0)),
         kUnitSphere,
         kAll | CollideManifold,
         {{V(0.8f, 0.6f, 0), V(0.8f, 0.6f, 0), 0.4f}, {V(-0.8f, 0.6f, 0), V(-0.8f, 0.6f, 0), 0.4f}}},
        {"manifold: tangent",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-2, 1, 0), V(2, 1, 0)),
         kUnitSphere,
         kAll | CollideManifold,
         {{V(0, 1, 0), V(0, 1, 0), 0.0f}}},
        {"manifold: wholly inside, the midpoint",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-0.2f, 0.1f, 0), V(0.4f, 0.1f, 0)),
         kUnitSphere,
         kAll | CollideManifold,
         {{V(0.1f, 0.1f, 0), V(r2, r2, 0), 0.9f}}},
        {"manifold: ending inside, one crossing",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-2, 0, 0), V(0, 0, 0)),
         kUnitSphere,
         kAll | CollideManifold,
         {{V(-1, 0, 0), V(-1, 0, 0), 1.0f}}},
        {"sphere first",
         ShapeSphere,
         ShapeSegment,
         kUnitSphere,
         Seg(V(-2, 0, 0), V(2, 0, 0)),
         kAll,
         {{V(0, 0, 0), V(0, 0, 1), 1.0f}}},
        {"a tiny sphere is a point",
         ShapeSegment,
         ShapeSphere,
         Seg(V(-2, 0, 0), V(2, 0, 0)),
         Sph(V(0.5f, 0, 0), 1e-6f),
         kAll,
         {{V(0.5f, 0, 0), V(0, -1, 0), 0.0f}}},
    };
    RunCases(cases, std::size(cases));
}

TEST(qCollideSegmentRound, SweptSphereReportsTheEarliestFirst)
{
    // A short segment falling onto the sphere: its side reaches the top before either end does.
    const ShapeBuf seg = Seg(V(-0.5f, 3, 0), V(0.5f, 3, 0));
    const Vec4 fall = V(0, -4, 0, 0);
    // Each end at x plus or minus 0.5 touches the unit sphere at height sqrt(1 - 0.25), reached
    // after a drop of 3 - sqrt(0.75) out of 4.
    const float endTime = (3.0f - std::sqrt(0.75f)) / 4.0f;
    PoisonedContacts<4> o;
    // Three contacts: the middle of the side reaches y 1 after a drop of 2, at time 0.5, before
    // either end does, so it comes first.
    ASSERT_EQ(qCollideSegmentSphere(seg.data(), kUnitSphere.data(), &fall, kAll, o.c, 3, 0), 3);
    EXPECT_NEAR(o.c[0].time, 0.5f, 1e-6f);
    ExpectVecNear(o.c[0].point, V(0, 1, 0), 1e-5f, "side point on the surface");
    ExpectVecNear(o.c[0].normal, V(0, 1, 0, o.c[0].normal.w), 1e-5f, "side normal");
    EXPECT_EQ(o.c[0].depth, 0.0f);
    EXPECT_NEAR(o.c[1].time, endTime, 1e-6f);
    EXPECT_NEAR(o.c[2].time, endTime, 1e-6f);
    EXPECT_NEAR(std::fabs(o.c[1].point.x), 0.5f, 1e-6f);
    EXPECT_NEAR(o.c[1].normal.y, std::sqrt(0.75f), 1e-5f);
    EXPECT_TRUE(o.Untouched(3));

    PoisonedContacts<2> one;
    // With capacity 1 only the earliest contact, the side one, is kept.
    ASSERT_EQ(qCollideSegmentSphere(seg.data(), kUnitSphere.data(), &fall, kAll, one.c, 1, 0), 1);
    EXPECT_NEAR(one.c[0].time, 0.5f, 1e-6f);
    EXPECT_TRUE(one.Untouched(1));

    // Moving away finds nothing; an end leading the way is the only contact.
    const Vec4 rise = V(0, 4, 0, 0);
    EXPECT_EQ(qCollideSegmentSphere(seg.data(), kUnitSphere.data(), &rise, kAll, o.c, 3, 0), 0);
    const ShapeBuf upright = Seg(V(0, 3, 0), V(0, 5, 0));
    // The upright segment's lower end meets the top at time 0.5. The upper end starts at y 5 and
    // reaches y 1 at time exactly 1, and is still counted.
    ASSERT_EQ(qCollideSegmentSphere(upright.data(), kUnitSphere.data(), &fall, kAll, o.c, 3, 0), 2);
    EXPECT_NEAR(o.c[0].time, 0.5f, 1e-6f);
    ExpectVecNear(o.c[0].point, V(0, 1, 0), 1e-5f, "end point");
    EXPECT_NEAR(o.c[1].time, 1.0f, 1e-6f); // the upper end arrives exactly at the end of the motion

    // The sphere first: points moved by the time along the motion, normals turned round.
    const Vec4 lift = V(0, 4, 0, 0);
    // Lifting the sphere 4 meets the segment at time 0.5; the reported point (0, 1, 0) + 0.5 * (0,
    // 4, 0) = (0, 3, 0) lies on the segment.
    ASSERT_EQ(
        ShapePairTable[ShapeSphere][ShapeSegment](kUnitSphere.data(), seg.data(), &lift, kAll, o.c, 1, 0), 1);
    EXPECT_NEAR(o.c[0].time, 0.5f, 1e-6f);
    ExpectVecNear(o.c[0].point, V(0, 3, 0), 1e-5f, "on the segment");
    EXPECT_NEAR(o.c[0].normal.y, -1.0f, 1e-5f);
}

TEST(qCollideSegmentRound, Capsules)
{
    Quaternion flat;
    qmQuatFromAxisAngle(flat, V(0, 0, 1, 0), 1.5707963f);
    const float side = 2.0f * (flat.x * flat.y + flat.w * flat.z) > 0.0f ? 1.0f : -1.0f;
    // kCapsule-like dimensions, radius 1 and length 2, lying along the turned axis; upright keeps
    // the identity turn.
    const ShapeBuf lying = ShapeBuf::Of(ShapeOrientedCylinderData{V(0, 0, 0), flat, 1, 2});
    const ShapeBuf upright = ShapeBuf::Of(ShapeOrientedCylinderData{V(0, 0, 0), {0, 0, 0, 1}, 1, 2});
    // h is the half chord of a unit end sphere at height 0.5: sqrt(1 - 0.25).
    const float h = std::sqrt(0.75f);
    // Where the segment crosses the axis, the expected normal is the cross product of the
    // segment's direction and the axis direction: x cross y gives +z and z cross y gives -x. Along
    // the axis that product is zero and +Z is expected. Beside the axis at z 0.5, the point (0, 1,
    // 0.25) lies halfway between the closest points. The depth is 1 - 0.5, and the unnormalised
    // normal is the raw 0.5 offset.
    const RoundPairCase cases[] = {
        {"crossing the axis: across both",
         ShapeSegment,
         ShapeCapsule,
         Seg(V(-2, 1, 0), V(2, 1, 0)),
         kCapsule,
         kAll,
         {{V(0, 1, 0), V(0, 0, 1), 1.0f}}},
        {"crossing the axis along z: across both",
         ShapeSegment,
         ShapeCapsule,
         Seg(V(0, 1, -2), V(0, 1, 2)),
         kCapsule,
         kAll,
         {{V(0, 1, 0), V(-1, 0, 0), 1.0f}}},
        {"along the axis: +Z",
         ShapeSegment,
         ShapeCapsule,
         Seg(V(0, 0.5f, 0), V(0, 1.5f, 0)),
         kCapsule,
         kAll,
         {{V(0, 1, 0), V(0, 0, 1), 1.0f}}},
        {"beside",
         ShapeSegment,
         ShapeCapsule,
         Seg(V(-2, 1, 0.5f), V(2, 1, 0.5f)),
         kCapsule,
         kAll,
         {{V(0, 1, 0.25f), V(0, 0, 1), 0.5f}}},
        {"upright capsule ignores CollideManifold",
         ShapeSegment,
         ShapeCapsule,
         Seg(V(-2, 1, 0.5f), V(2, 1, 0.5f)),
         kCapsule,
         kAll | CollideManifold,
         {{V(0, 1, 0.25f), V(0, 0, 1), 0.5f}}},
        {"above the end sphere",
         ShapeSegment,
         ShapeCapsule,
         Seg(V(-2, 3.5f, 0), V(2, 3.5f, 0)),
         kCapsule,
         kAll,
         {}},
        {"unnormalised",
         ShapeSegment,
         ShapeCapsule,
         Seg(V(-2, 1, 0.5f), V(2, 1, 0.5f)),
         kCapsule,
         kAll | CollideUnnormalised,
         {{V(0, 1, 0.25f), V(0, 0, 0.5f), 0.5f}}},
        {"capsule first",
         ShapeCapsule,
         ShapeSegment,
         kCapsule,
         Seg(V(-2, 1, 0.5f), V(2, 1, 0.5f)),
         kAll,
         {{V(0, 1, 0.25f), V(0, 0, -1), 0.5f}}},
        {"oriented, manifold: the outer halves of the end spheres",
         ShapeSegment,
         ShapeOrientedCapsule,
         Seg(V(0, -3, 0), V(0, 5, 0)),
         upright,
         kAll | CollideManifold,
         {{V(0, -1, 0), V(0, -1, 0), 1.0f}, {V(0, 3, 0), V(0, 1, 0), 1.0f}},
         true},
        {"oriented, lying, manifold: ends and side",
         ShapeSegment,
         ShapeOrientedCapsule,
         Seg(V(-4, 0.5f, 0), V(4, 0.5f, 0)),
         lying,
         kAll | CollideManifold,
         {{V(-side * h, 0.5f, 0), V(-side * h, 0.5f, 0), 0.5f},
          {V(side * (2 + h), 0.5f, 0), V(side * h, 0.5f, 0), 0.5f}},
         true},
        {"oriented, lying: the closest points",
         ShapeSegment,
         ShapeOrientedCapsule,
         Seg(V(side, 3, 0.5f), V(side, -3, 0.5f)),
         lying,
         kAll,
         {{V(side, 0, 0.25f), V(0, 0, 1), 0.5f}}},
    };
    RunCases(cases, std::size(cases));
}

TEST(qCollideSegmentRound, CapsuleEarlyOutNeverChangesAResult)
{
    // Segments scattered around and near the reach of a capsule: every answer is that of the closest
    // points of the segment and the axis, bit for bit.
    std::mt19937 rng(77);
    // A fixed seed keeps the 20000 segments the same on every run.
    std::uniform_real_distribution<float> u(-2.5f, 2.5f);
    const ShapeCylinderData capsule = {V(0.25f, -0.5f, 0.125f), 0.75f, 1.5f};
    // The axis runs from the base up by the height 1.5, matching the capsule's stored fields.
    const ShapeSegmentData axis = {capsule.base, V(0.25f, 1.0f, 0.125f)};
    int hits = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const ShapeSegmentData seg = {V(u(rng), u(rng), u(rng)), V(u(rng), u(rng), u(rng))};
        Vec4 pA = {}, pB = {};
        // The capsule test must agree with this reference: a negative return expects no contact,
        // and any other return d expects depth radius - d, bit for bit.
        const float d = qmSegmentSegmentClosestPoints(pA, pB, seg, axis, capsule.radius);
        PoisonedContacts<1> o;
        const int n = qCollideSegmentCapsule(&seg, &capsule, nullptr, kAll, o.c, 1, 0);
        ASSERT_EQ(n, d < 0.0f ? 0 : 1) << i;
        if (n)
        {
            ++hits;
            EXPECT_BITS(o.c[0].depth, capsule.radius - d) << i;
        }
    }
    // Guards against a sample that almost never reaches the capsule and so checks little.
    EXPECT_GT(hits, 1000);
}

TEST(qCollideSegmentRound, CylindersAndCones)
{
    // Worked values: at y 2 the horizontal segment crosses the side at x plus or minus 1, with the
    // farther crossing first, as with the sphere. The top-to-side segment from (0, 5) to (2, 1)
    // reaches y 4 at x 0.5 and x 1 at y 3. CollideSideOnly drops cap contacts, so the vertical
    // segment then finds nothing. The missing segment at z 1.5 lies beyond radius 1.
    const RoundPairCase cases[] = {
        {"horizontal, manifold: both side crossings",
         ShapeSegment,
         ShapeCylinder,
         Seg(V(-3, 2, 0), V(3, 2, 0)),
         kCylinder,
         kAll | CollideManifold,
         {{V(1, 2, 0), V(1, 0, 0), 1.0f}, {V(-1, 2, 0), V(-1, 0, 0), 1.0f}}},
        {"vertical, manifold: the two caps",
         ShapeSegment,
         ShapeCylinder,
         Seg(V(0.5f, 6, 0), V(0.5f, -2, 0)),
         kCylinder,
         kAll | CollideManifold,
         {{V(0.5f, 4, 0), V(0, 1, 0), 6.0f}, {V(0.5f, 0, 0), V(0, -1, 0), 6.0f}}},
        {"vertical, manifold and side only: nothing",
         ShapeSegment,
         ShapeCylinder,
         Seg(V(0.5f, 6, 0), V(0.5f, -2, 0)),
         kCylinder,
         kAll | CollideManifold | CollideSideOnly,
         {}},
        {"vertical, capacity of the caps reached",
         ShapeSegment,
         ShapeCone,
         Seg(V(0.5f, 6, 0), V(0.5f, -2, 0)),
         kCylinder,
         kAll | CollideManifold,
         {{V(0.5f, 4, 0), V(0, 1, 0), 6.0f}, {V(0.5f, 0, 0), V(0, -1, 0), 6.0f}}},
        {"through the top and out of the side, manifold: cap first",
         ShapeSegment,
         ShapeCylinder,
         Seg(V(0, 5, 0), V(2, 1, 0)),
         kCylinder,
         kAll | CollideManifold,
         {{V(0.5f, 4, 0), V(0, 1, 0), 3.0f}, {V(1, 3, 0), V(1, 0, 0), 1.0f}}},
        {"cylinder first: normals turned",
         ShapeCylinder,
         ShapeSegment,
         kCylinder,
         Seg(V(-3, 2, 0), V(3, 2, 0)),
         kAll | CollideManifold,
         {{V(1, 2, 0), V(-1, 0, 0), 1.0f}, {V(-1, 2, 0), V(1, 0, 0), 1.0f}}},
        {"cone first, as its cylinder",
         ShapeCone,
         ShapeSegment,
         kCylinder,
         Seg(V(-3, 2, 0), V(3, 2, 0)),
         kAll | CollideManifold,
         {{V(1, 2, 0), V(-1, 0, 0), 1.0f}, {V(-1, 2, 0), V(1, 0, 0), 1.0f}}},
        {"missing", ShapeSegment, ShapeCylinder, Seg(V(-3, 2, 1.5f), V(3, 2, 1.5f)), kCylinder, kAll, {}},
        // The caps' chord has no length across the disc, so the merge finds nothing and both stay.
        {"vertical without manifold: both caps",
         ShapeSegment,
         ShapeCylinder,
         Seg(V(0.5f, 6, 0), V(0.5f, -2, 0)),
         kCylinder,
         kAll,
         {{V(0.5f, 4, 0), V(0, 1, 0), 6.0f}, {V(0.5f, 0, 0), V(0, -1, 0), 6.0f}}},
    };
    RunCases(cases, std::size(cases));
}

TEST(qCollideSegmentRound, CylinderMergesTwoContactsIntoOne)
{
    struct MergeCase
    {
        const char* what;
        int type;
        ShapeBuf segment;
    };
    const MergeCase cases[] = {
        {"horizontal through", ShapeSegment, Seg(V(-3, 2, 0), V(3, 2, 0))},
        {"top and side", ShapeSegment, Seg(V(0, 5, 0), V(2, 1, 0))},
    };
    for (const MergeCase& k : cases)
    {
        SCOPED_TRACE(k.what);
        for (int type : {ShapeCylinder, ShapeCone})
        {
            PoisonedContacts<3> o;
            // Without CollideManifold and with room for two, a single merged contact is expected.
            ASSERT_EQ(ShapePairTable[ShapeSegment][type](k.segment.data(), kCylinder.data(), nullptr, kAll,
                                                         o.c, 2, 0),
                      1);
            // The merged contact is compared with a side normal, exact 0 in y, and with a point
            // inside the cylinder's radius and height.
            EXPECT_EQ(o.c[0].normal.y, 0.0f);
            const float radial = o.c[0].point.x * o.c[0].point.x + o.c[0].point.z * o.c[0].point.z;
            EXPECT_LE(radial, 1.0f + 1e-5f);
            EXPECT_GE(o.c[0].point.y, 0.0f);
            EXPECT_LE(o.c[0].point.y, 4.0f);
            EXPECT_TRUE(o.Untouched(2));
        }
    }
    // A cone is its cylinder: a segment past the apex, outside the cone, still touches.
    PoisonedContacts<2> o;
    // At y 3.9 a cone narrowing to its top would barely reach the axis, yet the segment is
    // expected to touch because the cone is tested as its cylinder.
    EXPECT_EQ(ShapePairTable[ShapeSegment][ShapeCone](Seg(V(-2, 3.9f, 0), V(2, 3.9f, 0)).data(),
                                                      kCylinder.data(), nullptr, kAll, o.c, 2, 0),
              1);
}

TEST(qCollideSegmentRound, OrientedCylinderInTheWorld)
{
    Quaternion flat;
    qmQuatFromAxisAngle(flat, V(0, 0, 1, 0), 1.5707963f);
    const float side = 2.0f * (flat.x * flat.y + flat.w * flat.z) > 0.0f ? 1.0f : -1.0f;
    // Radius 1 and length 4 along the turned axis; side puts the vertical segment at the middle of
    // that length.
    const ShapeBuf lying = ShapeBuf::Of(ShapeOrientedCylinderData{V(0, 0, 0), flat, 1, 4});
    const ShapeBuf seg = Seg(V(2 * side, 3, 0), V(2 * side, -3, 0));
    for (int type : {ShapeOrientedCylinder, ShapeOrientedCone})
    {
        SCOPED_TRACE(type);
        PoisonedContacts<3> o;
        // With CollideManifold the segment crosses the lying surface at y 1 and y -1. Each
        // normal's y equals the point's y, so each points outward from the surface it crosses.
        ASSERT_EQ(ShapePairTable[ShapeSegment][type](seg.data(), lying.data(), nullptr,
                                                     kAll | CollideManifold, o.c, 3, 0),
                  2);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_NEAR(o.c[i].point.x, 2 * side, 1e-5f);
            EXPECT_NEAR(std::fabs(o.c[i].point.y), 1.0f, 1e-5f);
            EXPECT_NEAR(o.c[i].normal.y, o.c[i].point.y, 1e-5f);
            EXPECT_EQ(o.c[i].time, 0.0f);
        }
        EXPECT_TRUE(o.Untouched(2));
        // Without CollideManifold the same crossing gives one contact.
        ASSERT_EQ(ShapePairTable[ShapeSegment][type](seg.data(), lying.data(), nullptr, kAll, o.c, 3, 0), 1);
        ASSERT_EQ(ShapePairTable[type][ShapeSegment](lying.data(), seg.data(), nullptr,
                                                     kAll | CollideManifold, o.c, 3, 0),
                  2);
        // With the shape first, the normals are turned round, so their y is minus the point's.
        EXPECT_NEAR(o.c[0].normal.y, -o.c[0].point.y, 1e-5f);
    }
}
} // namespace
