// Box-box contact tests: worked cases, the oriented forms against the axis-aligned one, and a brute-force
// check of touch and depth against sampled separation.
#include "physics/collision/qCollideBox.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollidePairTable.h"

#include "../PhysicsTestUtil.h"
#include "support/Fnv1a.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{
Quaternion BoxTurn(float x, float y, float z, float angle)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    Quaternion q;
    qmQuatFromAxisAngle(q, V(x / l, y / l, z / l, 0), angle);
    return q;
}

TEST(CollideBox, AxisAligned)
{
    struct Case
    {
        ShapeBoxData a, b;
        int count;
        Vec4 normal, point;
        float depth;
    };
    const Case cases[] = {
        // Equal boxes: the first least extent's axis, A's centre at B's: +x.
        {{V(0, 0, 0), V(2, 4, 6)}, {V(0, 0, 0), V(2, 4, 6)}, 1, V(1, 0, 0, 1), V(1, 2, 3), 2.0f},
        // Touching on a face: depth 0, the normal on that axis only.
        {{V(2, 0, 0), V(3, 1, 1)}, {V(0, 0, 0), V(2, 1, 1)}, 1, V(1, 0, 0, 1), V(2, 0.5f, 0.5f), 0.0f},
        {{V(0, -1, 0), V(1, 0, 1)}, {V(0, 0, 0), V(1, 1, 1)}, 1, V(0, -1, 0, 1), V(0.5f, 0, 0.5f), 0.0f},
        // Overlapping by 0.5 on y, more on the others: a unit normal, never (1, 1, 0).
        {{V(0.5f, 0.5f, 0), V(1.5f, 1.5f, 1)},
         {V(0, 0, 0), V(1, 1, 1)},
         1,
         V(1, 0, 0, 1),
         V(0.75f, 0.75f, 0.5f),
         0.5f},
        {{V(0, 0.75f, 0), V(1, 1.75f, 1)},
         {V(0, 0, 0), V(1, 1, 1)},
         1,
         V(0, 1, 0, 1),
         V(0.5f, 0.875f, 0.5f),
         0.25f},
        // Apart.
        {{V(0, 1.01f, 0), V(1, 2, 1)}, {V(0, 0, 0), V(1, 1, 1)}, 0, {}, {}, 0},
    };
    for (const Case& c : cases)
    {
        PoisonedContacts<2> out;
        ASSERT_EQ(qCollideBoxBox(&c.a, &c.b, nullptr, kAll, out.c, 2, 0), c.count);
        if (c.count)
        {
            ExpectContactMatch(out.c[0], c.point, c.normal, c.depth, 0.0f);
            EXPECT_BITS(out.c[0].time, 0.0f);
        }
        EXPECT_TRUE(out.Untouched(1));
    }
}

TEST(CollideBox, OrientedFormsAgree)
{
    const ShapeBoxData a = {V(-1, -1, -1), V(1, 1, 1)};
    const Quaternion identity{0, 0, 0, 1};
    // An identity-oriented box matches the axis-aligned result.
    const ShapeOrientedBoxData b{V(0.5f, 1.6f, 0.2f), identity, {1, 1, 1}};
    const ShapeBoxData bAligned = {V(-0.5f, 0.6f, -0.8f), V(1.5f, 2.6f, 1.2f)};
    PoisonedContacts<1> o, p;
    ASSERT_EQ(qCollideBoxOrientedBox(&a, &b, nullptr, kAll, o.c, 1, 0), 1);
    ASSERT_EQ(qCollideBoxBox(&a, &bAligned, nullptr, kAll, p.c, 1, 0), 1);
    ExpectVecNear(o.c[0].normal, p.c[0].normal, 1e-6f);
    EXPECT_NEAR(o.c[0].depth, p.c[0].depth, 1e-6f);

    // A corner poking into a face: that corner is the point.
    const Quaternion tilt = BoxTurn(1, 0, 1, 0.61547971f); // a body diagonal turned onto -y... roughly
    const ShapeOrientedBoxData poke{V(0, 2.5f, 0), BoxTurn(1, 1, 0, 0.9f), {1, 1, 1}};
    PoisonedContacts<1> corner;
    if (qCollideBoxOrientedBox(&a, &poke, nullptr, kAll, corner.c, 1, 0) == 1 &&
        std::fabs(corner.c[0].normal.y) > 0.99f)
    {
        // The point is B's lowest corner.
        Vec4 lowest = poke.centre;
        float y = 1e30f;
        for (int i = 0; i < 8; ++i)
        {
            Vec4 l = V((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, 0);
            Vec4 w;
            Matrix44 m{};
            qmQuatToMatrix3x3Transposed(m, poke.orientation);
            w = {l.x * m.m[0][0] + l.y * m.m[1][0] + l.z * m.m[2][0],
                 l.x * m.m[0][1] + l.y * m.m[1][1] + l.z * m.m[2][1],
                 l.x * m.m[0][2] + l.y * m.m[1][2] + l.z * m.m[2][2], 0};
            if (poke.centre.y + w.y < y)
            {
                y = poke.centre.y + w.y;
                lowest = V(poke.centre.x + w.x, poke.centre.y + w.y, poke.centre.z + w.z);
            }
        }
        ExpectVecNear(corner.c[0].point, lowest, 1e-5f);
        EXPECT_NEAR(corner.c[0].depth, 1.0f - y, 1e-5f);
    }
    (void)tilt;

    // Box first against oriented first: the same contact with the normal turned round.
    PoisonedContacts<1> ab, ba;
    ASSERT_EQ(qCollideBoxOrientedBox(&a, &poke, nullptr, kAll, ab.c, 1, 0), 1);
    ASSERT_EQ(qCollideOrientedBoxBox(&poke, &a, nullptr, kAll, ba.c, 1, 0), 1);
    EXPECT_BITS(ba.c[0].normal.y, -ab.c[0].normal.y);
    ExpectVecBits(ba.c[0].point, ab.c[0].point);

    // Two oriented boxes with A at the origin unturned equal the axis-aligned A.
    const ShapeOrientedBoxData aOriented{V(0, 0, 0), identity, {1, 1, 1}};
    PoisonedContacts<1> oo;
    ASSERT_EQ(qCollideOrientedBoxOrientedBox(&aOriented, &poke, nullptr, kAll, oo.c, 1, 0), 1);
    ExpectContactMatch(oo.c[0], ab.c[0].point, ab.c[0].normal, ab.c[0].depth, 1e-6f);

    // A turned a quarter about y is an axis-aligned box in the world: the same contact as that box.
    const ShapeOrientedBoxData aTurned{V(3, 0, 0), BoxTurn(0, 1, 0, 1.5707964f), {1, 2, 3}};
    const ShapeBoxData aWorld = {V(0, -2, -1), V(6, 2, 1)};
    const ShapeOrientedBoxData other{V(3.5f, 2.5f, 0.5f), BoxTurn(0.2f, 0.3f, 1, 0.7f), {1, 1, 0.5f}};
    PoisonedContacts<1> t1, t2;
    ASSERT_EQ(qCollideOrientedBoxOrientedBox(&aTurned, &other, nullptr, kAll, t1.c, 1, 0),
              qCollideBoxOrientedBox(&aWorld, &other, nullptr, kAll, t2.c, 1, 0));
    EXPECT_NEAR(t1.c[0].depth, t2.c[0].depth, 1e-4f);
    ExpectVecNear(t1.c[0].normal, V(t2.c[0].normal.x, t2.c[0].normal.y, t2.c[0].normal.z, t1.c[0].normal.w),
                  1e-4f);
    ExpectVecNear(t1.c[0].point, t2.c[0].point, 1e-4f);
}

TEST(CollideBox, FlatFaceOnALargerFaceTouchesUnderTheSmallerBox)
{
    // A small box sunk flat into a wide slab: the point lies in the overlap under the small box, never at a
    // far corner of the slab (an impulse there spins a body that landed flat).
    const Quaternion identity{0, 0, 0, 1};
    const ShapeOrientedBoxData slab{V(0, -0.5f, 0), identity, {5, 0.5f, 5}};
    const ShapeOrientedBoxData cube{V(-2, 0.45f, 0.25f), identity, {0.5f, 0.5f, 0.5f}};
    struct Case
    {
        const ShapeOrientedBoxData *a, *b;
        float normalY;
    };
    const Case cases[] = {{&cube, &slab, 1.0f}, {&slab, &cube, -1.0f}};
    for (const Case& c : cases)
    {
        PoisonedContacts<1> out;
        ASSERT_EQ(qCollideOrientedBoxOrientedBox(c.a, c.b, nullptr, kAll, out.c, 1, 0), 1);
        EXPECT_NEAR(out.c[0].normal.y, c.normalY, 1e-6f);
        EXPECT_NEAR(out.c[0].depth, 0.05f, 1e-5f);
        EXPECT_NEAR(out.c[0].point.x, -2.0f, 1e-5f);
        EXPECT_NEAR(out.c[0].point.z, 0.25f, 1e-5f);
        EXPECT_GE(out.c[0].point.y, -0.05f - 1e-5f);
        EXPECT_LE(out.c[0].point.y, 1e-5f);
    }
}

TEST(CollideBox, FaceAxesSeparateAndMeasure)
{
    // B placed along one face normal of either box, 0.01 beyond touching or 0.01 into A: apart on that axis
    // alone (nothing written), or touching with that axis's depth. The own-axis cases check that B's own
    // ranges found by the separation test carry into the depth.
    const ShapeBoxData a = {V(-1, -1, -1), V(1, 1, 1)};
    struct Case
    {
        const char* name;
        Quaternion turn;
        int ownAxis; // -1: the world axis `worldAxis`; else B's own axis
        int worldAxis;
    };
    const Case cases[] = {
        {"world x, B square", BoxTurn(0, 0, 1, 0.0f), -1, 0},
        {"world y, B turned about y", BoxTurn(0, 1, 0, 0.52f), -1, 1},
        {"world z, B turned about z", BoxTurn(0, 0, 1, 0.35f), -1, 2},
        // Turned about no world axis: a turn about one makes B's face normals cross axes too.
        {"B's first axis", BoxTurn(1, 2, 3, 0.7f), 0, 0},
        {"B's second axis", BoxTurn(-2, 1, 0.5f, 0.9f), 1, 0},
        {"B's third axis", BoxTurn(0.3f, -1, 2, 0.61f), 2, 0},
    };
    const float half[3] = {2.0f, 2.2f, 2.4f}; // B's faces cover the corner of A they meet
    for (const Case& c : cases)
    {
        Matrix44 m{};
        qmQuatToMatrix3x3Transposed(m, c.turn); // rows: B's axes in the world
        Vec4 n = V(0, 0, 0, 0);
        if (c.ownAxis < 0)
            (&n.x)[c.worldAxis] = 1.0f;
        else
            n = V(m.m[c.ownAxis][0], m.m[c.ownAxis][1], m.m[c.ownAxis][2], 0);
        const float reachA = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
        float reachB = 0.0f;
        for (int k = 0; k < 3; ++k)
            reachB += half[k] * std::fabs(n.x * m.m[k][0] + n.y * m.m[k][1] + n.z * m.m[k][2]);
        for (const float gap : {0.01f, -0.01f})
        {
            const float d = reachA + reachB + gap;
            const ShapeOrientedBoxData b{V(n.x * d, n.y * d, n.z * d), c.turn, {half[0], half[1], half[2]}};
            PoisonedContacts<1> out;
            const int count = qCollideBoxOrientedBox(&a, &b, nullptr, kAll, out.c, 1, 0);
            if (gap > 0.0f)
            {
                EXPECT_EQ(count, 0) << c.name;
                EXPECT_TRUE(out.Untouched(0)) << c.name;
                continue;
            }
            ASSERT_EQ(count, 1) << c.name;
            EXPECT_NEAR(out.c[0].depth, 0.01f, 1e-5f) << c.name;
            const Vec4& normal = out.c[0].normal;
            EXPECT_NEAR(std::fabs(normal.x * n.x + normal.y * n.y + normal.z * n.z), 1.0f, 1e-5f) << c.name;
        }
    }
}

TEST(CollideBox, CrossedEdges)
{
    // A bar along x turned 45 degrees about x (a top edge along x) under a bar along z turned 45 degrees
    // about z (a bottom edge along z): the edges cross, a cross axis wins and the point lies between them.
    const float h = 0.70710678f; // half the diagonal of a unit square
    const ShapeOrientedBoxData a{V(0, 0, 0), BoxTurn(1, 0, 0, 0.78539819f), {5, 0.5f, 0.5f}};
    const ShapeOrientedBoxData b{V(0, 2 * h - 0.05f, 0), BoxTurn(0, 0, 1, 0.78539819f), {0.5f, 0.5f, 5}};
    PoisonedContacts<1> c;
    ASSERT_EQ(qCollideOrientedBoxOrientedBox(&a, &b, nullptr, kAll, c.c, 1, 0), 1);
    EXPECT_NEAR(c.c[0].normal.y, -1.0f, 1e-4f); // from B (above) towards A
    EXPECT_NEAR(c.c[0].depth, 0.05f, 1e-4f);
    ExpectVecNear(c.c[0].point, V(0, h - 0.025f, 0, 1), 1e-4f);
}

TEST(CollideBox, BruteForceSeparation)
{
    // Moving A by depth along the normal leaves the boxes just touching: a little more separates them.
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> at(-2, 2), half(0.3f, 1.5f), angle(0, 3.1f), unit(-1, 1);
    int hits = 0;
    for (int i = 0; i < 300; ++i)
    {
        const ShapeBoxData a = {V(-half(rng), -half(rng), -half(rng)), V(half(rng), half(rng), half(rng))};
        ShapeOrientedBoxData b{V(at(rng), at(rng), at(rng)),
                               BoxTurn(unit(rng), unit(rng), unit(rng) + 2.5f, angle(rng)),
                               {half(rng), half(rng), half(rng)}};
        PoisonedContacts<1> c;
        if (qCollideBoxOrientedBox(&a, &b, nullptr, kAll, c.c, 1, 0) == 0)
            continue;
        ++hits;
        const Vec4 n = c.c[0].normal;
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
        auto moved = [&](float k)
        {
            const float d = c.c[0].depth + k;
            return ShapeBoxData{V(a.min.x + d * n.x, a.min.y + d * n.y, a.min.z + d * n.z),
                                V(a.max.x + d * n.x, a.max.y + d * n.y, a.max.z + d * n.z)};
        };
        PoisonedContacts<1> again;
        const ShapeBoxData out = moved(0.01f), in = moved(-0.01f);
        EXPECT_EQ(qCollideBoxOrientedBox(&out, &b, nullptr, kAll, again.c, 1, 0), 0) << i;
        if (c.c[0].depth > 0.02f)
        {
            EXPECT_EQ(qCollideBoxOrientedBox(&in, &b, nullptr, kAll, again.c, 1, 0), 1) << i;
        }
    }
    EXPECT_GT(hits, 50);
}
// FNV-1a over the bits of each answer; every NaN counts as one value (their payloads follow operand order).
struct BoxAnswerHash : Fnv1a
{
    using Fnv1a::Add;
    void Add(float f)
    {
        if (std::isnan(f))
            Add(0x7FC00000u);
        else
            AddBits(f);
    }
    void Add(const Vec4& v) { Add(v.x), Add(v.y), Add(v.z), Add(v.w); }
};

TEST(CollideBox, OrientedAnswersKeepTheirBits)
{
    // Every answer over a scene of pairs (most apart on a world axis, some on B's own or a cross axis, some
    // touching) and over odd orientations that take the general form (a quaternion too large to square
    // safely, a centre near or at infinity), pinned bit for bit: the quick paths must answer exactly as the
    // full test.
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> at(-4, 4), half(0.2f, 1.5f), unit(-1, 1), angle(0, 3.1f);
    const float inf = std::numeric_limits<float>::infinity();
    BoxAnswerHash hash;
    int touching = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const Vec4 c = V(at(rng), at(rng), at(rng));
        const float h[3] = {half(rng), half(rng), half(rng)};
        const ShapeBoxData a = {V(c.x - h[0], c.y - h[1], c.z - h[2]), V(c.x + h[0], c.y + h[1], c.z + h[2])};
        ShapeOrientedBoxData b{V(at(rng), at(rng), at(rng)),
                               BoxTurn(unit(rng), unit(rng), unit(rng) + 1.5f, angle(rng)),
                               {half(rng), half(rng), half(rng)}};
        switch (i % 16)
        {
        case 13: // not plain: the general form's products
            b.orientation = {b.orientation.x * 1e19f, b.orientation.y * 1e19f, b.orientation.z * 1e19f,
                             b.orientation.w * 1e19f};
            break;
        case 14:
            b.centre.y = i % 32 < 16 ? 3e38f : inf;
            break;
        case 15: // square to the world, and touching on a world axis
            b.orientation = {0, 0, 0, 1};
            b.centre.x = c.x;
            break;
        default:
            break;
        }
        PoisonedContacts<1> out;
        const int count = qCollideBoxOrientedBox(&a, &b, nullptr, kAll, out.c, 1, 0);
        hash.Add(uint32_t(count));
        touching += count;
        if (count)
        {
            hash.Add(out.c[0].point);
            hash.Add(out.c[0].normal);
            hash.Add(out.c[0].depth);
        }
        else
            EXPECT_TRUE(out.Untouched(0)) << i;
    }
    EXPECT_GT(touching, 200);
    EXPECT_EQ(hash.value, 16069262709263758587ull);
}
} // namespace
