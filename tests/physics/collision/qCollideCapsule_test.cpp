// Capsules against capsules, boxes and cylinders (cones through the pair table): exact records of the
// edge cases, the exchange wrappers, and brute-force checks of the static tests.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/SolidDistance.h"
#include "physics/collision/qCollideCapsule.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideSegment.h"

#include <algorithm>
#include <cmath>

namespace
{
// A quarter turn about z that lays a shape's axis (0, 1, 0) along +X or -X.
Quaternion CapsuleLying(float sign)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 0, 1, 0), 1.5707963f);
    // Whichever way qmQuatFromAxisAngle turns, this reads the x of the turned axis with the same
    // expression CapsuleAxisEnd uses. When that x has the wrong sign for `sign`, the turn is
    // redone with the opposite angle, so sign = -1 gives an axis along -X.
    if (sign * 2.0f * (q.x * q.y + q.w * q.z) < 0.0f)
        qmQuatFromAxisAngle(q, V(0, 0, 1, 0), -1.5707963f);
    return q;
}

// In rows with a contact the normal points from the second shape toward the first. Touching: B is
// 2 along +X against radii 1 + 1, so depth 2 - 2 = 0, normal (-1, 0, 0), point halfway at x = 1.
// Overlapping: the z offset 1.5 against radii summing to 2 gives depth 0.5, point halfway at z =
// 0.75, normal -Z.
TEST(qCollideCapsuleCapsule, SideBySideCrossingAndThin)
{
    const ShapeBuf A = Up(V(0, 0, 0), 1, 2);
    struct Row
    {
        const char* name;
        ShapeBuf B;
        int count;
        Vec4 point, normal;
        float depth;
    } rows[] = {
        {"touching at rA + rB", Up(V(2, 0, 0), 1, 2), 1, V(1, 0, 0), V(-1, 0, 0), 0.0f},
        {"just apart", Up(V(2.001f, 0, 0), 1, 2), 0, {}, {}, 0},
        {"overlapping", Up(V(0, 1, 1.5f), 1, 2), 1, V(0, 1, 0.75f), V(0, 0, -1), 0.5f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PoisonedContacts<2> out;
        const int n =
            ShapePairTable[ShapeCapsule][ShapeCapsule](A.data(), row.B.data(), nullptr, kAll, out.c, 2, 0);
        ASSERT_EQ(n, row.count);
        // There is room for two records, but slot 1 stays poisoned, so this pair writes at most
        // one.
        EXPECT_TRUE(out.Untouched(1));
        if (n == 0)
            continue;
        EXPECT_FLOAT_EQ(out.c[0].point.x, row.point.x);
        EXPECT_FLOAT_EQ(out.c[0].point.z, row.point.z);
        EXPECT_FLOAT_EQ(out.c[0].normal.x, row.normal.x);
        EXPECT_FLOAT_EQ(out.c[0].normal.y, row.normal.y);
        EXPECT_FLOAT_EQ(out.c[0].normal.z, row.normal.z);
        EXPECT_FLOAT_EQ(out.c[0].depth, row.depth);
        EXPECT_EQ(out.c[0].status, 0u);
        // A static pair with no motion is recorded at time 0.
        EXPECT_BITS(out.c[0].time, 0.0f);
        EXPECT_TRUE(IsPoison(&out.c[0].normal.w, sizeof(float))) << "w is not written";
    }
}

// Crossing axes have no direction between them: the normal goes across both axes instead of zero.
TEST(qCollideCapsuleCapsule, CrossingAxesAndThinCapsules)
{
    const ShapeBuf upright = Up(V(0, 0, 0), 0.5f, 2);
    const ShapeBuf lying = Turned(V(1, 1, 0), CapsuleLying(-1), 0.5f, 2); // (1, 1, 0) to (-1, 1, 0)
    // The upright axis runs along y through the origin and the lying one along x at y = 1. They
    // meet at (0, 1, 0): distance 0, depth 0.5 + 0.5 = 1, and the normal is the unit vector across
    // both axes, +Z.
    PoisonedContacts<1> out;
    ASSERT_EQ(ShapePairTable[ShapeCapsule][ShapeOrientedCapsule](upright.data(), lying.data(), nullptr, kAll,
                                                                 out.c, 1, 0),
              1);
    ExpectVecNear(V(out.c[0].point.x, out.c[0].point.y, out.c[0].point.z), V(0, 1, 0), 1e-6f, "point");
    ExpectVecNear(V(out.c[0].normal.x, out.c[0].normal.y, out.c[0].normal.z), V(0, 0, 1), 1e-6f, "normal");
    EXPECT_FLOAT_EQ(out.c[0].depth, 1.0f);

    // Collinear overlapping axes: +Z.
    const ShapeBuf above = Up(V(0, 1, 0), 0.5f, 2);
    // The two upright axes lie on one line and overlap, so neither their gap nor a cross product
    // gives a direction. The normal must be exactly +Z, bit for bit.
    PoisonedContacts<1> same;
    ASSERT_EQ(qCollideCapsuleCapsule(upright.data(), above.data(), nullptr, kAll, same.c, 1, 0), 1);
    ExpectVecBits(V(same.c[0].normal.x, same.c[0].normal.y, same.c[0].normal.z), V(0, 0, 1), "normal");

    // Radius 0: only axes that meet touch.
    const ShapeBuf thin = Up(V(0, 0, 0), 0, 2);
    // The axes are 0.5 apart and both radii are 0, so there is no contact.
    const ShapeBuf thinApart = Up(V(0.5f, 0, 0), 0, 2);
    const ShapeBuf thinCrossing = Turned(V(1, 1, 0), CapsuleLying(-1), 0, 2);
    PoisonedContacts<1> a, b;
    EXPECT_EQ(qCollideCapsuleCapsule(thin.data(), thinApart.data(), nullptr, kAll, a.c, 1, 0), 0);
    // With no contact the routine may leave slot 0 poisoned or write a record with status 0;
    // either passes.
    EXPECT_TRUE(a.Untouched(0) || a.c[0].status == 0u);
    // The thin axes cross at (0, 1, 0) like the pair above. Distance 0 equals the summed radii of
    // 0, so they count as touching, with depth 0.
    ASSERT_EQ(qCollideCapsuleOrientedCapsule(thin.data(), thinCrossing.data(), nullptr, kAll, b.c, 1, 0), 1);
    EXPECT_FLOAT_EQ(b.c[0].depth, 0.0f);
}

TEST(qCollideCapsuleBox, AxisThroughTheBoxThenTheNearestEdge)
{
    // Standing in the box top: the segment-box records, the first one deeper by the radius.
    const ShapeBuf standing = Up(V(0, 0.5f, 0), 0.3f, 2);
    // The capsule's axis is this segment. The capsule test must give the segment test's count, add
    // the radius 0.3 to the first record's depth, and keep every later depth bit for bit.
    const ShapeBuf axis = Seg(V(0, 0.5f, 0), V(0, 2.5f, 0));
    PoisonedContacts<5> viaCapsule, viaSegment;
    const int k = qCollideCapsuleBox(standing.data(), kCube.data(), nullptr, kAll, viaCapsule.c, 4, 0);
    ASSERT_EQ(k, qCollideSegmentBox(axis.data(), kCube.data(), nullptr, kAll, viaSegment.c, 4, 0));
    ASSERT_GE(k, 1);
    EXPECT_FLOAT_EQ(viaCapsule.c[0].depth, viaSegment.c[0].depth + 0.3f);
    for (int i = 1; i < k; ++i)
        EXPECT_BITS(viaCapsule.c[i].depth, viaSegment.c[i].depth);

    // Beside a vertical edge of the box.
    const float s = std::sqrt(0.5f);
    struct Row
    {
        float radius;
        int count;
    } rows[] = {{1.0f, 1}, {0.7f, 0}};
    for (const Row& row : rows)
    {
        // The axis stands at x = z = 1.5, which is 0.5 from the edge x = z = 1 along both x and z,
        // so about 0.707 from it. Radius 1 overlaps by about 0.293; radius 0.7 falls 0.007 short
        // and gives no record.
        const ShapeBuf beside = Up(V(1.5f, -0.5f, 1.5f), row.radius, 1);
        PoisonedContacts<2> out;
        ASSERT_EQ(
            ShapePairTable[ShapeCapsule][ShapeBox](beside.data(), kCube.data(), nullptr, kAll, out.c, 2, 0),
            row.count);
        EXPECT_TRUE(out.Untouched(1));
        if (row.count == 0)
            continue;
        // The point is halfway between the edge and the axis, (1 + 1.5) / 2 = 1.25 in both x and
        // z. The normal is the unit diagonal from the box toward the capsule.
        EXPECT_FLOAT_EQ(out.c[0].point.x, 1.25f);
        EXPECT_FLOAT_EQ(out.c[0].point.z, 1.25f);
        EXPECT_NEAR(out.c[0].normal.x, s, 1e-6f);
        EXPECT_NEAR(out.c[0].normal.z, s, 1e-6f);
        EXPECT_NEAR(out.c[0].depth, row.radius - s, 1e-6f);
        EXPECT_BITS(out.c[0].time, 0.0f);
    }
}

TEST(qCollideOrientedCapsuleBox, LyingFlatAndInTheBoxFrame)
{
    // Along +X above the cube's top: the face axis, the point under the middle of the capsule.
    const ShapeBuf lying = Turned(V(-1, 1.3f, 0), CapsuleLying(1), 0.5f, 2);
    // The lying axis runs from (-1, 1.3, 0) to (1, 1.3, 0). Its lowest surface, 1.3 - 0.5 = 0.8,
    // lies 0.2 under the top face that the expected depth places at y = 1. The point is taken
    // under the axis midpoint, x = 0.
    PoisonedContacts<2> out;
    ASSERT_EQ(ShapePairTable[ShapeOrientedCapsule][ShapeBox](lying.data(), kCube.data(), nullptr, kAll, out.c,
                                                             2, 0),
              1);
    ExpectVecNear(V(out.c[0].point.x, out.c[0].point.y, out.c[0].point.z), V(0, 0.8f, 0), 1e-5f, "point");
    ExpectVecNear(out.c[0].normal, V(0, 1, 0, 1), 1e-6f, "normal");
    EXPECT_NEAR(out.c[0].depth, 0.2f, 1e-5f);
    EXPECT_TRUE(out.Untouched(1));

    // The same scene turned a quarter about Y: an oriented box, the results turned back.
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 1, 0, 0), 1.5707963f);
    // A quarter turn about y maps a cube of half extents 1 onto itself. So the upright capsule
    // against this oriented box must get the same point (0, 0.8, 0), normal +Y and depth 0.2 as
    // the lying capsule got against the axis-aligned cube.
    const ShapeBuf box = ShapeBuf::Of(ShapeOrientedBoxData{V(0, 0, 0), q, {1, 1, 1}});
    const ShapeBuf upright = Up(V(0, 1.3f, 0), 0.5f, 1);
    PoisonedContacts<1> turned;
    ASSERT_EQ(ShapePairTable[ShapeCapsule][ShapeOrientedBox](upright.data(), box.data(), nullptr, kAll,
                                                             turned.c, 1, 0),
              1);
    ExpectVecNear(V(turned.c[0].point.x, turned.c[0].point.y, turned.c[0].point.z), V(0, 0.8f, 0), 1e-5f,
                  "point");
    ExpectVecNear(V(turned.c[0].normal.x, turned.c[0].normal.y, turned.c[0].normal.z), V(0, 1, 0), 1e-5f,
                  "normal");
    EXPECT_NEAR(turned.c[0].depth, 0.2f, 1e-5f);
    // This route writes status 0, while the cylinder-capsule test below leaves status poisoned.
    EXPECT_EQ(turned.c[0].status, 0u);
}

// One cylinder-capsule case: expected point, normal and depth. It has no count field because every
// row must give exactly one record.
struct CylCapRow
{
    const char* name;
    ShapeBuf cylinder, capsule;
    Vec4 point, normal;
    float depth;
};

// Side by side: the axes are 1.5 apart against radii 1 + 1, so depth 0.5, with the point on the
// cylinder's side at x = 1. Coaxial: pushing out along y or along x both take 1.5, and y wins the
// tie. Above the top: the capsule's y of 2 less radius 1.2 is 0.8, which is 0.2 under the
// cylinder's height of 1.
TEST(qCollideCylinderCapsule, SpansAxesAndTies)
{
    const CylCapRow rows[] = {
        {"side by side", Up(V(0, 0, 0), 1, 2), Up(V(1.5f, 0.5f, 0), 1, 1), V(1, 1, 0), V(-1, 0, 0, 1), 0.5f},
        {"coaxial: Y wins the tie, the point at +x", Up(V(0, 0, 0), 1, 2), Up(V(0, 1, 0), 0.5f, 1),
         V(1, 1.5f, 0), V(0, -1, 0, 1), 1.5f},
        {"capsule above the top", Up(V(0, 0, 0), 1, 1), Up(V(0.5f, 2, 0), 1.2f, 1), V(0.25f, 1.5f, 0),
         V(0, -1, 0, 1), 0.2f},
    };
    for (const CylCapRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        PoisonedContacts<2> out, cone;
        ASSERT_EQ(ShapePairTable[ShapeCylinder][ShapeCapsule](row.cylinder.data(), row.capsule.data(),
                                                              nullptr, kAll, out.c, 2, 0),
                  1);
        ExpectVecNear(V(out.c[0].point.x, out.c[0].point.y, out.c[0].point.z), row.point, 1e-6f, "point");
        ExpectVecNear(out.c[0].normal, row.normal, 1e-6f, "normal");
        EXPECT_NEAR(out.c[0].depth, row.depth, 1e-6f);
        EXPECT_TRUE(out.Untouched(1));
        // The capsule-capsule pairs write status 0; this test leaves the poison in place.
        EXPECT_EQ(out.c[0].status, Bits(PoisonFloat())) << "a direct axis test leaves the status";
        // A cone's cell holds the same test.
        ASSERT_EQ(ShapePairTable[ShapeCone][ShapeCapsule](row.cylinder.data(), row.capsule.data(), nullptr,
                                                          kAll, cone.c, 2, 0),
                  1);
        // memcmp compares every byte, poisoned ones included, so the cone cell must write exactly
        // the same fields with the same values.
        EXPECT_EQ(std::memcmp(&out.c[0], &cone.c[0], sizeof(ContactRecord)), 0);
    }
    const ShapeBuf far = Up(V(3, 0, 0), 1, 1);
    PoisonedContacts<1> none;
    EXPECT_EQ(qCollideCylinderCapsule(kCapsule.data(), far.data(), nullptr, kAll, none.c, 1, 0), 0);
    EXPECT_TRUE(none.Untouched(0));
}

// Every exchange cell: the forward test's records with the normal turned round; with CollideTime the
// time is 0, so the motion moves no point.
TEST(qCollideCapsule, ExchangeCellsThroughThePairTable)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, V(1, 0, 0, 0), 0.3f);
    const ShapeBuf box = Box(V(-1, -1, -1), V(1, 1, 1));
    const ShapeBuf obox = ShapeBuf::Of(ShapeOrientedBoxData{V(0, 0, 0), q, {1, 1, 1}});
    // Placed to overlap the boxes and the cylinders, so every row below gives at least one record
    // to compare.
    const ShapeBuf cap = Up(V(0.5f, 0.8f, 0), 0.5f, 1);
    const ShapeBuf ocap = Turned(V(0.5f, 0.8f, 0), q, 0.5f, 1);
    const ShapeBuf cyl = Up(V(0, -1, 0), 1, 2);
    const ShapeBuf ocyl = Turned(V(0, -1, 0), q, 1, 2);
    // Each row pairs a box, cylinder or cone kind with a capsule kind. Cell [x][y] is called with
    // a motion and cell [y][x] without one. The cone columns reuse the cylinder buffers.
    struct Row
    {
        ShapeType x, y;
        const ShapeBuf *X, *Y;
    } rows[] = {
        {ShapeBox, ShapeCapsule, &box, &cap},
        {ShapeBox, ShapeOrientedCapsule, &box, &ocap},
        {ShapeOrientedBox, ShapeCapsule, &obox, &cap},
        {ShapeOrientedBox, ShapeOrientedCapsule, &obox, &ocap},
        {ShapeCapsule, ShapeCylinder, &cap, &cyl},
        {ShapeCapsule, ShapeOrientedCylinder, &cap, &ocyl},
        {ShapeOrientedCapsule, ShapeCylinder, &ocap, &cyl},
        {ShapeOrientedCapsule, ShapeOrientedCylinder, &ocap, &ocyl},
        {ShapeCapsule, ShapeCone, &cap, &cyl},
        {ShapeCapsule, ShapeOrientedCone, &cap, &ocyl},
        {ShapeOrientedCapsule, ShapeCone, &ocap, &cyl},
        {ShapeOrientedCapsule, ShapeOrientedCone, &ocap, &ocyl},
    };
    const Vec4 motion = V(0.3f, -0.2f, 0.1f, 0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.x << " x " << row.y);
        PoisonedContacts<5> swapped, forward;
        const int n =
            ShapePairTable[row.x][row.y](row.X->data(), row.Y->data(), &motion, kAll, swapped.c, 4, 0);
        const int f =
            ShapePairTable[row.y][row.x](row.Y->data(), row.X->data(), nullptr, kAll, forward.c, 4, 0);
        // Both orders must give the same count, and at least one record, so no row passes with
        // nothing compared.
        ASSERT_EQ(n, f);
        ASSERT_GE(n, 1);
        for (int i = 0; i < n; ++i)
        {
            // Points and depths match bit for bit, and each normal component is the exact
            // negation. The exchange flips the normal and changes nothing else, featureA included.
            ExpectVecBits(swapped.c[i].point, forward.c[i].point, "point");
            EXPECT_BITS(swapped.c[i].normal.x, -forward.c[i].normal.x);
            EXPECT_BITS(swapped.c[i].normal.y, -forward.c[i].normal.y);
            EXPECT_BITS(swapped.c[i].normal.z, -forward.c[i].normal.z);
            EXPECT_BITS(swapped.c[i].depth, forward.c[i].depth);
            EXPECT_EQ(swapped.c[i].featureA, forward.c[i].featureA) << "per-side words untouched";
        }
        // No slot past the n records is written.
        EXPECT_TRUE(swapped.Untouched(n));
    }
}

// Without CollideTime the time is the caller's: the wrapper moves the point by that time x motion.
TEST(qCollideCapsule, ExchangeMovesPointsByTheRecordedTime)
{
    const ShapeBuf cap = Up(V(0.5f, 0.8f, 0), 0.5f, 1);
    const ShapeBuf cyl = Up(V(0, -1, 0), 1, 2);
    const Vec4 motion = V(0.4f, -0.2f, 0.1f, 0);
    ContactRecord forward[1] = {}, swapped[1] = {};
    // The flags leave out CollideTime, so the preset time 0.5 stays. The point is shifted by 0.5 ×
    // motion: +0.2 in x, -0.1 in y and +0.05 in z against the forward point.
    swapped[0].time = 0.5f;
    const uint32_t flags = CollidePoint | CollideNormal | CollideDepth;
    ASSERT_EQ(qCollideCylinderCapsule(cyl.data(), cap.data(), nullptr, flags, forward, 1, 0), 1);
    ASSERT_EQ(qCollideCapsuleCylinder(cap.data(), cyl.data(), &motion, flags, swapped, 1, 0), 1);
    EXPECT_FLOAT_EQ(swapped[0].point.x, forward[0].point.x + 0.5f * motion.x);
    EXPECT_FLOAT_EQ(swapped[0].point.y, forward[0].point.y + 0.5f * motion.y);
    EXPECT_FLOAT_EQ(swapped[0].point.z, forward[0].point.z + 0.5f * motion.z);
    EXPECT_BITS(swapped[0].time, 0.5f);
}

// Approximates the distance between two segments: the minimum, over 401 evenly spaced points on
// segment a, of their distance to segment b. Point-to-segment distance changes no faster than the
// point moves. So the result is never below the true distance and is at most half a step over it:
// |a1 - a0| / 800, about 0.0025 for length 2.
float CapsuleSegmentGap(const Vec4& a0, const Vec4& a1, const Vec4& b0, const Vec4& b1)
{
    // Just under the largest float, so the first sample always replaces it.
    float best = 3.4e38f;
    const int steps = 400;
    for (int i = 0; i <= steps; ++i)
        best = std::min(best, solid::SegmentDistance(solid::Lerp(a0, a1, float(i) / steps), b0, b1));
    return best;
}

// Gives the far end of an oriented shape's axis: position plus height times the turned (0, 1, 0).
// It uses the same expression whose x CapsuleLying tests, with w = 1 for a point.
Vec4 CapsuleAxisEnd(const ShapeOrientedCylinderData& c)
{
    const Quaternion& q = c.orientation;
    const Vec4 y = {2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.w * q.x),
                    0};
    return {c.position.x + c.height * y.x, c.position.y + c.height * y.y, c.position.z + c.height * y.z, 1};
}

// A random orientation: an axis drawn in [-1, 1] in each coordinate, scaled to unit length, turned
// by an angle between -3.1 and 3.1.
Quaternion CapsuleRandomTurn(solid::Random& rng)
{
    Quaternion q;
    Vec4 axis = rng.Point(-1, 1);
    const float len = solid::Length(axis);
    axis = {axis.x / len, axis.y / len, axis.z / len, 0};
    qmQuatFromAxisAngle(q, axis, rng.In(-3.1f, 3.1f));
    return q;
}

TEST(qCollideCapsule, BruteForceCapsulePairs)
{
    // With a fixed seed, the 300 trials are the same on every run.
    solid::Random rng{1431};
    int touching = 0, apart = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const ShapeOrientedCylinderData A = {rng.Point(-1, 1), CapsuleRandomTurn(rng), rng.In(0.1f, 0.8f),
                                             rng.In(0.5f, 2)};
        const ShapeOrientedCylinderData B = {rng.Point(-1, 1), CapsuleRandomTurn(rng), rng.In(0.1f, 0.8f),
                                             rng.In(0.5f, 2)};
        const Vec4 a1 = CapsuleAxisEnd(A), b1 = CapsuleAxisEnd(B);
        // The sampled axis distance minus both radii; negative means overlap. Example: axes 1.0
        // apart with radii 0.6 and 0.7 give -0.3.
        const float gap = CapsuleSegmentGap(A.position, a1, B.position, b1) - A.radius - B.radius;
        // Within 0.01 of touching, the sampled gap (up to 0.0025 high) cannot settle the outcome,
        // so the trial is skipped.
        if (std::fabs(gap) < 0.01f)
            continue;
        const ShapeBuf a = ShapeBuf::Of(A), b = ShapeBuf::Of(B);
        PoisonedContacts<1> out;
        const int k = ShapePairTable[ShapeOrientedCapsule][ShapeOrientedCapsule](a.data(), b.data(), nullptr,
                                                                                 kAll, out.c, 1, 0);
        SCOPED_TRACE(trial);
        ASSERT_EQ(k, gap < 0 ? 1 : 0) << gap;
        if (k == 0)
        {
            ++apart;
            continue;
        }
        ++touching;
        // The depth is the overlap, -gap, which is 0.3 in the example above.
        EXPECT_NEAR(out.c[0].depth, -gap, 0.01f);
        // Between the axes, halfway.
        const Vec4 p = {out.c[0].point.x, out.c[0].point.y, out.c[0].point.z, 1};
        // This recovers the axis distance. The point must lie half of it from each axis, 0.5 in
        // the example.
        const float axes = gap + A.radius + B.radius;
        EXPECT_NEAR(solid::SegmentDistance(p, A.position, a1), axes / 2, 0.01f);
        EXPECT_NEAR(solid::SegmentDistance(p, B.position, b1), axes / 2, 0.01f);
    }
    // Both outcomes must occur in more than 30 trials each, so neither branch rests on a handful
    // of cases.
    EXPECT_GT(touching, 30);
    EXPECT_GT(apart, 30);
}

// The separating-axis test never misses a real overlap and reports the capsule's deepest point; its axes
// are not the full set, so a near miss by a corner may still report a contact.
TEST(qCollideCapsule, BruteForceOrientedCapsuleBoxNeverMissesAnOverlap)
{
    solid::Random rng{1432};
    int touching = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const ShapeOrientedCylinderData A = {rng.Point(-2, 2), CapsuleRandomTurn(rng), rng.In(0.1f, 0.8f),
                                             rng.In(0.5f, 2)};
        // The box's low corner lies between -1.5 and 0 in each coordinate, and each side is 0.5 to
        // 2 long.
        const Vec4 lo = rng.Point(-1.5f, 0),
                   hi = {lo.x + rng.In(0.5f, 2), lo.y + rng.In(0.5f, 2), lo.z + rng.In(0.5f, 2), 1};
        const Vec4 a1 = CapsuleAxisEnd(A);
        float gap = 3.4e38f;
        // The smallest solid::Box value over 401 points along the axis, sampled as in
        // CapsuleSegmentGap, less the radius below.
        for (int i = 0; i <= 400; ++i)
            gap = std::min(gap, solid::Box(solid::Lerp(A.position, a1, i / 400.0f), lo, hi));
        gap -= A.radius;
        const ShapeBuf a = ShapeBuf::Of(A), b = Box(lo, hi);
        PoisonedContacts<1> out;
        const int k =
            ShapePairTable[ShapeOrientedCapsule][ShapeBox](a.data(), b.data(), nullptr, kAll, out.c, 1, 0);
        SCOPED_TRACE(trial);
        // Below -0.01 the overlap survives the sampling error, so a record is required. It must
        // have non-negative depth, a unit normal, and a point within 1e-3 of the capsule.
        if (gap < -0.01f)
        {
            ASSERT_EQ(k, 1) << gap;
            ++touching;
            EXPECT_GE(out.c[0].depth, -1e-5f);
            EXPECT_NEAR(solid::Length(out.c[0].normal), 1.0f, 1e-5f);
            const Vec4 p = {out.c[0].point.x, out.c[0].point.y, out.c[0].point.z, 1};
            EXPECT_LE(solid::Capsule(p, A.position, a1, A.radius), 1e-3f) << "the capsule's deepest point";
        }
        // Only gaps over 1 must give no record; gaps from -0.01 to 1 are left unchecked.
        if (gap > 1.0f)
            EXPECT_EQ(k, 0) << gap;
    }
    EXPECT_GT(touching, 30);
}
} // namespace
