// Contact tests of segments against segments, triangles, boxes and oriented boxes, and the point tests'
// box path stage, reached through the pair table with poison-filled records.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideSegment.h"
#include "physics/collision/qmPrimitives.h"

#include <cmath>

namespace
{
struct ExpectedContact
{
    Vec4 point, normal;
    float time, depth;
};

void ExpectContact(const ContactRecord& c, const ExpectedContact& e, float tolerance = 0.0f)
{
    ExpectContactMatch(c, e.point, e.normal, e.depth, tolerance);
    ExpectFloatMatch(c.time, e.time, tolerance, "time");
    EXPECT_EQ(c.status, 0u);
}

int Collide(int typeA, int typeB, const ShapeBuf& a, const ShapeBuf& b, const Vec4* motion, uint32_t flags,
            ContactRecord* c, int capacity)
{
    PairTest test = ShapePairTable[typeA][typeB];
    EXPECT_NE(test, nullptr);
    return test ? test(a.data(), b.data(), motion, flags, c, capacity, 0) : 0;
}

const ShapeBuf kCentredAlongX = Seg(V(-1, 0, 0), V(1, 0, 0));

TEST(qCollideSegmentSegment, CoplanarSkewAndDegenerate)
{
    PoisonedContacts<2> o;
    ASSERT_EQ(Collide(ShapeSegment, ShapeSegment, kCentredAlongX, Seg(V(0, -1, 0), V(0, 1, 0)), nullptr, kAll,
                      o.c, 2),
              1);
    ExpectContact(o.c[0], {V(0, 0, 0), V(0, 0, 1), 0, 0});
    EXPECT_TRUE(o.Untouched(1));

    // 0.003 apart: nothing at rest; moving across, t = distance / (n . m) with the normal against the motion.
    const ShapeBuf skew = Seg(V(0, -1, 0.003f), V(0, 1, 0.003f));
    PoisonedContacts<2> s;
    EXPECT_EQ(Collide(ShapeSegment, ShapeSegment, kCentredAlongX, skew, nullptr, kAll, s.c, 2), 0);
    const Vec4 m = V(0, 0, 2, 0);
    ASSERT_EQ(Collide(ShapeSegment, ShapeSegment, kCentredAlongX, skew, &m, kAll, s.c, 2), 1);
    ExpectContact(s.c[0], {V(0, 0, 0.003f), V(0, 0, -1), 0.003f / 2.0f, 0});
    EXPECT_TRUE(s.Untouched(1));
    const Vec4 away = V(0, 0, -2, 0);
    EXPECT_EQ(Collide(ShapeSegment, ShapeSegment, kCentredAlongX, skew, &away, kAll, s.c, 2), 0);

    // A second segment below 1e-5 is a point: the point test's absolute tolerance decides.
    const ShapeBuf diagonal = Seg(V(0, 0, 0), V(2, 2, 0));
    PoisonedContacts<1> p;
    ASSERT_EQ(Collide(ShapeSegment, ShapeSegment, diagonal, Seg(V(1, 1.01f, 0), V(1, 1.01f, 1e-6f)), nullptr,
                      kAll, p.c, 1),
              1);
    ExpectVecBits(p.c[0].point, V(1, 1.01f, 0));
    EXPECT_EQ(Collide(ShapeSegment, ShapeSegment, diagonal, Seg(V(1, 1.01f, 0), V(1, 1.01f, 1e-4f)), nullptr,
                      kAll, p.c, 1),
              0);
}

TEST(qCollideSegmentSegment, CollinearOverlapUsesTheParallelFallback)
{
    PoisonedContacts<1> o;
    // Parallel along x: n = (0, -1, 0), s = 0; the planar test in (x, z) sees collinear segments, which
    // never cross.
    EXPECT_EQ(Collide(ShapeSegment, ShapeSegment, kCentredAlongX, Seg(V(0, 0, 0), V(3, 0, 0)), nullptr, kAll,
                      o.c, 1),
              0);
}

const ShapeBuf kLargeTriangle = Tri(V(0, 0, 0), V(4, 0, 0), V(0, 4, 0), V(0, 0, 1, 0));

TEST(qCollideSegmentTriangle, PiercingNearMiddleAndNearEdge)
{
    PoisonedContacts<2> o;
    ASSERT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(1, 1, 1), V(1, 1, -0.5f)), kLargeTriangle, nullptr,
                      kAll, o.c, 2),
              1);
    ExpectContact(o.c[0], {V(1, 1, 0), V(0, 0, 1, 0), 0, 0.5f});
    EXPECT_TRUE(o.Untouched(1));
    // Near the edge x = 0: its distance, the normal across it.
    PoisonedContacts<1> e;
    ASSERT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(0.2f, 2, 1), V(0.2f, 2, -1)), kLargeTriangle,
                      nullptr, kAll, e.c, 1),
              1);
    ExpectContact(e.c[0], {V(0.2f, 2, 0), V(-1, 0, 0), 0, 0.2f}, 1e-6f);
    // Manifold: the plane depth and face normal whatever the edges; on a tie the start is the nearer end,
    // and it lies on the positive side.
    ASSERT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(0.2f, 2, 1), V(0.2f, 2, -1)), kLargeTriangle,
                      nullptr, kAll | CollideManifold, e.c, 1),
              1);
    EXPECT_EQ(e.c[0].depth, 1.0f);
    ExpectVecBits(e.c[0].normal, V(0, 0, -1, 0));
    // One end on the plane crosses; lying in the plane or outside the triangle does not.
    ASSERT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(1, 1, 0), V(1, 1, 1)), kLargeTriangle, nullptr, kAll,
                      e.c, 1),
              1);
    EXPECT_EQ(e.c[0].depth, 0.0f);
    EXPECT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(1, 1, 0), V(2, 1, 0)), kLargeTriangle, nullptr, kAll,
                      e.c, 1),
              0);
    EXPECT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(5, 5, 1), V(5, 5, -1)), kLargeTriangle, nullptr,
                      kAll, e.c, 1),
              0);
}

TEST(qCollideSegmentTriangle, SweptKeepsTheEarliestCandidates)
{
    const Vec4 down = V(0, 0, -2, 0);
    PoisonedContacts<3> o;
    ASSERT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(0.5f, 0.5f, 1), V(1, 1, 1)), kLargeTriangle, &down,
                      kAll, o.c, 3),
              2);
    ExpectContact(o.c[0], {V(0.5f, 0.5f, 0), V(0, 0, 1, 0), 0.5f, 0});
    ExpectContact(o.c[1], {V(1, 1, 0), V(0, 0, 1, 0), 0.5f, 0});
    EXPECT_TRUE(o.Untouched(2));
    // Capacity 1: the first of equal times stays.
    PoisonedContacts<2> one;
    ASSERT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(0.5f, 0.5f, 1), V(1, 1, 1)), kLargeTriangle, &down,
                      kAll, one.c, 1),
              1);
    ExpectVecBits(one.c[0].point, V(0.5f, 0.5f, 0));
    EXPECT_TRUE(one.Untouched(1));
    // Sweeping across an edge only: the edge candidate.
    const Vec4 left = V(-4, 0, 0, 0);
    PoisonedContacts<2> edge;
    ASSERT_EQ(Collide(ShapeSegment, ShapeTriangle, Seg(V(6, 1, -1), V(6, 1, 1)), kLargeTriangle, &left, kAll,
                      edge.c, 2),
              1);
    EXPECT_NEAR(edge.c[0].time, 0.75f, 1e-6f);
    ExpectVecNear(edge.c[0].point, V(3, 1, 0), 1e-6f);
    // Swapped: the normal turned round, the feature moved.
    PoisonedContacts<1> swapped;
    swapped.c[0].featureB = 3;
    ASSERT_EQ(Collide(ShapeTriangle, ShapeSegment, kLargeTriangle, Seg(V(1, 1, 1), V(1, 1, -0.5f)), nullptr,
                      kAll, swapped.c, 1),
              1);
    ExpectVecBits(swapped.c[0].normal, V(0, 0, -1, 0));
    EXPECT_EQ(swapped.c[0].featureA, 3);
    EXPECT_EQ(swapped.c[0].featureB, TriangleFeatureNone);
}

TEST(qCollideSegmentBox, FaceCrossingsInFaceOrder)
{
    PoisonedContacts<3> o;
    ASSERT_EQ(Collide(ShapeSegment, ShapeBox, Seg(V(-2, 0, 0), V(2, 0, 0.5f)), kCube, nullptr, kAll, o.c, 3),
              2);
    ExpectContact(o.c[0], {V(-1, 0, 0.125f), V(-1, 0, 0), 0, 3});
    ExpectContact(o.c[1], {V(1, 0, 0.375f), V(1, 0, 0), 0, 3});
    EXPECT_TRUE(o.Untouched(2));
    PoisonedContacts<2> one;
    ASSERT_EQ(
        Collide(ShapeSegment, ShapeBox, Seg(V(-2, 0, 0), V(2, 0, 0.5f)), kCube, nullptr, kAll, one.c, 1), 1);
    ExpectVecBits(one.c[0].normal, V(-1, 0, 0));
    EXPECT_TRUE(one.Untouched(1));
    // One end inside: one crossing; ending on a face plane: none.
    EXPECT_EQ(Collide(ShapeSegment, ShapeBox, Seg(V(0, 0, 0), V(0, 3, 0)), kCube, nullptr, kAll, one.c, 2),
              1);
    EXPECT_EQ(Collide(ShapeSegment, ShapeBox, Seg(V(-2, 0, 0), V(-1, 0, 0)), kCube, nullptr, kAll, one.c, 2),
              0);
    // Through an edge of the box: one record per face plane crossed within its face.
    PoisonedContacts<4> corner;
    EXPECT_EQ(
        Collide(ShapeSegment, ShapeBox, Seg(V(-2, -2, 0), V(2, 2, 0)), kCube, nullptr, kAll, corner.c, 4), 4);
}

TEST(qCollideSegmentBox, WhollyInsideGivesTheMidpoint)
{
    PoisonedContacts<2> o;
    // Written whatever the flags.
    ASSERT_EQ(
        Collide(ShapeSegment, ShapeBox, Seg(V(-0.5f, 0, 0), V(0.5f, 0, 0.2f)), kCube, nullptr, 0, o.c, 2), 1);
    ExpectContact(o.c[0], {V(0, 0, 0.1f), V(0, 0, 1), 0, 0.9f});
    EXPECT_TRUE(o.Untouched(1));
    // At the centre every face is as near: +x wins.
    ASSERT_EQ(Collide(ShapeSegment, ShapeBox, Seg(V(-0.5f, 0, 0), V(0.5f, 0, 0)), kCube, nullptr, 0, o.c, 2),
              1);
    ExpectVecBits(o.c[0].normal, V(1, 0, 0));
    // Swapped: normals turned round.
    PoisonedContacts<2> s;
    ASSERT_EQ(Collide(ShapeBox, ShapeSegment, kCube, Seg(V(-2, 0, 0), V(2, 0, 0.5f)), nullptr, kAll, s.c, 2),
              2);
    ExpectVecBits(s.c[0].normal, V(1, 0, 0));
}

TEST(qCollideSegmentBox, MoveToNearestFace)
{
    const ShapeBoxData box = {V(0, 0, 0), V(4, 2, 2)};
    Vec4 p = V(3.5f, 1, 1);
    EXPECT_EQ(qmBoxMovePointToNearestFace(box, p, 1), 1);
    ExpectVecBits(p, V(4, 1, 1));
    p = V(1, 1, 1); // -x, +y, -y, +z, -z all 1 away: -x is the first of them
    EXPECT_EQ(qmBoxMovePointToNearestFace(box, p, 1), 1);
    ExpectVecBits(p, V(0, 1, 1));
    p = V(1, 1, 1);
    EXPECT_EQ(qmBoxMovePointToNearestFace(box, p, 0), 1);
    ExpectVecBits(p, V(1, 1, 1));
    p = V(5, -1, 1);
    EXPECT_EQ(qmBoxMovePointToNearestFace(box, p, 1), 0);
    ExpectVecBits(p, V(4, 0, 1));
}

TEST(qCollideSegmentOrientedBox, TurnedBoxFrame)
{
    // Turned a quarter about y, the box's long local z lies along world x; local z-min comes first in face
    // order, and the depth is that of the end beyond each plane.
    const float h = std::sqrt(0.5f);
    const ShapeBuf box = ShapeBuf::Of(ShapeOrientedBoxData{V(0, 0, 0), {0, h, 0, h}, {1, 1, 2}});
    PoisonedContacts<3> o;
    ASSERT_EQ(
        Collide(ShapeSegment, ShapeOrientedBox, Seg(V(-3, 0, 0), V(3, 0, 0)), box, nullptr, kAll, o.c, 3), 2);
    ExpectContact(o.c[0], {V(2, 0, 0), V(1, 0, 0), 0, 5}, 1e-6f);
    ExpectContact(o.c[1], {V(-2, 0, 0), V(-1, 0, 0), 0, 5}, 1e-6f);
    EXPECT_TRUE(o.Untouched(2));
}

TEST(qCollidePointBoxPath, MovingPointThroughABoxGivesBothFacesEarliestFirst)
{
    const Vec4 right = V(4, 0, 0, 0), left = V(-4, 0, 0, 0);
    PoisonedContacts<3> o;
    ASSERT_EQ(Collide(ShapePoint, ShapeBox, Pt(-2, 0, 0), kCube, &right, kAll, o.c, 3), 2);
    ExpectContact(o.c[0], {V(-1, 0, 0), V(-1, 0, 0), 0.25f, 0});
    ExpectContact(o.c[1], {V(1, 0, 0), V(-1, 0, 0), 0.75f, 0});
    EXPECT_TRUE(o.Untouched(2));
    PoisonedContacts<2> back;
    ASSERT_EQ(Collide(ShapePoint, ShapeBox, Pt(2, 0, 0), kCube, &left, kAll, back.c, 2), 2);
    ExpectContact(back.c[0], {V(1, 0, 0), V(1, 0, 0), 0.25f, 0});
    ExpectContact(back.c[1], {V(-1, 0, 0), V(1, 0, 0), 0.75f, 0});
}
} // namespace
