// The world layer's small helpers: exact results on the edges the callers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "world/WorldHelpers.h"

TEST(WorldHelpers, VectorHelpers)
{
    // Only x, y and z count, so w = 5 is ignored, and the check has no tolerance: y = -0.0001 is
    // non-zero.
    EXPECT_TRUE(qmVec3IsZero({0, 0, 0, 5}));
    EXPECT_FALSE(qmVec3IsZero({0, -0.0001f, 0, 0}));
    Vec4 exact = {3, 4, 0, 1};
    // A 3-4-5 vector sits exactly at the limit and is left as is.
    qmVec3ClampLength(exact, 5.0f);
    EXPECT_EQ(exact.x, 3.0f) << "length exactly max stays";
    Vec4 longer = {6, 8, 0, 7};
    // A 6-8-10 vector is scaled by 5 / 10 to (3, 4); w keeps 7.
    qmVec3ClampLength(longer, 5.0f);
    EXPECT_NEAR(longer.x, 3.0f, 1e-6f);
    EXPECT_NEAR(longer.y, 4.0f, 1e-6f);
    EXPECT_EQ(longer.w, 7.0f);

    // A 90-degree turn about z, with half angle pi/4 in the sine and cosine.
    const Quaternion quarterZ = {0, 0, std::sin(0.7853982f), std::cos(0.7853982f)};
    Vec4 out{};
    // The inverse turn takes +x to -y; w is copied from the input.
    qmQuatInverseRotateVector(out, quarterZ, {1, 0, 0, 1});
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, -1.0f, 1e-6f);
    EXPECT_EQ(out.w, 1.0f);

    const float corners[12] = {1, 0, 0, 9, 9, 9, 0, 2, 0, 1, 1, 1};
    Vec4 edges[3];
    TriangleEdges(edges, corners);
    EXPECT_EQ(edges[0].x, 1.0f);
    EXPECT_EQ(edges[1].y, -1.0f);
    EXPECT_EQ(edges[2].y, 1.0f);
    EXPECT_EQ(edges[2].z, -1.0f);
}

TEST(WorldHelpers, TangentFrameLeavesOutputsOnDegenerateCoordinates)
{
    Vec4 t = {7, 7, 7, 7}, b = {8, 8, 8, 8};
    const float same[2] = {0.5f, 0.5f};
    // All three texture coordinates are equal, so the UV area is zero and both outputs keep their
    // old values.
    qmTriangleTangentFrame({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, same, same, same, &t, &b);
    EXPECT_EQ(t.x, 7.0f);
    EXPECT_EQ(b.x, 8.0f);
    const float uv0[2] = {0, 0}, uv1[2] = {1, 0}, uv2[2] = {0, 1};
    // U runs along x and v along y, so the tangent lies on x and the bitangent on y; signs are not
    // checked.
    qmTriangleTangentFrame({0, 0, 0, 1}, {2, 0, 0, 1}, {0, 3, 0, 1}, uv0, uv1, uv2, &t, &b);
    EXPECT_NEAR(std::fabs(t.x), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(b.y), 1.0f, 1e-5f);
}

TEST(WorldHelpers, PlanarShadowAndReflection)
{
    // The ground plane y = 0 and a light straight above: a point drops onto the plane.
    Matrix44 shadow;
    const Vec4 plane = {0, 1, 0, 0}, light = {0, 10, 0, 1};
    qmMatPlanarShadow(shadow, plane, light);
    const float p[4] = {2, 5, 3, 1};
    float r[4] = {};
    // Transforms p as a row vector, r = p * shadow.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            r[j] += p[i] * shadow.m[i][j];
    EXPECT_NEAR(r[1] / r[3], 0.0f, 1e-5f);
    // Seen from the light at height 10, the point at height 5 lands at x = 2 * 10 / (10 - 5) = 4.
    EXPECT_NEAR(r[0] / r[3], 2.0f * 10.0f / 5.0f, 1e-4f);

    Matrix44 m = {{{1, 2, 3, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {9, 9, 9, 1}}};
    Matrix44 out = {{{0}}};
    out.m[3][0] = 42.0f;
    // Reflecting about y = 0 negates the y column of the rows that are written: 2 becomes -2 and 1
    // becomes -1.
    qmMatReflectRows(out, m, {0, 1, 0, 0});
    EXPECT_EQ(out.m[0][1], -2.0f);
    EXPECT_EQ(out.m[1][1], -1.0f);
    EXPECT_EQ(out.m[3][0], 42.0f) << "the translation row is not written";
}

TEST(WorldHelpers, SortedPairsHashCursorAndTargetPoints)
{
    const SortedPair table[] = {{1, 10}, {0x7fffffffu, 20}, {0x80000001u, 30}, {0xfffffff0u, 40}};
    // A count of 0 finds nothing.
    EXPECT_EQ(SortedPairTable::Find(1, table, 0), nullptr);
    // Keys at and above 0x80000000 are found, so the table is searched in unsigned order.
    EXPECT_EQ(SortedPairTable::Find(0x80000001u, table, 4)->value, 30u);
    EXPECT_EQ(SortedPairTable::Find(0xfffffff0u, table, 4)->value, 40u);
    EXPECT_EQ(SortedPairTable::Find(2, table, 4), nullptr);

    // Each entry is a key word and a value word; key 0 marks the empty entry at index 2.
    uint32_t entries[4 * 2] = {5, 50, 9, 90, 0, 0, 3, 30}; // capacity 4, two words
    HashTableView view{entries, 4, 2};
    HashCursor hit{&view, 9, -1};
    EXPECT_EQ(hit.Find(), entries + 2) << "probes from 9 mod 4 = 1";
    // 13 mod 4 = 1, index 1 holds 9, and the probe stops at the empty index 2 and caches it.
    HashCursor miss{&view, 13, -1};
    EXPECT_EQ(miss.Find(), entries + 4) << "the empty entry where it would go";
    EXPECT_EQ(miss.cached, 2);
    // With index 2 filled, 11 starts at index 3, finds no empty entry in four probes and returns
    // null.
    entries[4] = 7;
    HashCursor full{&view, 11, -1};
    EXPECT_EQ(full.Find(), nullptr) << "a full table ends after one round";

    TargetPoint points[2] = {};
    TargetPointList list{2, 0, points};
    // A weight of 1.5 is stored as 1 and NaN as 0; the third add finds the list full and is
    // dropped.
    TargetPointList::Add(&list, 1, 2, 3, {1, 1, 1, 1}, 1.5f, 4);
    TargetPointList::Add(&list, 1, 2, 3, {1, 1, 1, 1}, std::numeric_limits<float>::quiet_NaN(), 4);
    TargetPointList::Add(&list, 1, 2, 3, {1, 1, 1, 1}, 0.5f, 4);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(points[0].weight, 1.0f);
    EXPECT_EQ(points[1].weight, 0.0f);
}
