// Convex volumes: chains of frustum and occluder groups and the bound tests.
#include <gtest/gtest.h>

#include "world/ConvexVolume.h"

namespace
{
// The box |x|, |y|, |z| <= h as six inward planes.
void Cube(Vec4* out, float h, float cx = 0.0f)
{
    const Vec4 p[6] = {{1, 0, 0, cx - h}, {-1, 0, 0, -cx - h}, {0, 1, 0, -h},
                       {0, -1, 0, -h},     {0, 0, 1, -h},       {0, 0, -1, -h}};
    for (int i = 0; i < 6; ++i)
        out[i] = p[i];
}
} // namespace

TEST(ConvexVolume, EmptyRangeAcceptsEverything)
{
    ConvexVolume v(16);
    const VolumeRange empty = {0, 0};
    const Vec4 c = {1e6f, 0, 0, 1};
    Matrix44 id = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(v.TestSphereFull(c, 1, empty), 1);
    EXPECT_EQ(v.TestSphere(c, 1, empty, 0, 0, nullptr), 1);
    EXPECT_EQ(v.TestBox(c, {1, 1, 1, 0}, empty, 0, 0, nullptr), 1);
    EXPECT_EQ(v.TestOrientedBox(c, {1, 1, 1, 0}, id, empty), 1);
    EXPECT_EQ(v.TestSphereThenBox(c, 1, {1, 1, 1, 0}, id, empty, nullptr), 1);
    EXPECT_EQ(v.FindLastGroup(empty), 0);
}

TEST(ConvexVolume, AFullPoolGivesAnEmptyRangeAndChangesNothing)
{
    ConvexVolume v(8);
    Vec4 cube[6];
    Cube(cube, 1);
    VolumeRange out = {7, 7};
    EXPECT_EQ(v.AddPlanes(&out, cube, 6, false, nullptr, 0).planes, 6);
    const VolumeRange full = v.AddPlanes(&out, cube, 6, false, nullptr, 0);
    EXPECT_EQ(full.first, 0);
    EXPECT_EQ(full.planes, 0);
    EXPECT_EQ(out.planes, 0);
    EXPECT_EQ(v.used, 6);
}

TEST(ConvexVolume, OccludersHideWhatTheyHoldAndAloneAnswerOutside)
{
    ConvexVolume v(64);
    Vec4 big[6], small[6];
    Cube(big, 100);
    Cube(small, 10);
    VolumeRange chain = {0, 0};
    v.AddPlanes(nullptr, big, 6, false, &chain, 0);
    v.AddPlanes(nullptr, small, 6, true, &chain, 0);
    EXPECT_EQ(chain.planes, 12);
    EXPECT_EQ(v.FindLastGroup(chain), 6);
    EXPECT_EQ(v.TestSphereFull({0, 0, 0, 1}, 1, chain), 0) << "inside the occluder: outside";
    EXPECT_EQ(v.TestSphereFull({50, 0, 0, 1}, 1, chain), 1);
    EXPECT_EQ(v.TestSphereFull({10, 0, 0, 1}, 2, chain), 2) << "partly hidden";
    EXPECT_EQ(v.TestSphereFull({500, 0, 0, 1}, 1, chain), 0);

    VolumeRange occludersOnly = {0, 0};
    v.AddPlanes(nullptr, small, 6, true, &occludersOnly, 0);
    for (float x : {0.0f, 50.0f, 500.0f})
        EXPECT_EQ(v.TestSphereFull({x, 0, 0, 1}, 1, occludersOnly), 0) << x;
}

TEST(ConvexVolume, MasksSkipDecidedGroups)
{
    ConvexVolume v(64);
    Vec4 left[6], right[6];
    Cube(left, 10, -50);
    Cube(right, 10, 50);
    VolumeRange chain = {0, 0};
    v.AddPlanes(nullptr, left, 6, false, &chain, 0);
    v.AddPlanes(nullptr, right, 6, false, &chain, 0);
    uint32_t masks[2] = {};
    EXPECT_EQ(v.TestSphere({50, 0, 0, 1}, 1, chain, 0, 0, masks), 1);
    EXPECT_EQ(masks[0], 1u) << "outside group 0";
    EXPECT_EQ(v.TestSphere({-50, 0, 0, 1}, 1, chain, 0x1, 0, masks), 0) << "group 0 never tested";
    EXPECT_EQ(v.TestBox({50, 0, 0, 1}, {1, 1, 1, 0}, chain, 0, 0, masks), 1);
    EXPECT_EQ(v.TestBox({60, 0, 0, 1}, {1, 1, 1, 0}, chain, 0, 0, masks), 2);
}

TEST(ConvexVolume, PortalSeenFromTheEyeBoundsWhatLiesBeyond)
{
    ConvexVolume v(64);
    const Vec4 eye = {0, 0, 0, 1};
    const Vec4 quad[4] = {{-1, -1, 10, 1}, {1, -1, 10, 1}, {1, 1, 10, 1}, {-1, 1, 10, 1}};
    VolumeRange chain = {0, 0};
    const VolumeRange r = v.AddPortal(nullptr, eye, quad, 4, false, &chain, nullptr);
    EXPECT_EQ(r.planes, 5);
    EXPECT_EQ(v.TestSphereFull({0, 0, 20, 1}, 0.1f, r), 1);
    EXPECT_EQ(v.TestSphereFull({0, 0, 5, 1}, 0.1f, r), 0) << "before the portal";
    EXPECT_EQ(v.TestSphereFull({10, 0, 20, 1}, 0.1f, r), 0);
    // Clipped by a restricting volume that keeps x >= 0 only: half the quad remains.
    ConvexVolume w(64);
    const Vec4 half = {1, 0, 0, 0};
    VolumeRange restrict = {0, 0};
    w.AddPlanes(&restrict, &half, 1, false, nullptr, 0);
    Vec4 out[64];
    uint8_t starts[64];
    EXPECT_EQ(w.ClipPolygon(quad, 4, out, 64, starts, restrict), 4);
    EXPECT_EQ(starts[0], 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(out[i].x, 0.0f);
}

// A lone frustum group (a plain view) is answered without walking the chain: the answers must be those of
// the walk, at the planes' edges too, and a group joined to it later sends the test back to the walk.
TEST(ConvexVolume, ALoneFrustumGroupAnswersAsTheChainWalk)
{
    ConvexVolume v(64);
    Vec4 cube[6], other[6];
    Cube(cube, 10);
    Cube(other, 10, 100);
    VolumeRange alone = {0, 0};
    v.AddPlanes(nullptr, cube, 6, false, &alone, 0);

    struct Case
    {
        Vec4 centre;
        float radius;
        int32_t expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, 1, VOLUME_INSIDE},   {{9, 0, 0, 1}, 1, VOLUME_INSIDE},    // touching the plane from inside
        {{9.5f, 0, 0, 1}, 1, VOLUME_CROSSING}, {{11, 0, 0, 1}, 1, VOLUME_CROSSING}, // touching it from outside
        {{11.5f, 0, 0, 1}, 1, VOLUME_OUTSIDE}, {{0, 0, -30, 1}, 5, VOLUME_OUTSIDE},
        {{0, 0, 0, 1}, 50, VOLUME_CROSSING},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(v.TestSphereFull(c.centre, c.radius, alone), c.expected) << c.centre.x << " r " << c.radius;
        EXPECT_EQ(v.TestSphereChain(c.centre, c.radius, alone), c.expected) << c.centre.x << " r " << c.radius;
    }

    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 2000; ++i)
    {
        const Vec4 c = {next() * 40 - 20, next() * 40 - 20, next() * 40 - 20, 1};
        const float r = next() * 8;
        ASSERT_EQ(v.TestSphereFull(c, r, alone), v.TestSphereChain(c, r, alone)) << i;
    }

    // A group of another count (four side planes, open along z) answers by the same rule.
    VolumeRange sides = {0, 0};
    v.AddPlanes(nullptr, cube, 4, false, &sides, 0);
    EXPECT_EQ(v.TestSphereFull({0, 0, 1000, 1}, 1, sides), VOLUME_INSIDE);
    EXPECT_EQ(v.TestSphereFull({9.5f, 0, 1000, 1}, 1, sides), VOLUME_CROSSING);
    EXPECT_EQ(v.TestSphereFull({0, 12, -1000, 1}, 1, sides), VOLUME_OUTSIDE);

    // The second group makes a union: a sphere in it alone is inside.
    v.AddPlanes(nullptr, other, 6, false, &alone, 0);
    EXPECT_EQ(v.TestSphereFull({100, 0, 0, 1}, 1, alone), VOLUME_INSIDE);
    EXPECT_EQ(v.TestSphereFull({50, 0, 0, 1}, 1, alone), VOLUME_OUTSIDE);
}
