// Two triangles: the chain-link cut, planes touched but not crossed, the capacity, the swept candidates
// ordered by time, and a brute-force check against edge-through-triangle crossings.
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/SolidDistance.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideTriangle.h"

#include <algorithm>
#include <cmath>

namespace
{
// B lies in z = 0; its edge v2-v0 crosses x = 0 at y = 2/3.
const ShapeBuf kTriTriB = Tri(V(-2, -2, 0), V(2, -2, 0), V(1, 2, 0), V(0, 0, 1, 0));

TEST(qCollideTriangleTriangle, ChainLinksGiveTheCutInsideAndTheBoundaryCrossing)
{
    // A in x = 0: edge v0-v1 passes through B at the origin, edge v0-v2 crosses B's plane beyond it.
    const ShapeBuf A = Tri(V(0, 0, -1), V(0, 0, 1), V(0, 5, 1), V(1, 0, 0, 0));
    PoisonedContacts<4> out;
    ASSERT_EQ(
        ShapePairTable[ShapeTriangle][ShapeTriangle](A.data(), kTriTriB.data(), nullptr, kAll, out.c, 3, 0),
        2);
    ExpectContactMatch(out.c[0], V(0, 0, 0), V(0, 0, 1, 0), 1.0f, 1e-6f);
    ExpectContactMatch(out.c[1], V(0, 2.0f / 3.0f, 0), V(0, 0, 1, 0), 1.0f, 1e-6f);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(out.c[i].status, 0u);
        EXPECT_BITS(out.c[i].time, 0.0f);
    }
    EXPECT_TRUE(out.Untouched(2));
    EXPECT_TRUE(out.Untouched(3));

    // Capacity 1: the first found, the point inside.
    PoisonedContacts<2> one;
    ASSERT_EQ(qCollideTriangleTriangle(A.data(), kTriTriB.data(), nullptr, kAll, one.c, 1, 0), 1);
    ExpectVecNear(one.c[0].point, V(0, 0, 0), 1e-6f, "point");
    EXPECT_TRUE(one.Untouched(1));

    // Mostly below B: the normal turns to -n, the depth is the highest vertex's height.
    const ShapeBuf below = Tri(V(0, 0, 0.25f), V(0, 0, -1), V(0, 5, -1), V(1, 0, 0, 0));
    PoisonedContacts<3> down;
    ASSERT_GE(qCollideTriangleTriangle(below.data(), kTriTriB.data(), nullptr, kAll, down.c, 3, 0), 1);
    ExpectContactMatch(down.c[0], V(0, 0, 0), V(0, 0, -1, 0), 0.25f, 1e-6f);
}

TEST(qCollideTriangleTriangle, TouchingWithoutCrossingGivesNothing)
{
    struct Row
    {
        const char* name;
        ShapeBuf A;
    } rows[] = {
        {"within B's plane", Tri(V(-0.5f, -0.5f, 0), V(0.5f, -0.5f, 0), V(0, 0.5f, 0), V(0, 0, 1, 0))},
        {"one vertex on the plane, the rest above", Tri(V(0, 0, 0), V(0, 0, 1), V(0, 1, 1), V(1, 0, 0, 0))},
        {"above", Tri(V(0, 0, 0.1f), V(0, 0, 1), V(0, 1, 1), V(1, 0, 0, 0))},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PoisonedContacts<2> out;
        EXPECT_EQ(qCollideTriangleTriangle(row.A.data(), kTriTriB.data(), nullptr, kAll, out.c, 2, 0), 0);
        EXPECT_TRUE(out.Untouched(1));
    }
}

TEST(qCollideTriangleTriangle, SweptCandidatesInTimeOrder)
{
    // A, tilted above B and straddling its edges, falls through B's plane.
    const ShapeBuf A = Tri(V(-3, 0, 1), V(3, 0.5f, 1.2f), V(0, -1, 1.4f), V(0, 0, 1, 0));
    const Vec4 fall = V(0, 0, -2, 0);
    PoisonedContacts<17> roomy;
    const int all = qCollideTriangleTriangle(A.data(), kTriTriB.data(), &fall, kAll, roomy.c, 16, 0);
    ASSERT_GE(all, 5);
    EXPECT_TRUE(roomy.Untouched(all));
    for (int i = 1; i < all; ++i)
        EXPECT_LE(roomy.c[i - 1].time, roomy.c[i].time);
    for (int i = 0; i < all; ++i)
    {
        EXPECT_LE(solid::Dot(roomy.c[i].normal, fall), 0.0f) << "normals oppose the motion";
        EXPECT_EQ(roomy.c[i].status, 0u);
    }
    PoisonedContacts<3> two;
    ASSERT_EQ(qCollideTriangleTriangle(A.data(), kTriTriB.data(), &fall, kAll, two.c, 2, 0), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_BITS(two.c[i].time, roomy.c[i].time);
        ExpectVecBits(two.c[i].point, roomy.c[i].point, "point");
    }
    EXPECT_TRUE(two.Untouched(2));

    // Three vertices reaching B at one time keep the order found: v0, v1, v2.
    const ShapeBuf level = Tri(V(-0.5f, -0.5f, 1), V(0.5f, -0.5f, 1), V(0, 0.5f, 1), V(0, 0, 1, 0));
    PoisonedContacts<4> same;
    ASSERT_EQ(qCollideTriangleTriangle(level.data(), kTriTriB.data(), &fall, kAll, same.c, 4, 0), 3);
    const auto& L = *static_cast<const ShapeTriangleData*>(level.data());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(same.c[i].time, 0.5f);
        ExpectVecNear(same.c[i].point, V(L.vertex[i].x, L.vertex[i].y, 0), 1e-6f, "vertex");
    }
    EXPECT_TRUE(same.Untouched(3));
}

// How far from the triangle segment pq passes through its plane (textbook crossing); large when it does
// not reach the plane.
float TriTriSegmentMiss(const Vec4& p, const Vec4& q, const Vec4& a, const Vec4& b, const Vec4& c)
{
    const Vec4 ab = solid::Sub(b, a), ac = solid::Sub(c, a);
    const Vec4 n = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x, 0};
    const float sp = solid::Dot(solid::Sub(p, a), n), sq = solid::Dot(solid::Sub(q, a), n);
    if ((sp > 0) == (sq > 0))
        return 1e9f;
    const float t = sp / (sp - sq);
    return solid::Triangle(solid::Lerp(p, q, t), a, b, c);
}

TEST(qCollideTriangleTriangle, BruteForceAgreesWithEdgeCrossings)
{
    solid::Random rng{1341};
    int touching = 0, apart = 0;
    for (int trial = 0; trial < 600; ++trial)
    {
        Vec4 v[6];
        Vec4 n[2];
        bool thin = false;
        for (int t = 0; t < 2; ++t)
        {
            for (int k = 0; k < 3; ++k)
                v[3 * t + k] = rng.Point(-2, 2);
            const Vec4 ab = solid::Sub(v[3 * t + 1], v[3 * t]), ac = solid::Sub(v[3 * t + 2], v[3 * t]);
            n[t] = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x, 0};
            const float len = solid::Length(n[t]);
            thin = thin || len < 0.5f;
            n[t] = {n[t].x / len, n[t].y / len, n[t].z / len, 0};
        }
        if (thin)
            continue;
        float miss = 1e9f;
        for (int t = 0; t < 2; ++t)
        {
            const Vec4* a = &v[3 * t];
            const Vec4* o = &v[3 - 3 * t];
            for (int e = 0; e < 3; ++e)
                miss = std::min(miss, TriTriSegmentMiss(a[e], a[(e + 1) % 3], o[0], o[1], o[2]));
        }
        // The inside test of the cut allows 0.002 of the triangle's span.
        if (miss >= 1e-4f && miss < 0.02f)
            continue;
        const bool crosses = miss < 1e-4f;
        const ShapeBuf A = Tri(v[0], v[1], v[2], n[0]);
        const ShapeBuf B = Tri(v[3], v[4], v[5], n[1]);
        PoisonedContacts<5> out;
        const int k = qCollideTriangleTriangle(A.data(), B.data(), nullptr, kAll, out.c, 4, 0);
        SCOPED_TRACE(trial);
        ASSERT_EQ(k > 0, crosses);
        EXPECT_TRUE(out.Untouched(4));
        if (k == 0)
        {
            ++apart;
            continue;
        }
        ++touching;
        for (int i = 0; i < k; ++i)
        {
            // On A's cut, within the inside tolerance of B.
            EXPECT_LE(solid::Triangle(out.c[i].point, v[0], v[1], v[2]), 1e-4f);
            EXPECT_LE(solid::Triangle(out.c[i].point, v[3], v[4], v[5]), 0.02f);
            EXPECT_NEAR(std::fabs(out.c[i].normal.z), std::fabs(n[1].z), 1e-6f) << "B's normal";
        }
    }
    EXPECT_GT(touching, 40);
    EXPECT_GT(apart, 40);
}
} // namespace
