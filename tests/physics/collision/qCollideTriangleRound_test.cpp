// Capsules, cylinders and cones against triangles: the hand-over to the sphere test, the level variant,
// edge and vertex wins with their flags, one-sidedness, the degenerate-edge axis, the oriented and
// reversed cells, the near point of a triangle, and a brute-force check of the capsule test.
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/SolidDistance.h"
#include "physics/collision/qCollideCapsule.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideTriangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const ShapeBuf kRoundFloor = Tri(V(-10, 0, -10), V(-10, 0, 20), V(20, 0, -10), V(0, 1, 0, 0));
const ShapeBuf kRoundLow = Tri(V(-10, 0.3f, -10), V(-10, 0.3f, 20), V(20, 0.3f, -10), V(0, 1, 0, 0));
const ShapeBuf kRoundHigh = Tri(V(-10, 2.2f, -10), V(-10, 2.2f, 20), V(20, 2.2f, -10), V(0, 1, 0, 0));
// A wall in z = 0 whose edge 2 (v2-v0) stands 0.4 from the capsule's axis.
const ShapeBuf kRoundFin = Tri(V(0.4f, 0.5f, 0), V(3, 1, 0), V(0.4f, 1.5f, 0), V(0, 0, 1, 0));

TEST(qCollideCapsuleTriangle, FloorBelowTheBaseGoesToTheSphereTest)
{
    const ShapeBuf resting = Up(V(0, 1, 0), 1, 2);
    const ShapeBuf sphere = Sph(V(0, 1, 0), 1);
    PoisonedContacts<1> a, b;
    ASSERT_EQ(ShapePairTable[ShapeCapsule][ShapeTriangle](resting.data(), kRoundFloor.data(), nullptr, kAll,
                                                          a.c, 1, 0),
              1);
    ASSERT_EQ(qCollideSphereTriangle(sphere.data(), kRoundFloor.data(), nullptr, kAll, b.c, 1, 0), 1);
    EXPECT_EQ(std::memcmp(&a.c[0], &b.c[0], sizeof(ContactRecord)), 0);
    EXPECT_EQ(a.c[0].featureB, 7);

    // Falling: swept like the sphere.
    const ShapeBuf high = Up(V(0, 3, 0), 1, 2);
    const Vec4 fall = V(0, -4, 0, 0);
    PoisonedContacts<1> swept;
    ASSERT_EQ(qCollideCapsuleTriangle(high.data(), kRoundFloor.data(), &fall, kAll, swept.c, 1, 0), 1);
    EXPECT_FLOAT_EQ(swept.c[0].time, 0.5f);
    ExpectVecNear(swept.c[0].point, V(0, 0, 0), 1e-6f, "point");
}

struct RoundLevelRow
{
    const char* name;
    const ShapeBuf* triangle;
    uint32_t flags;
    Vec4 normal;
    float depth;
    Vec4 point;
};

TEST(qCollideCapsuleTriangle, LevelStepTakesTheVerticalAxis)
{
    const ShapeBuf capsule = Up(V(0, 0, 0), 0.5f, 2); // y from -0.5 to 2.5
    const RoundLevelRow rows[] = {
        {"step into the lower body", &kRoundLow, 0, V(0, 1, 0, 1), 0.8f, V(0, 0.3f, 0)},
        {"one-sided: the stored normal", &kRoundLow, CollideOneSided, V(0, 1, 0, 0), 0.8f, V(0, 0.3f, 0)},
        {"ceiling into the top", &kRoundHigh, 0, V(0, -1, 0, 1), 0.3f, V(0, 2.2f, 0)},
    };
    for (const RoundLevelRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        PoisonedContacts<2> out;
        ASSERT_EQ(qCollideCapsuleTriangle(capsule.data(), row.triangle->data(), nullptr, kAll | row.flags,
                                          out.c, 2, 0),
                  1);
        ExpectContactMatch(out.c[0], row.point, row.normal, row.depth, 1e-6f);
        EXPECT_EQ(out.c[0].featureB, 7);
        EXPECT_TRUE(out.Untouched(1));
    }
}

struct RoundFinRow
{
    const char* name;
    PairTest test;
    uint32_t flags;
    int feature;
};

// A round shape beside the fin's edge 2: the edge's axis wins; flagged, the vertex v0 next to it does;
// the cone ignores the flags.
TEST(qCollideRoundTriangle, EdgeWinsAndTheFlags)
{
    const ShapeBuf shape = Up(V(0, 0, 0), 0.5f, 2);
    const RoundFinRow rows[] = {
        {"capsule", qCollideCapsuleTriangle, 0, 6},
        {"capsule, edge 2 flagged", qCollideCapsuleTriangle, CollideEdge2, 1},
        {"cylinder", qCollideCylinderTriangle, 0, 6},
        {"cylinder, edge 2 flagged", qCollideCylinderTriangle, CollideEdge2, 1},
        {"cone, edge 2 flagged", qCollideConeTriangle, CollideEdge2, 6},
    };
    for (const RoundFinRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        PoisonedContacts<2> out;
        ASSERT_EQ(row.test(shape.data(), kRoundFin.data(), nullptr, kAll | row.flags, out.c, 2, 0), 1);
        EXPECT_EQ(out.c[0].featureB, row.feature);
        ExpectVecNear(out.c[0].normal, V(-1, 0, 0, 1), 1e-6f, "normal");
        EXPECT_NEAR(out.c[0].depth, 0.1f, 1e-6f);
        EXPECT_BITS(out.c[0].time, 0.0f);
        EXPECT_TRUE(out.Untouched(1));
        EXPECT_EQ(out.c[0].featureA, Bits(PoisonFloat()) & 0xFFFF);
    }
    // The capsule's point: its deepest point towards the fin, moved onto the fin.
    PoisonedContacts<1> capsule;
    ASSERT_EQ(qCollideCapsuleTriangle(shape.data(), kRoundFin.data(), nullptr, kAll, capsule.c, 1, 0), 1);
    ExpectVecNear(capsule.c[0].point, V(0.5f, 1, 0), 1e-6f, "point");
}

TEST(qCollideRoundTriangle, OneSidedBackAndTheCylinderCap)
{
    // A tilted triangle mostly behind which a capsule stands: the best axis is -n, one-sided gives +n.
    const Vec4 n = V(0, 0.6f, 0.8f, 0);
    const ShapeBuf slope = Tri(V(-5, 2.4f, -1.8f), V(5, 2.4f, -1.8f), V(0, -1.6f, 1.2f), n);
    const ShapeBuf capsule = Up(V(0, 0, -0.5f), 0.3f, 1);
    PoisonedContacts<1> two, one;
    ASSERT_EQ(qCollideCapsuleTriangle(capsule.data(), slope.data(), nullptr, kAll, two.c, 1, 0), 1);
    ASSERT_EQ(
        qCollideCapsuleTriangle(capsule.data(), slope.data(), nullptr, kAll | CollideOneSided, one.c, 1, 0),
        1);
    EXPECT_EQ(two.c[0].featureB, 7);
    ExpectVecBits(two.c[0].normal, V(-n.x, -n.y, -n.z, 0), "normal");
    ExpectVecBits(one.c[0].normal, n, "one-sided normal");
    EXPECT_BITS(one.c[0].depth, two.c[0].depth);

    // A cylinder under a triangle whose lowest vertex dips 0.1 into its top cap.
    const Vec4 m = V(0, 12.6f / std::sqrt(9 + 12.6f * 12.6f), -3 / std::sqrt(9 + 12.6f * 12.6f), 0);
    const ShapeBuf above = Tri(V(0, 0.9f, 0), V(3, 3, 0.5f), V(-3, 3, 0.5f), m);
    const ShapeBuf cylinder = Up(V(0, 0, 0), 1, 1);
    PoisonedContacts<1> cap;
    ASSERT_EQ(qCollideCylinderTriangle(cylinder.data(), above.data(), nullptr, kAll, cap.c, 1, 0), 1);
    ExpectVecNear(cap.c[0].normal, V(0, -1, 0, 1), 1e-6f, "normal");
    EXPECT_NEAR(cap.c[0].depth, 0.1f, 1e-6f);
    EXPECT_EQ(cap.c[0].featureB, 1) << "the lowest vertex";
}

// A triangle with a zero-length first edge: that edge's axis is the zero vector and wins; the normal is
// the face's, on the capsule's side, instead of no direction at all.
TEST(qCollideCapsuleTriangle, ZeroEdgeAxisTakesTheFaceNormal)
{
    const Vec4 n = V(0, 0.6f, 0.8f, 0);
    const ShapeBuf sliver = Tri(V(-5, 2, 0), V(-5, 2, 0), V(5, 2, 0), n);
    const ShapeBuf capsule = Up(V(0, 0, 0), 0.1f, 4);
    PoisonedContacts<1> out;
    ASSERT_EQ(qCollideCapsuleTriangle(capsule.data(), sliver.data(), nullptr, kAll, out.c, 1, 0), 1);
    ExpectVecBits(out.c[0].normal, n, "normal");
    EXPECT_NEAR(out.c[0].depth, 0.1f, 1e-6f);
    EXPECT_EQ(out.c[0].featureB, 4);
}

TEST(qCollideRoundTriangle, OrientedAndReversedCells)
{
    // A quarter turn about x lays the shapes' axes along +z or -z; the fin turned the same way keeps
    // the same contact, turned.
    Quaternion q;
    qmQuatFromAxisAngle(q, V(1, 0, 0, 0), 1.5707963f);
    const ShapeBuf upright = Up(V(0, 0, 0), 0.5f, 2);
    const ShapeBuf turned = Turned(V(0, 0, 0), q, 0.5f, 2);
    Matrix44 toWorld;
    qmQuatToMatrix3x3Transposed(toWorld, q);
    const auto& fin = *static_cast<const ShapeTriangleData*>(kRoundFin.data());
    ShapeTriangleData moved;
    for (int k = 0; k < 3; ++k)
        qmMatRotateVector(moved.vertex[k], toWorld, fin.vertex[k]);
    qmMatRotateVector(moved.normal, toWorld, fin.normal);
    const ShapeBuf movedFin = ShapeBuf::Of(moved);
    const Vec4 motion = V(0, 5, 0, 0);
    struct Row
    {
        ShapeType upright, oriented;
    } rows[] = {{ShapeCapsule, ShapeOrientedCapsule},
                {ShapeCylinder, ShapeOrientedCylinder},
                {ShapeCone, ShapeOrientedCone}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.upright);
        PoisonedContacts<1> a, b, r;
        ASSERT_EQ(ShapePairTable[row.upright][ShapeTriangle](upright.data(), kRoundFin.data(), nullptr, kAll,
                                                             a.c, 1, 0),
                  1);
        ASSERT_EQ(
            ShapeVsTriangleTable[row.oriented](turned.data(), movedFin.data(), &motion, kAll, b.c, 1, 0), 1);
        Vec4 expected = a.c[0].point;
        qmMatRotateVector(expected, toWorld, a.c[0].point);
        ExpectVecNear(V(b.c[0].point.x, b.c[0].point.y, b.c[0].point.z),
                      V(expected.x, expected.y, expected.z), 1e-5f, "point");
        EXPECT_NEAR(b.c[0].depth, a.c[0].depth, 1e-5f);
        EXPECT_EQ(b.c[0].featureB, a.c[0].featureB);
        EXPECT_BITS(b.c[0].time, 0.0f) << "the motion is not used";

        // Triangle first: the feature in A, 8 in B, the normal turned round.
        ASSERT_EQ(
            TriangleVsShapeTable[row.upright](kRoundFin.data(), upright.data(), nullptr, kAll, r.c, 1, 0), 1);
        EXPECT_EQ(r.c[0].featureA, a.c[0].featureB);
        EXPECT_EQ(r.c[0].featureB, 8);
        EXPECT_BITS(r.c[0].normal.x, -a.c[0].normal.x);
        PoisonedContacts<1> ro;
        ASSERT_EQ(ShapePairTable[ShapeTriangle][row.oriented](movedFin.data(), turned.data(), nullptr, kAll,
                                                              ro.c, 1, 0),
                  1);
        EXPECT_EQ(ro.c[0].featureB, 8);
    }
}

TEST(TriangleRoutines, ClosestPointOnTheFaceOrAnEdge)
{
    const ShapeBuf t = Tri(V(0, 0, 0), V(4, 0, 0), V(0, 0, 4), V(0, 1, 0, 0));
    const auto& T = *static_cast<const ShapeTriangleData*>(t.data());
    struct Row
    {
        Vec4 p, q;
    } rows[] = {
        {V(1, 3, 1), V(1, 0, 1)},   // over the face
        {V(2, -1, -3), V(2, 0, 0)}, // beyond edge v0-v1
        {V(-3, 2, 2), V(0, 0, 2)},  // beyond edge v0-v2
        {V(3, 0, 3), V(2, 0, 2)},   // beyond edge v1-v2
        {V(-1, 0, -2), V(0, 0, 0)}, // beyond v0: the edge by the non-pivot coefficient, clamped
        {V(9, 0, -1), V(4, 0, 0)},  // beyond v1
    };
    for (const Row& row : rows)
    {
        Vec4 p = row.p;
        qmTriangleClosestPoint(T, p);
        ExpectVecNear(V(p.x, p.y, p.z), row.q, 1e-6f, "near point");
    }
    const ShapeBuf degenerate = Tri(V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), V(0, 1, 0, 0));
    Vec4 p = V(1, 2, 3);
    qmTriangleClosestPoint(*static_cast<const ShapeTriangleData*>(degenerate.data()), p);
    ExpectVecBits(p, V(1, 2, 3), "unchanged");
}

TEST(qCollideCapsuleTriangle, BruteForceAgreesWithSampledDistance)
{
    solid::Random rng{1321};
    int touching = 0, apart = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        Vec4 a, b, c, n;
        if (!solid::RandomTriangle(rng, -2, 2, a, b, c, n))
            continue;
        const Vec4 base = rng.Point(-2, 1);
        const float r = rng.In(0.2f, 0.8f), h = rng.In(0.5f, 2);
        const Vec4 top = {base.x, base.y + h, base.z, 1};
        const int steps = 60;
        float gap = 3.4e38f;
        for (const Vec4& p : solid::SampleTriangle(a, b, c, steps))
            gap = std::min(gap, solid::Capsule(p, base, top, r));
        const float step = 4.0f * std::sqrt(2.0f) / steps;
        if (gap > -1e-3f && gap < step)
            continue;
        const ShapeBuf tri = Tri(a, b, c, n);
        const ShapeBuf capsule = Up(base, r, h);
        PoisonedContacts<1> out;
        const int k =
            ShapeVsTriangleTable[ShapeCapsule](capsule.data(), tri.data(), nullptr, kAll, out.c, 1, 0);
        SCOPED_TRACE(trial);
        ASSERT_EQ(k > 0, gap < 0.0f) << "gap " << gap;
        if (k == 0)
        {
            ++apart;
            continue;
        }
        ++touching;
        EXPECT_NEAR(solid::Length(out.c[0].normal), 1.0f, 1e-5f);
        EXPECT_GE(out.c[0].depth, -gap - step);
        const Vec4& p = out.c[0].point;
        EXPECT_LE(solid::Triangle(p, a, b, c), out.c[0].depth + 1e-3f);
        EXPECT_LE(solid::Capsule(p, base, top, r), out.c[0].depth + 1e-3f);
    }
    EXPECT_GT(touching, 30);
    EXPECT_GT(apart, 30);
}
} // namespace

// The cylinder's axes are not the full set for a cylinder and a triangle, so only one way is checked:
// a real overlap is never missed, and a triangle far from it is never reported.
namespace
{
TEST(qCollideCylinderTriangle, BruteForceNeverMissesAnOverlap)
{
    solid::Random rng{1322};
    int touching = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        Vec4 a, b, c, n;
        if (!solid::RandomTriangle(rng, -2, 2, a, b, c, n))
            continue;
        const Vec4 base = rng.Point(-2, 1);
        const float r = rng.In(0.2f, 0.8f), h = rng.In(0.5f, 2);
        float gap = 3.4e38f;
        for (const Vec4& p : solid::SampleTriangle(a, b, c, 60))
            gap = std::min(gap, solid::Cylinder(p, base, r, h));
        const ShapeBuf tri = Tri(a, b, c, n);
        const ShapeBuf cylinder = Up(base, r, h);
        PoisonedContacts<1> out;
        const int k =
            ShapeVsTriangleTable[ShapeCylinder](cylinder.data(), tri.data(), nullptr, kAll, out.c, 1, 0);
        SCOPED_TRACE(trial);
        if (gap < -0.01f)
        {
            ++touching;
            ASSERT_EQ(k, 1) << gap;
            EXPECT_GE(out.c[0].depth, 0.0f);
        }
        if (gap > 1.0f)
            EXPECT_EQ(k, 0) << gap;
    }
    EXPECT_GT(touching, 30);
}
} // namespace
