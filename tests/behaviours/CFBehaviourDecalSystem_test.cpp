// The decal system: its slot table, lifetimes and recycling, quad geometry and the screen placement.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "behaviours/CFBehaviourDecalSystem.h"
#include "world/CFBehaviour.h"

namespace
{
class DecalSystemTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(decals.CreatePool(18, 6)); }

    DecalRecord* Quad(float lifetime, const Vec4& normal = {0.0f, 0.0f, 1.0f, 0.0f})
    {
        return decals.AddQuad({10.0f, 20.0f, 30.0f, 1.0f}, normal, 2.0f, 200, 100, 50, 255, lifetime, 1.0f,
                              0.0f, 0.0f, 1.0f, nullptr);
    }

    std::vector<int16_t> Slots() const
    {
        return std::vector<int16_t>(decals.slots, decals.slots + decals.vertexCapacity);
    }

    CFBehaviourDecalSystem decals{nullptr};
};
} // namespace

TEST_F(DecalSystemTest, SlotTableRunsAndFreeRunLengths)
{
    DecalRecord* a = Quad(5.0f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->firstVertex, 0);
    EXPECT_EQ(a->vertexCount, 6);
    EXPECT_EQ(Slots()[0], -6);
    EXPECT_EQ(Slots()[5], -1);
    EXPECT_EQ(Slots()[6], 12); // the free run after it stores its length
    EXPECT_EQ(decals.firstFreeVertex, 6u);
    EXPECT_EQ(decals.highestUsedVertex, 6u);
    EXPECT_TRUE(decals.phaseFlags & PHASE_UPDATE);

    DecalRecord* b = Quad(5.0f);
    DecalRecord* c = Quad(5.0f);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->firstVertex, 12);
    EXPECT_EQ(decals.liveDecals, 3u);
    EXPECT_EQ(decals.usedVertices, 18u);

    // Freeing the middle one gives a free run of 6 at 6; freeing the first joins them.
    decals.FreeDecal(b);
    EXPECT_EQ(Slots()[6], 6);
    EXPECT_EQ(decals.firstFreeVertex, 6u);
    decals.FreeDecal(a);
    EXPECT_EQ(Slots()[0], 12);
    EXPECT_EQ(decals.firstFreeVertex, 0u);
    EXPECT_EQ(decals.liveDecals, 1u);
}

TEST_F(DecalSystemTest, LifetimesForeverAndZeroNeverFree)
{
    DecalRecord* forever = Quad(kDecalForever);
    DecalRecord* zero = Quad(0.0f);
    DecalRecord* brief = Quad(0.5f);
    ASSERT_NE(forever, nullptr);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(brief, nullptr);
    EXPECT_TRUE(forever->flags & DECAL_NEVER_EXPIRES);
    EXPECT_FALSE(zero->flags & DECAL_NEVER_EXPIRES);
    for (int i = 0; i < 100; ++i)
        decals.Step(0.25f);
    EXPECT_TRUE(forever->flags & DECAL_IN_USE);
    EXPECT_TRUE(zero->flags & DECAL_IN_USE);
    EXPECT_LT(zero->lifetime, 0.0f); // counts on, stays
    EXPECT_FALSE(brief->flags & DECAL_IN_USE);
    EXPECT_EQ(decals.liveDecals, 2u);
    // The zero-lifetime decal is closest to expiry: it is the one to recycle.
    EXPECT_EQ(decals.toRecycle, zero);
}

TEST_F(DecalSystemTest, FullPoolRecyclesOnlyWithOptionBitZero)
{
    DecalRecord* a = Quad(9.0f);
    DecalRecord* b = Quad(3.0f);
    DecalRecord* c = Quad(6.0f);
    ASSERT_TRUE(a && b && c);

    decals.options = 0;
    const std::vector<int16_t> before = Slots();
    EXPECT_EQ(Quad(1.0f), nullptr);
    EXPECT_EQ(Slots(), before);
    EXPECT_EQ(decals.liveDecals, 3u);

    decals.options = DECAL_OPTION_RECYCLE;
    DecalRecord* d = Quad(1.0f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->firstVertex, 6); // the smallest remaining lifetime (b) went first
    EXPECT_EQ(d->lifetime, 1.0f);
    EXPECT_TRUE(a->flags & DECAL_IN_USE);
    EXPECT_TRUE(c->flags & DECAL_IN_USE);
    EXPECT_EQ(decals.liveDecals, 3u);
}

TEST_F(DecalSystemTest, QuadCornersJoinsAndReferenceAxis)
{
    // Normal straight up: the reference axis is x, so the edges lie along z and x.
    DecalRecord* r = Quad(1.0f, {0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_NE(r, nullptr);
    const DecalVertex* v = &decals.vertices[r->firstVertex];
    // edge1 = x cross y = +z (size 2); edge2 = y cross z = +x.
    EXPECT_FLOAT_EQ(v[1].position[0], 11.0f);
    EXPECT_FLOAT_EQ(v[1].position[1], 20.0f);
    EXPECT_FLOAT_EQ(v[1].position[2], 31.0f);
    EXPECT_FLOAT_EQ(v[4].position[0], 9.0f);
    EXPECT_FLOAT_EQ(v[4].position[2], 29.0f);
    EXPECT_EQ(std::memcmp(&v[0], &v[1], sizeof(DecalVertex)), 0);
    EXPECT_EQ(std::memcmp(&v[5], &v[4], sizeof(DecalVertex)), 0);
    EXPECT_EQ(v[1].colour, 0xFFC86432u);
    EXPECT_FLOAT_EQ(v[1].uv[0], 0.0f); // (first u, second v)
    EXPECT_FLOAT_EQ(v[1].uv[1], 1.0f);
    EXPECT_FLOAT_EQ(v[4].uv[0], 1.0f); // (second u, first v)
    EXPECT_FLOAT_EQ(v[4].uv[1], 0.0f);

    // A sideways normal uses y as the reference axis.
    DecalRecord* s = Quad(1.0f, {1.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(s, nullptr);
    const DecalVertex* w = &decals.vertices[s->firstVertex];
    EXPECT_FLOAT_EQ(w[1].position[0], 10.0f);
}

TEST(DecalSystem, SingleFreeSlotAfterARunCopiesTheLastVertex)
{
    CFBehaviourDecalSystem decals(nullptr);
    ASSERT_TRUE(decals.CreatePool(7, 5));
    DecalRecord* r = decals.AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 1, 2, 3, 4, 1.0f, 1, 0, 0, 1, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(decals.slots[6], 1);
    EXPECT_EQ(std::memcmp(&decals.vertices[6], &decals.vertices[5], sizeof(DecalVertex)), 0);
}

TEST(DecalSystem, BadPoolSizesAreRefused)
{
    CFBehaviourDecalSystem decals(nullptr);
    EXPECT_FALSE(decals.CreatePool(0, 6));
    EXPECT_FALSE(decals.CreatePool(40000, 6));
    EXPECT_FALSE(decals.CreatePool(60, 0));
    EXPECT_EQ(decals.AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 1, 2, 3, 4, 1.0f, 1, 0, 0, 1, nullptr),
              nullptr);
    EXPECT_EQ(decals.AllocateSlots(6), -1);
}

TEST(DecalSystem, ScreenDecalsKeepTheirPlaceOnALargerDisplay)
{
    CFBehaviourDecalSystem decals(nullptr);
    decals.options = DECAL_OPTION_SCREEN;
    decals.offset[0] = 10.0f;
    decals.offset[1] = 20.0f;
    const Matrix44 small = decals.DrawMatrix(640.0f, 480.0f);
    const Matrix44 large = decals.DrawMatrix(1280.0f, 960.0f);
    // A decal at (320, 240) stays at the centre: x' = x * sx + tx.
    const float x = 320.0f, y = 240.0f;
    EXPECT_FLOAT_EQ((x * small.m[0][0] + small.m[3][0]) / 640.0f,
                    (x * large.m[0][0] + large.m[3][0]) / 1280.0f);
    EXPECT_FLOAT_EQ((y * small.m[1][1] + small.m[3][1]) / 480.0f,
                    (y * large.m[1][1] + large.m[3][1]) / 960.0f);
    EXPECT_FLOAT_EQ(large.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(large.m[3][1], 40.0f);
}
