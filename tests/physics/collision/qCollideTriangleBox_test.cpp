// Triangles against boxes: the shared triangle routines, the level-triangle corner contacts, vertex and
// face contacts, edge flags, the capacity, the moving test, the oriented box and the reversed order, and a
// brute-force check of the static test.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/SolidDistance.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideTriangle.h"

#include <algorithm>
#include <cmath>

namespace
{
const ShapeBuf kTriBoxSmall = Box(V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f));
// A large level triangle 0.1 below the small box's top.
const ShapeBuf kTriBoxLevel = Tri(V(-10, 0.4f, -10), V(-10, 0.4f, 20), V(20, 0.4f, -10), V(0, 1, 0, 0));

const ShapeTriangleData& TriBoxData(const ShapeBuf& b)
{
    return *static_cast<const ShapeTriangleData*>(b.data());
}

TEST(TriangleRoutines, SupportVertexTiesAndProjectedInterval)
{
    struct Row
    {
        Vec4 v0, v1, v2;
        int index;
    } rows[] = {
        {V(0, 1, 0), V(5, 1, 0), V(0, 0, 3), 1},    // v1 wins a tie with v0
        {V(0, 1, 0), V(5, 0, 0), V(0, 1, 3), 0},    // v0 wins a tie with v2
        {V(0, 0, 0), V(5, 1, 0), V(0, 1, 3), 1},    // v1 wins a tie with v2
        {V(0, 1, 0), V(5, 1, 0), V(0, 1.5f, 3), 2}, // v2 only when strictly higher
        {V(0, 2, 0), V(5, 1, 0), V(0, 1, 3), 0},
    };
    for (const Row& r : rows)
    {
        const ShapeBuf t = Tri(r.v0, r.v1, r.v2, V(0, 0, 1, 0));
        Vec4 p = {};
        EXPECT_EQ(qmTriangleSupportVertex(p, V(0, 1, 0, 0), TriBoxData(t)), r.index);
        ExpectVecBits(p, TriBoxData(t).vertex[r.index], "support");
    }
    float lo = 0, hi = 0;
    const ShapeBuf t = Tri(V(1, 0, 0), V(0, 2, 0), V(0, 0, -3), V(0, 0, 1, 0));
    qmTriangleProjectInterval(lo, hi, TriBoxData(t), V(2, 1, 1, 0)); // not normalised
    EXPECT_FLOAT_EQ(lo, -3.0f);
    EXPECT_FLOAT_EQ(hi, 2.0f);
}

TEST(qCollideTriangleBox, LevelTriangleGivesTheTopCornersOrTheClippedCorner)
{
    PoisonedContacts<6> out;
    ASSERT_EQ(qCollideTriangleBox(kTriBoxLevel.data(), kTriBoxSmall.data(), nullptr, kAll, out.c, 5, 0), 4);
    const Vec4 corners[4] = {V(0.5f, 0.5f, -0.5f), V(-0.5f, 0.5f, -0.5f), V(0.5f, 0.5f, 0.5f),
                             V(-0.5f, 0.5f, 0.5f)};
    for (int i = 0; i < 4; ++i)
    {
        ExpectContactMatch(out.c[i], corners[i], V(0, 1, 0, 0), 0.1f, 1e-6f);
        EXPECT_EQ(out.c[i].featureA, 7);
        EXPECT_BITS(out.c[i].time, 0.0f);
        EXPECT_EQ(out.c[i].featureB, Bits(PoisonFloat()) & 0xFFFF);
    }
    EXPECT_TRUE(out.Untouched(4));
    for (int capacity = 1; capacity <= 3; ++capacity)
    {
        SCOPED_TRACE(capacity);
        PoisonedContacts<4> one;
        ASSERT_EQ(
            qCollideTriangleBox(kTriBoxLevel.data(), kTriBoxSmall.data(), nullptr, kAll, one.c, capacity, 0),
            1);
        ExpectContactMatch(one.c[0], V(0.5f, 0.4f, 0.5f), V(0, 1, 0, 0), 0.1f, 1e-6f);
        EXPECT_EQ(one.c[0].featureA, 7);
        EXPECT_TRUE(one.Untouched(1));
    }
}

TEST(qCollideTriangleBox, TiltDecidesBetweenVertexAndFace)
{
    const ShapeBuf box = Box(V(-1, -1, -1), V(1, 1, 1));
    struct Row
    {
        const char* name;
        float rise; // height of v1 and v2 above v0
        int feature;
    } rows[] = {{"tilted about 17 degrees", 1.2f, 1}, {"tilted about 4 degrees", 0.3f, 7}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Vec4 v0 = V(0, 0.8f, 0), v1 = V(3, 0.8f + row.rise, 4), v2 = V(-3, 0.8f + row.rise, 4);
        Vec4 n = {0, 24, -6 * row.rise, 0};
        const float len = solid::Length(n);
        n = {n.x / len, n.y / len, n.z / len, 0};
        const ShapeBuf tri = Tri(v0, v1, v2, n);
        PoisonedContacts<2> out;
        ASSERT_EQ(qCollideTriangleBox(tri.data(), box.data(), nullptr, kAll, out.c, 1, 0), 1);
        EXPECT_EQ(out.c[0].featureA, row.feature);
        EXPECT_NEAR(out.c[0].depth, 0.2f, 1e-6f);
        if (row.feature == 1)
        {
            ExpectVecNear(out.c[0].point, V(0, 0.8f, 0), 1e-6f, "the vertex");
            ExpectVecBits(out.c[0].normal, V(0, 1, 0, 1), "the box axis");
        }
        else
            ExpectVecBits(out.c[0].normal, n, "the face");
        EXPECT_TRUE(out.Untouched(1));
    }
}

TEST(qCollideTriangleBox, EmptyClipAndSeparatedGiveNothing)
{
    // Beside the box, in a plane that cuts it.
    const ShapeBuf beside = Tri(V(3, 0, -1), V(5, 0, -1), V(3, 0, 1), V(0, 1, 0, 0));
    PoisonedContacts<1> out;
    EXPECT_EQ(qCollideTriangleBox(beside.data(), kTriBoxSmall.data(), nullptr, kAll, out.c, 1, 0), 0);
    EXPECT_TRUE(out.Untouched(0));
}

// Random triangles about a box: flags and capacities against the unflagged, roomy result.
TEST(qCollideTriangleBox, EdgeFlagsAndCapacityOverRandomPlacements)
{
    solid::Random rng{1311};
    const ShapeBuf box = Box(V(-1, -1, -1), V(1, 1, 1));
    int edgeWins = 0;
    for (int trial = 0; trial < 3000; ++trial)
    {
        Vec4 a, b, c, n;
        if (!solid::RandomTriangle(rng, -2.5f, 2.5f, a, b, c, n))
            continue;
        const ShapeBuf tri = Tri(a, b, c, n);
        PoisonedContacts<9> roomy;
        const int k = qCollideTriangleBox(tri.data(), box.data(), nullptr, kAll, roomy.c, 8, 0);
        ASSERT_LE(k, 7);
        EXPECT_TRUE(roomy.Untouched(8));
        if (k == 0)
            continue;
        if (roomy.c[0].featureA >= 4 && roomy.c[0].featureA <= 6)
        {
            ++edgeWins;
            PoisonedContacts<8> flagged;
            const int f =
                qCollideTriangleBox(tri.data(), box.data(), nullptr,
                                    kAll | CollideEdge0 | CollideEdge1 | CollideEdge2, flagged.c, 8, 0);
            for (int i = 0; i < f; ++i)
                EXPECT_TRUE(flagged.c[i].featureA < 4 || flagged.c[i].featureA > 6) << trial;
        }
        if (k > 4)
        {
            // More corners than room: the deepest are kept, in corner order.
            PoisonedContacts<5> four;
            ASSERT_EQ(qCollideTriangleBox(tri.data(), box.data(), nullptr, kAll, four.c, 4, 0), 4);
            EXPECT_TRUE(four.Untouched(4));
            float depths[8];
            for (int i = 0; i < k; ++i)
                depths[i] = roomy.c[i].depth;
            std::sort(depths, depths + k, [](float x, float y) { return x > y; });
            for (int i = 0; i < 4; ++i)
                EXPECT_GE(four.c[i].depth, depths[3]) << trial;
        }
    }
    EXPECT_GT(edgeWins, 10);
}

TEST(qCollideTriangleBox, MovingKeepsTheDeepestAtTheFirstTouchingStep)
{
    const ShapeBuf box = Box(V(-1, -1, -1), V(1, 1, 1));
    // Tilted so that the two corners at x = -1 lie deepest; 0.6 above the hit position.
    const float k = 1.0f / std::sqrt(1.0f + 0.05f * 0.05f);
    const Vec4 n = V(-0.05f * k, k, 0, 0);
    const ShapeBuf tri = Tri(V(-10, 1.5f - 0.5f, -10), V(-10, 1.5f - 0.5f, 20), V(20, 1.5f + 1.0f, -10), n);
    const Vec4 down = V(0, -1.2f, 0, 0); // 2 steps of 0.6
    PoisonedContacts<8> out;
    ASSERT_EQ(qCollideTriangleBox(tri.data(), box.data(), &down, kAll, out.c, 8, 0), 2);
    ExpectVecNear(out.c[0].point, V(-1, 1, -1), 1e-6f, "point");
    ExpectVecNear(out.c[1].point, V(-1, 1, 1), 1e-6f, "point");
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_BITS(out.c[i].time, 0.5f);
        EXPECT_NEAR(out.c[i].depth, 0.15f * k, 1e-5f);
    }
    EXPECT_TRUE(out.Untouched(2));

    // Without depths asked for, the same filter; the depth field stays the caller's.
    PoisonedContacts<8> bare;
    ASSERT_EQ(qCollideTriangleBox(tri.data(), box.data(), &down, CollidePoint, bare.c, 8, 0), 2);
    EXPECT_TRUE(IsPoison(&bare.c[0].depth, sizeof(float)));
    EXPECT_BITS(bare.c[0].time, 0.5f) << "the time is written whatever the flags";
    EXPECT_EQ(bare.c[0].status, Bits(PoisonFloat())) << "the status is the caller's";
    EXPECT_TRUE(IsPoison(&bare.c[0].normal, sizeof(Vec4)));

    // Missing the box: nothing.
    const Vec4 aside = V(0, 0, 30, 0);
    PoisonedContacts<1> miss;
    EXPECT_EQ(qCollideTriangleBox(tri.data(), box.data(), &aside, kAll, miss.c, 1, 0), 0);
    EXPECT_TRUE(miss.Untouched(0));
}

// A box of no height: with no motion across its flat axis that axis takes no part in the step count (5
// steps here); with any motion across it, 100 steps.
TEST(qCollideTriangleBox, FlatBoxSteps)
{
    const ShapeBuf flat = Box(V(-1, 0, -1), V(1, 0, 1));
    // Within 0.05 of the flat box's plane, which the box clip keeps whole.
    const ShapeBuf wall =
        Tri(V(3, -0.05f, -0.5f), V(3.5f, 0.05f, 0), V(3, -0.05f, 0.5f), V(-0.1961161f, 0.9805807f, 0, 0));
    struct Row
    {
        Vec4 motion;
        float time;
        int steps;
    } rows[] = {{V(-3, 0, 0, 0), 5}, {V(-3, 0.003f, 0, 0), 100}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.steps);
        PoisonedContacts<4> out;
        ASSERT_GE(qCollideTriangleBox(wall.data(), flat.data(), &row.motion, kAll, out.c, 4, 0), 1);
        const float steps = out.c[0].time * float(row.steps);
        EXPECT_NEAR(steps, std::round(steps), 1e-3f) << "a whole step";
        EXPECT_GE(out.c[0].time, 0.65f);
        EXPECT_LE(out.c[0].time, 0.8f);
        if (row.steps == 100)
            EXPECT_LT(out.c[0].time, 0.79f) << "finer than the five steps of the x extent";
        EXPECT_FALSE(std::isnan(out.c[0].depth));
    }
}

TEST(qCollideTriangleBox, OrientedBoxAndReversedOrders)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 1, 0, 0), 0.7853982f);
    const ShapeBuf turned = ShapeBuf::Of(ShapeOrientedBoxData{V(0, 0, 0), q, {0.5f, 0.5f, 0.5f}});
    PoisonedContacts<5> out;
    ASSERT_EQ(ShapePairTable[ShapeTriangle][ShapeOrientedBox](kTriBoxLevel.data(), turned.data(), nullptr,
                                                              kAll, out.c, 5, 0),
              4);
    const float d = std::sqrt(0.5f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(std::hypot(out.c[i].point.x, out.c[i].point.z), d, 1e-5f);
        EXPECT_NEAR(out.c[i].point.y, 0.5f, 1e-5f);
        EXPECT_TRUE(std::fabs(out.c[i].point.x) < 1e-5f || std::fabs(out.c[i].point.z) < 1e-5f)
            << "a corner of the box turned by 45 degrees";
        ExpectVecNear(out.c[i].normal, V(0, 1, 0, 0), 1e-6f, "normal");
        EXPECT_NEAR(out.c[i].depth, 0.1f, 1e-5f);
    }
    EXPECT_TRUE(out.Untouched(4));

    // The box first: opposite normals, points moved on by time x motion, the triangle's feature in B.
    const Vec4 up = V(0, 1.2f, 0, 0); // the box rising into the triangle above it
    const ShapeBuf high = Tri(V(-10, 1.0f, -10), V(-10, 1.0f, 20), V(20, 1.0f, -10), V(0, 1, 0, 0));
    PoisonedContacts<5> forward, reversed;
    const Vec4 down = V(0, -1.2f, 0, 0);
    const int f = qCollideTriangleBox(high.data(), kTriBoxSmall.data(), &down, kAll, forward.c, 5, 0);
    ASSERT_GT(f, 0);
    const int r = ShapePairTable[ShapeBox][ShapeTriangle](kTriBoxSmall.data(), high.data(), &up, kAll,
                                                          reversed.c, 5, 0);
    ASSERT_EQ(r, f);
    for (int i = 0; i < r; ++i)
    {
        ExpectVecNear(
            reversed.c[i].point,
            V(forward.c[i].point.x, forward.c[i].point.y + forward.c[i].time * 1.2f, forward.c[i].point.z, 1),
            1e-6f, "point");
        EXPECT_BITS(reversed.c[i].normal.y, -forward.c[i].normal.y);
        EXPECT_EQ(reversed.c[i].featureB, forward.c[i].featureA);
        EXPECT_EQ(reversed.c[i].featureA, 8);
    }
    PoisonedContacts<5> orientedReversed;
    EXPECT_EQ(ShapeVsTriangleTable[ShapeOrientedBox](turned.data(), kTriBoxLevel.data(), nullptr, kAll,
                                                     orientedReversed.c, 5, 0),
              4);
    EXPECT_EQ(orientedReversed.c[0].featureA, 8);
    EXPECT_EQ(orientedReversed.c[0].featureB, 7);
    ExpectVecNear(orientedReversed.c[0].normal, V(0, -1, 0, 0), 1e-6f, "normal");
}

TEST(qCollideTriangleBox, BruteForceAgreesWithSampledDistance)
{
    solid::Random rng{1312};
    int touching = 0, apart = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        Vec4 a, b, c, n;
        if (!solid::RandomTriangle(rng, -2, 2, a, b, c, n))
            continue;
        const Vec4 lo = rng.Point(-1.5f, 0.5f);
        const Vec4 hi = {lo.x + rng.In(0.3f, 1.5f), lo.y + rng.In(0.3f, 1.5f), lo.z + rng.In(0.3f, 1.5f), 1};
        const ShapeBuf tri = Tri(a, b, c, n);
        const ShapeBuf box = Box(lo, hi);
        const int steps = 60;
        float gap = 3.4e38f;
        for (const Vec4& p : solid::SampleTriangle(a, b, c, steps))
            gap = std::min(gap, solid::Box(p, lo, hi));
        const float step = 4.0f * std::sqrt(2.0f) / steps;
        // The box clip counts a polygon whose every point lies within 0.1 inside a face plane as outside
        // it, so shallower overlaps may go unreported.
        if (gap > -0.1f && gap < step)
            continue;
        PoisonedContacts<8> out;
        const int k = TriangleVsShapeTable[ShapeBox](tri.data(), box.data(), nullptr, kAll, out.c, 8, 0);
        SCOPED_TRACE(trial);
        ASSERT_EQ(k > 0, gap < 0.0f) << "gap " << gap;
        if (k == 0)
        {
            ++apart;
            continue;
        }
        ++touching;
        // Along an unsnapped axis the depth is the overlap of the two intervals along the normal.
        const ContactRecord& r0 = out.c[0];
        if (r0.featureA != 7)
        {
            const Vec4& m = r0.normal;
            const float boxHi = std::max(lo.x * m.x, hi.x * m.x) + std::max(lo.y * m.y, hi.y * m.y) +
                                std::max(lo.z * m.z, hi.z * m.z);
            const float triLo = std::min({solid::Dot(a, m), solid::Dot(b, m), solid::Dot(c, m)});
            EXPECT_NEAR(r0.depth, boxHi - triLo, 1e-3f);
        }
        for (int i = 0; i < k; ++i)
        {
            // Corner points lie on the box within their depth of the triangle; the others within the
            // bounds of the clipped triangle (the clip keeps points within 0.1 of a face).
            const Vec4& p = out.c[i].point;
            EXPECT_LE(solid::Box(p, lo, hi), 0.1f + 1e-3f);
            const Vec4 tlo = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}),
                              1};
            const Vec4 thi = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}),
                              1};
            const bool corner = solid::Triangle(p, a, b, c) <= out.c[i].depth + 1e-3f;
            EXPECT_TRUE(corner || solid::Box(p, tlo, thi) <= 1e-3f);
        }
    }
    EXPECT_GT(touching, 30);
    EXPECT_GT(apart, 30);
}
} // namespace
