// The decal system: its slot table, lifetimes and recycling, quad geometry and the screen placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../support/TokenWriter.h"
#include "behaviours/CFBehaviourDecalSystem.h"
#include "behaviours/overlay/OverlayClassDouble.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/TokenStream.h"
#include "world/CFBehaviour.h"

namespace
{
class DecalSystemTest : public ::testing::Test
{
  protected:
    // 18 vertex slots give room for exactly three six-vertex quads.
    void SetUp() override { ASSERT_TRUE(decals.CreatePool(18, 6)); }

    // A quad at (10, 20, 30) of size 2 and colour (200, 100, 50, 255), with the given lifetime. It
    // takes the six-vertex run the slot table shows.
    DecalRecord* Quad(float lifetime, const Vec4& normal = {0.0f, 0.0f, 1.0f, 0.0f})
    {
        return decals.AddQuad({10.0f, 20.0f, 30.0f, 1.0f}, normal, 2.0f, 200, 100, 50, 255, lifetime, 1.0f,
                              0.0f, 0.0f, 1.0f, nullptr);
    }

    // A copy of the slot table, one int16 per vertex slot.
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
    // A used run counts down with negative numbers from -6 to -1, while a free run stores its
    // positive length at its start. After the first quad, slots 6 to 17 hold a free run of 12.
    EXPECT_EQ(Slots()[0], -6);
    EXPECT_EQ(Slots()[5], -1);
    EXPECT_EQ(Slots()[6], 12); // the free run after it stores its length
    EXPECT_EQ(decals.firstFreeVertex, 6u);
    // highestUsedVertex is one past the last used slot: vertices 0 to 5 give 6.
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
    // Freeing b leaves a run of 6 at slot 6, but c still holds 12 to 17, so nothing joins yet.
    EXPECT_EQ(Slots()[6], 6);
    EXPECT_EQ(decals.firstFreeVertex, 6u);
    decals.FreeDecal(a);
    // Freeing a then joins slots 0 to 5 with b's freed run: 12 slots starting at 0.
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
    // 100 steps of 0.25 make 25 seconds, so the 0.5 decal is freed after its second step.
    for (int i = 0; i < 100; ++i)
        decals.Step(0.25f);
    EXPECT_TRUE(forever->flags & DECAL_IN_USE);
    EXPECT_TRUE(zero->flags & DECAL_IN_USE);
    // A zero lifetime keeps counting below zero, yet the decal stays in use.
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
    // Lifetimes are a = 9, b = 3 and c = 6, and the pool is now full.
    ASSERT_TRUE(a && b && c);

    decals.options = 0;
    const std::vector<int16_t> before = Slots();
    // With options 0 a full pool refuses the quad and leaves the slot table untouched.
    EXPECT_EQ(Quad(1.0f), nullptr);
    EXPECT_EQ(Slots(), before);
    EXPECT_EQ(decals.liveDecals, 3u);

    decals.options = DECAL_OPTION_RECYCLE;
    DecalRecord* d = Quad(1.0f);
    ASSERT_NE(d, nullptr);
    // With recycling on, b (3 seconds left) is the one freed, so the new quad takes b's run at
    // slot 6.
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
    // v0 repeats v1 and v5 repeats v4 byte for byte, the joins between quads in the shared strip.
    EXPECT_EQ(std::memcmp(&v[0], &v[1], sizeof(DecalVertex)), 0);
    EXPECT_EQ(std::memcmp(&v[5], &v[4], sizeof(DecalVertex)), 0);
    // The colour is packed as A, R, G, B: 255 = 0xFF, 200 = 0xC8, 100 = 0x64, 50 = 0x32.
    EXPECT_EQ(v[1].colour, 0xFFC86432u);
    EXPECT_FLOAT_EQ(v[1].uv[0], 0.0f); // (first u, second v)
    EXPECT_FLOAT_EQ(v[1].uv[1], 1.0f);
    EXPECT_FLOAT_EQ(v[4].uv[0], 1.0f); // (second u, first v)
    EXPECT_FLOAT_EQ(v[4].uv[1], 0.0f);

    // A sideways normal uses y as the reference axis.
    DecalRecord* s = Quad(1.0f, {1.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(s, nullptr);
    const DecalVertex* w = &decals.vertices[s->firstVertex];
    // With y as the reference axis both edges lie in the y-z plane, so x stays at 10.
    EXPECT_FLOAT_EQ(w[1].position[0], 10.0f);
}

TEST(DecalSystem, SingleFreeSlotAfterARunCopiesTheLastVertex)
{
    CFBehaviourDecalSystem decals(nullptr);
    // 7 slots hold one six-vertex quad and leave a single free slot behind it.
    ASSERT_TRUE(decals.CreatePool(7, 5));
    DecalRecord* r = decals.AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 1, 2, 3, 4, 1.0f, 1, 0, 0, 1, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(decals.slots[6], 1);
    // The lone free slot stores length 1 and holds a copy of the quad's last vertex.
    EXPECT_EQ(std::memcmp(&decals.vertices[6], &decals.vertices[5], sizeof(DecalVertex)), 0);
}

TEST(DecalSystem, BadPoolSizesAreRefused)
{
    CFBehaviourDecalSystem decals(nullptr);
    // A capacity of 0 is refused. So is 40000, which is past what an int16 slot can store, and so
    // is a second argument of 0.
    EXPECT_FALSE(decals.CreatePool(0, 6));
    EXPECT_FALSE(decals.CreatePool(40000, 6));
    EXPECT_FALSE(decals.CreatePool(60, 0));
    EXPECT_EQ(decals.AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 1, 2, 3, 4, 1.0f, 1, 0, 0, 1, nullptr),
              nullptr);
    // After a refused pool, AddQuad gives null and AllocateSlots gives -1.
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
    // On the 1280 by 960 display, x scales by 2 and the offset of 20 becomes 40. Position and
    // offset both grow with the display, so the fraction of the screen stays the same.
    EXPECT_FLOAT_EQ(large.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(large.m[3][1], 40.0f);
}

TEST(DecalSystem, InitialiseCutsTheLimitsToTheRecords)
{
    CFBehaviourDecalSystem decals(nullptr);
    // Initialise takes its sizes from the fields set by hand here, in place of CreatePool.
    decals.vertexCapacity = 100;
    decals.unit = 6;
    decals.maximumDecals = 40;
    decals.maximumAttached = 30;
    decals.maximumFacing = 3;
    decals.secondSlotCount = 2;
    ASSERT_TRUE(decals.Initialise());
    // The cut is 100 slots / 6 per unit = 16 records, so 40 and 30 both become 16 while 3 is kept.
    EXPECT_EQ(decals.maximumDecals, 16);
    EXPECT_EQ(decals.maximumAttached, 16);
    EXPECT_EQ(decals.maximumFacing, 3);
    EXPECT_EQ(decals.secondSlotCount, 5);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(decals.slots[i], int16_t(100 - i));
    decals.unit = 2; // raised to five
    ASSERT_TRUE(decals.Initialise());
    // A unit below five is raised to five.
    EXPECT_EQ(decals.unit, 5);
}

TEST_F(DecalSystemTest, FreeingRestoresTheCountsAndMergesBothSides)
{
    auto fresh = [&]
    {
        for (uint32_t i = 0; i < decals.vertexCapacity; ++i)
            if (decals.slots[i] != int16_t(decals.vertexCapacity - i))
                return false;
        // True only when the slot table is back to its fresh countdown and the counters are all
        // zero.
        return decals.firstFreeVertex == 0 && decals.highestUsedVertex == 0 && decals.usedVertices == 0;
    };
    DecalRecord* only = Quad(1.0f);
    decals.FreeDecal(only);
    EXPECT_TRUE(fresh());
    EXPECT_EQ(decals.liveDecals, 0u);

    // The middle one goes last: the free runs on both sides and it make one run counting down.
    DecalRecord* a = Quad(1.0f);
    DecalRecord* b = Quad(1.0f);
    DecalRecord* c = Quad(1.0f);
    decals.FreeDecal(a);
    decals.FreeDecal(c);
    // a's run at 0 and c's at 12 are both free, length 6 each. b still holds 6 to 11, so
    // highestUsedVertex stays 12.
    EXPECT_EQ(Slots()[0], 6);
    EXPECT_EQ(Slots()[12], 6);
    EXPECT_EQ(decals.highestUsedVertex, 12u);
    // Freeing b merges the free runs on both sides with its own into one 18-slot run.
    decals.FreeDecal(b);
    EXPECT_TRUE(fresh());
    const DecalVertex zero = {};
    EXPECT_EQ(std::memcmp(&decals.vertices[7], &zero, sizeof zero), 0); // freed slots are zeroed
}

TEST_F(DecalSystemTest, FindOldestByKind)
{
    DecalRecord* plain = Quad(5.0f);
    DecalRecord* attached = Quad(4.0f);
    DecalRecord* permanent = Quad(kDecalForever);
    ASSERT_TRUE(plain && attached && permanent);
    for (DecalRecord* r : {plain, attached, permanent})
        r->flags &= uint8_t(~DECAL_ADDED_THIS_FRAME);
    attached->flags |= DECAL_ATTACHED;
    // The permanent decal now has the smallest lifetime but is never picked.
    permanent->lifetime = 1.0f; // smallest, but permanent
    EXPECT_EQ(decals.FindOldest(DECAL_OLDEST_PLAIN), plain);
    EXPECT_EQ(decals.FindOldest(DECAL_OLDEST_ATTACHED), attached);
    EXPECT_EQ(decals.FindOldest(DECAL_OLDEST_FACING), nullptr);
    decals.toRecycle = nullptr;
    // Recycling picks attached (4 left) over plain (5 left) and also stores it in toRecycle.
    EXPECT_EQ(decals.FindOldest(DECAL_OLDEST_RECYCLABLE), attached);
    EXPECT_EQ(decals.toRecycle, attached);
    plain->flags |= DECAL_ADDED_THIS_FRAME; // skipping: not recyclable
    attached->flags |= DECAL_ADDED_THIS_FRAME;
    // With every non-permanent decal added this frame, nothing can be recycled. An unknown kind
    // such as 7 also gives null.
    EXPECT_EQ(decals.FindOldest(DECAL_OLDEST_RECYCLABLE), nullptr);
    EXPECT_EQ(decals.FindOldest(7), nullptr);
}

TEST(DecalSystem, DetachAllFreesAttachedDecalsOnly)
{
    CFBehaviourDecalSystem decals(nullptr);
    // 36 slots at 6 per quad allow 6 decals, with at most 2 attached.
    decals.vertexCapacity = 36;
    decals.unit = 6;
    decals.maximumDecals = 6;
    decals.maximumAttached = 2;
    ASSERT_TRUE(decals.Initialise());
    auto quad = [&] {
        return decals.AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 1, 2, 3, 4, 1.0f, 1, 0, 0, 1, nullptr);
    };
    // The two addresses serve only as distinct node values in this test.
    auto* nodeA = reinterpret_cast<CFWorldNode*>(0x1000);
    auto* nodeB = reinterpret_cast<CFWorldNode*>(0x2000);
    DecalRecord* free1 = quad();
    DecalRecord* onA = quad();
    DecalRecord* onB = quad();
    void* handle = &decals;
    // onA's handle points at a caller-owned word that detaching must clear.
    onA->handle = &handle;
    ASSERT_TRUE(decals.AttachToNode(onA, nodeA, true));
    ASSERT_TRUE(decals.AttachToNode(onB, nodeB, true));
    EXPECT_EQ(decals.attachedCount, 2);
    decals.options = 0;
    // Both attached places are taken, and with options 0 nothing is recycled, so the third attach
    // fails.
    EXPECT_FALSE(decals.AttachToNode(free1, nodeA, true)); // the pool is full, no recycling
    // Detaching from nodeA frees only onA. Detaching from nullptr then frees every attached decal,
    // and the unattached free1 stays.
    decals.DetachAll(nodeA);
    EXPECT_FALSE(onA->flags & DECAL_IN_USE);
    EXPECT_EQ(handle, nullptr); // the caller's word is cleared
    EXPECT_TRUE(onB->flags & DECAL_IN_USE);
    decals.DetachAll(nullptr);
    EXPECT_FALSE(onB->flags & DECAL_IN_USE);
    EXPECT_TRUE(free1->flags & DECAL_IN_USE);
    EXPECT_EQ(decals.attachedCount, 0);
    EXPECT_EQ(decals.liveDecals, 1u);
}

TEST(DecalSystem, AimAtKeepsOrientationWithinTheThreshold)
{
    CFBehaviourDecalSystem decals(nullptr);
    decals.vertexCapacity = 12;
    decals.unit = 6;
    decals.maximumDecals = 2;
    decals.maximumFacing = 2;
    ASSERT_TRUE(decals.Initialise());
    DecalRecord* r = decals.AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 2.0f, 1, 2, 3, 4, 1.0f, 1, 0, 0, 1, nullptr);
    ASSERT_NE(r, nullptr);
    // The threshold is cos 30°, with 0.017453292 converting degrees to radians.
    const float threshold = std::cos(30.0f * 0.017453292f);
    ASSERT_TRUE(decals.MakeFacing(r, threshold, 0.0f, {0, 0, 10, 1})); // straight ahead: kept
    const DecalVertex* v = &decals.vertices[r->firstVertex];
    EXPECT_FLOAT_EQ(v[1].normal[2], 1.0f);
    // The target (0, 1, 10) is about 5.7° off the normal, inside 30°, so nothing turns.
    decals.AimAt(r, {0.0f, 1.0f, 10.0f, 1.0f}); // under 30 degrees off: kept
    EXPECT_FLOAT_EQ(v[1].normal[2], 1.0f);
    // At 90° off, the decal turns to face +x. Since it sits at the origin, its corners move into
    // the x = 0 plane.
    decals.AimAt(r, {10.0f, 0.0f, 0.0f, 1.0f}); // 90 degrees: turned to look along +x
    EXPECT_NEAR(v[1].normal[0], 1.0f, 1e-6f);
    EXPECT_NEAR(v[1].normal[2], 0.0f, 1e-6f);
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(v[k].position[0], 0.0f, 1e-5f) << k; // the corners now lie in the x = 0 plane
}

TEST(DecalSystem, FacingRateZeroReAimsNothing)
{
    CFBehaviourDecalSystem decals(nullptr);
    const struct
    {
        int32_t rate, interval;
    } cases[] = {{0, 0}, {-3, 0}, {1, 60}, {20, 3}, {60, 1}, {61, 1}, {500, 1}};
    for (const auto& c : cases)
    {
        decals.SetFacingRate(c.rate);
        EXPECT_EQ(decals.facingInterval, c.interval) << c.rate;
    }
}

namespace
{
TokenStream DecalStream(const TokenWriter& w)
{
    // The writer's bytes are read as a binary stream with no world.
    return TokenStream(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
}

void WriteDecalRecord(TokenWriter& w, int32_t capacity, int32_t rate)
{
    // The fields in order are capacity, maximum decals 40, maximum attached 30, texture hash, 1,
    // material hash, vertex format 30, 6, 5, depth bias, maximum facing 3, facing rate, angle 60,
    // distance 100 and options 0.
    w.Int(capacity).Int(40).Int(30).Hex(0x1234).Int(1).Hex(0x5678).Int(30).Int(6).Int(5);
    w.Float(0.5f).Int(3).Int(rate).Float(60.0f).Float(100.0f).Int(0);
}
} // namespace

TEST(DecalSystemRecord, LoadsLimitsAndRefusesBadCapacities)
{
    {
        TokenWriter w(TokenWriter::Binary);
        WriteDecalRecord(w, 100, 20);
        TokenStream s = DecalStream(w);
        CFBehaviourDecalSystem decals(nullptr);
        decals.Load(&s);
        EXPECT_EQ(s.loadState, 0);
        EXPECT_EQ(decals.vertexCapacity, 100u);
        EXPECT_EQ(decals.maximumDecals, 16);
        EXPECT_EQ(decals.maximumAttached, 16);
        EXPECT_EQ(decals.textureName, 0x1234u);
        // A rate of 20 gives 60 / 20 = 3 frames, and the 60° angle gives a threshold of cos 60° =
        // 0.5.
        EXPECT_EQ(decals.facingInterval, 3);
        EXPECT_NEAR(decals.facingThreshold, 0.5f, 1e-6f);
        // The record's final 0 leaves recycling off.
        EXPECT_FALSE(decals.options & DECAL_OPTION_RECYCLE);
    }
    for (int32_t capacity : {0, -5, 40000})
    {
        TokenWriter w(TokenWriter::Binary);
        WriteDecalRecord(w, capacity, 20);
        TokenStream s = DecalStream(w);
        CFBehaviourDecalSystem decals(nullptr);
        decals.Load(&s);
        EXPECT_EQ(s.loadState, 2) << capacity;
        // A refused capacity sets loadState to 2 and allocates no slot table.
        EXPECT_EQ(decals.slots, nullptr);
    }
}

// A class gives the record's values in order: the interval is taken as frames and the angle as degrees;
// a class with too few values or a bad capacity changes nothing.
TEST(DecalSystemRecord, ClassParametersGiveTheLimitsAndRefuseBadOnes)
{
    using V = OverlayClassDouble::Value;
    auto values = [](float capacity, size_t keep)
    {
        std::vector<V> v = {{PK_INT32, capacity, ""}, {PK_INT32, 40, ""},     {PK_INT32, 30, ""},
                            {PK_UINT32, 0x1234, ""},  {PK_INT32, 1, ""},      {PK_UINT32, 0x5678, ""},
                            {PK_INT32, 30, ""},       {PK_INT32, 6, ""},      {PK_INT32, 5, ""},
                            {PK_FLOAT, 0.5f, ""},     {PK_INT32, 3, ""},      {PK_INT32, 7, ""},
                            {PK_FLOAT, 60.0f, ""},    {PK_FLOAT, 100.0f, ""}, {PK_INT32, 1, ""}};
        // Truncating the list to `keep` values makes the too-few-values case.
        v.resize(keep);
        return v;
    };
    {
        OverlayClassDouble entity(values(100, 15));
        CFBehaviourDecalSystem decals(nullptr);
        decals.options = 0;
        decals.ApplyParameters(&entity, nullptr);
        EXPECT_EQ(decals.vertexCapacity, 100u);
        EXPECT_EQ(decals.maximumDecals, 16); // cut to the records
        EXPECT_EQ(decals.maximumAttached, 16);
        EXPECT_EQ(decals.maximumFacing, 3);
        EXPECT_EQ(decals.textureName, 0x1234u);
        EXPECT_EQ(decals.materialName, 0x5678u);
        EXPECT_EQ(decals.vertexFormat, 30u);
        EXPECT_FLOAT_EQ(decals.depthBias, 0.5f);
        // Here the class value 7 is taken directly as the frame interval, unlike the record's rate
        // of 20, which became 3.
        EXPECT_EQ(decals.facingInterval, 7); // not 60 / 7
        EXPECT_NEAR(decals.facingThreshold, 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ(decals.facingDistance, 100.0f);
        // The last value, 1, turns recycling on, even though options was cleared just before.
        EXPECT_TRUE(decals.options & DECAL_OPTION_RECYCLE);
        ASSERT_NE(decals.slots, nullptr);
        // The pool is built at once: slot 0 starts a free run of all 100.
        EXPECT_EQ(decals.slots[0], 100);
    }
    const struct
    {
        const char* name;
        float capacity;
        size_t count;
    } refused[] = {
        {"too few values", 100, 14}, {"capacity 0", 0, 15}, {"capacity past the slots", 40000, 15}};
    for (const auto& c : refused)
    {
        OverlayClassDouble entity(values(c.capacity, c.count));
        CFBehaviourDecalSystem decals(nullptr);
        decals.ApplyParameters(&entity, nullptr);
        // A refused class leaves even the fields read before the bad value at 0.
        EXPECT_EQ(decals.vertexCapacity, 0u) << c.name;
        EXPECT_EQ(decals.textureName, 0u) << c.name;
        EXPECT_EQ(decals.slots, nullptr) << c.name;
    }
}

TEST(DecalSystemRecord, ACopyTakesTheLoadedLimitsWithEmptyPools)
{
    TokenWriter w(TokenWriter::Binary);
    WriteDecalRecord(w, 100, 20);
    TokenStream s = DecalStream(w);
    CFBehaviourDecalSystem source(nullptr);
    source.Load(&s);
    ASSERT_EQ(s.loadState, 0);
    ASSERT_NE(source.AddQuad({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 2.0f, 255, 255, 255, 255,
                             10.0f, 1.0f, 0.0f, 0.0f, 1.0f, nullptr),
              nullptr);
    CFBehaviourDecalSystem target(nullptr);
    // The source holds one live decal at this point.
    source.CopyTo(&target, nullptr, nullptr, nullptr);
    EXPECT_EQ(target.vertexCapacity, 100u);
    EXPECT_EQ(target.maximumDecals, 16);
    EXPECT_EQ(target.maximumAttached, 16);
    EXPECT_EQ(target.maximumFacing, 3);
    EXPECT_EQ(target.textureName, 0x1234u);
    EXPECT_EQ(target.materialName, 0x5678u);
    EXPECT_EQ(target.vertexFormat, 30u);
    EXPECT_EQ(target.facingInterval, 3);
    EXPECT_EQ(target.facingThreshold, source.facingThreshold);
    EXPECT_EQ(target.options, source.options);
    ASSERT_NE(target.slots, nullptr);
    // The copy gets its own freshly built slot table and attachment records, in the fresh
    // countdown state, rather than the source's.
    EXPECT_NE(target.slots, source.slots) << "pools of its own";
    EXPECT_NE(target.attachRecords, nullptr);
    EXPECT_EQ(target.liveDecals, 0u) << "decals are not copied";
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(target.slots[i], int16_t(100 - i)) << i;
    EXPECT_EQ(source.liveDecals, 1u);
}

TEST(DecalSystem, FormatThirtyWritesTheTangentIntoTheWholeRun)
{
    // Format 0 builds no tangent array; only kDecalTangentFormat does.
    for (uint32_t format : {0u, kDecalTangentFormat})
    {
        CFBehaviourDecalSystem decals(nullptr);
        decals.vertexCapacity = 12;
        decals.unit = 6;
        decals.maximumDecals = 2;
        decals.vertexFormat = format;
        ASSERT_TRUE(decals.Initialise());
        DecalRecord* r = decals.AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 2.0f, 1, 2, 3, 4, 1.0f, 1.0f, 0.0f, 0.0f,
                                        1.0f, nullptr);
        ASSERT_NE(r, nullptr);
        if (format != kDecalTangentFormat)
        {
            EXPECT_EQ(decals.tangents, nullptr);
            continue;
        }
        ASSERT_NE(decals.tangents, nullptr);
        // The tangent follows u across the quad: from the first real vertex to the third.
        const DecalVertex* v = &decals.vertices[r->firstVertex + 1];
        float along[3] = {v[2].position[0] - v[0].position[0], v[2].position[1] - v[0].position[1],
                          v[2].position[2] - v[0].position[2]};
        const float l = std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
        const Vec4 t = decals.tangents[r->firstVertex];
        // A dot product of 1 with the unit vector along u shows the tangent is unit length and
        // points the same way.
        EXPECT_NEAR(t.x * along[0] / l + t.y * along[1] / l + t.z * along[2] / l, 1.0f, 1e-5f);
        // The normal is +z, so a tangent in the decal's plane has no z part.
        EXPECT_NEAR(t.z, 0.0f, 1e-6f); // in the decal's plane
        // All six entries of the run, joins included, hold the same tangent.
        for (uint32_t k = 0; k < 6; ++k)
        {
            EXPECT_EQ(decals.tangents[r->firstVertex + k].x, t.x) << k;
            EXPECT_EQ(decals.tangents[r->firstVertex + k].y, t.y) << k;
        }
    }
}

namespace
{
class DecalDrawing : public NullDisplayTest
{
  protected:
    DecalRecord* Quad()
    {
        return decals.AddQuad({0.0f, 0.0f, 100.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f}, 2.0f, 255, 0, 0, 255,
                              10.0f, 1.0f, 0.0f, 0.0f, 1.0f, nullptr);
    }
    // The strips drawn: (primitives, stride) of every draw from memory.
    std::vector<std::pair<uint32_t, uint32_t>> Strips() const
    {
        // Only the memory draws are collected; b and c of each call are its primitive count and
        // stride.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const plGfxCall& c : device->calls)
            if (c.kind == plGfxCallKind::DrawPrimitiveUP)
                out.push_back({c.b, c.c});
        return out;
    }
    CFBehaviourDecalSystem decals{nullptr};
};
} // namespace

TEST_F(DecalDrawing, OneStripFromTheFirstUsedToTheHighestUsedSlot)
{
    ASSERT_TRUE(decals.CreatePool(60, 6));
    device->ClearCalls();
    // With no live decal Render2 issues no draw at all.
    decals.Render2(nullptr);
    EXPECT_TRUE(Strips().empty()) << "no live decal: nothing drawn";

    DecalRecord* first = Quad();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(Quad(), nullptr);
    struct Case
    {
        const char* name;
        bool freeFirst;
        uint32_t primitives;
    };
    // Strip primitives are vertices minus 2: 12 slots give 10, and the second quad's 6 alone give
    // 4.
    const Case cases[] = {{"two quads: twelve slots", false, 10u},
                          {"the first freed: the second's six", true, 4u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.freeFirst)
            decals.FreeDecal(first);
        device->ClearCalls();
        decals.Render2(nullptr);
        const auto strips = Strips();
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(strips[0].first, c.primitives);
        // The stride of 36 bytes is the stored vertex as it is, with no repacking.
        EXPECT_EQ(strips[0].second, 36u) << "decal vertices as they are stored";
    }
    // Once the first quad is freed, drawing starts at slot 6.
    EXPECT_EQ(decals.FirstUsedVertex(), 6u);
}

namespace
{
// A texture of a loaded package: its kernel record and the warehouse record the package publishes.
class DecalTextureBinding : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The warehouse is created only when none exists, and TearDown destroys only one made
        // here.
        ownWarehouse = ResWarehouse::Instance() == nullptr;
        if (ownWarehouse)
            ResWarehouse::Create(16, 1);
        Publish();
    }
    void TearDown() override
    {
        Withdraw();
        if (ownWarehouse)
            ResWarehouse::Destroy();
    }
    // The texture's package is bound: its kernel record and the warehouse's.
    void Publish()
    {
        // The kernel record is reset before each publish, so a republished record starts clean.
        kernel = QkResourceRecord{};
        kernel.type = QK_RES_TEXTURE;
        kernel.nameHash = qkNameHash("decal_mark_test");
        kernel.flags = QK_RESF_NOT_OWNED;
        qkAddResource(&kernel, 0, 0, 0);
        isPublished = true;
        // The warehouse record is keyed by the texture's name hash and type, the same key the
        // decal system looks up.
        const ResourceKey key(kernel.nameHash, QK_RES_TEXTURE, 0);
        ASSERT_TRUE(ResWarehouse::Instance()->Create(&published, key, 0x12, RES_OWN_NONE, false, nullptr,
                                                     &kernel, 0, 0, "decal_mark_test"));
    }
    void Withdraw()
    {
        // Withdrawing twice is harmless, because isPublished guards the release.
        if (!isPublished)
            return;
        published.Release();
        qkReleaseResource(&kernel);
        isPublished = false;
    }
    ResWarehouseRecord* Record() const { return published.Record(); }

    bool ownWarehouse = false;
    bool isPublished = false;
    QkResourceRecord kernel;
    ResWarehouseHandle published{RES_HANDLE_COUNTED};
};
} // namespace

// The texture is bound once, at activation, and let go by every way the system or its package goes;
// nothing is left watching the package's record afterwards.
TEST_F(DecalTextureBinding, BoundAtActivationAndReleasedWithItsPackageOrUnload)
{
    // A bound texture is the kernel record's address itself.
    const TextureHandle* bound = reinterpret_cast<TextureHandle*>(&kernel);
    const struct
    {
        const char* how;
        void (*release)(CFBehaviourDecalSystem&, ResWarehouseRecord*);
    } cases[] = {
        {"unload", [](CFBehaviourDecalSystem& d, ResWarehouseRecord*) { d.Unload(); }},
        {"deactivation", [](CFBehaviourDecalSystem& d, ResWarehouseRecord*) { d.Deactivate(); }},
        {"package withdrawn", [](CFBehaviourDecalSystem&, ResWarehouseRecord* r)
         { ResWarehouse::Instance()->SetAvailable(r, nullptr); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        CFBehaviourDecalSystem decals(nullptr);
        decals.textureName = kernel.nameHash;
        decals.Activate(nullptr, nullptr, nullptr);
        EXPECT_EQ(decals.texture, bound);
        // Activation leaves exactly one watcher on the package's record.
        EXPECT_EQ(Record()->watchers.size(), 1u);
        c.release(decals, Record());
        EXPECT_EQ(decals.texture, nullptr);
        // Each of the three ways clears the texture and removes the watcher.
        EXPECT_TRUE(Record()->watchers.empty());
        // The package is made available again so the next case can bind it.
        ResWarehouse::Instance()->SetAvailable(Record(), &kernel); // the package back for the next case
    }
}

TEST_F(DecalTextureBinding, ASystemGoneLeavesNoWatcherAndUnnamedTexturesAreWhite)
{
    {
        CFBehaviourDecalSystem decals(nullptr);
        decals.textureName = kernel.nameHash;
        decals.Activate(nullptr, nullptr, nullptr);
        ASSERT_EQ(Record()->watchers.size(), 1u);
    }
    // Destroying the system removes its watcher, so withdrawing the package afterwards reaches no
    // destroyed system.
    EXPECT_TRUE(Record()->watchers.empty());
    ResWarehouse::Instance()->SetAvailable(Record(), nullptr); // nobody to tell

    for (uint32_t name : {0u, qkNameHash("decal_missing_test")})
    {
        CFBehaviourDecalSystem decals(nullptr);
        decals.textureName = name;
        // A zero name or a name with no record makes BindWarehouse return 0 and fall back to the
        // white texture.
        EXPECT_EQ(decals.BindWarehouse(nullptr), 0) << name;
        EXPECT_EQ(decals.texture, qdGetWhiteTexture()) << name;
    }
}

// With a package mode the system joins its package's table at activation instead of binding at once, and
// leaves it when deactivated or destroyed, so the table never keeps a system that is gone.
TEST(DecalSystemPackages, JoinsItsPackageAtActivationAndLeavesItWhenGone)
{
    // A resource manager is made only if none exists, and only that one is destroyed at the end.
    ResourceManager* made = ResourceManager::Instance() ? nullptr : ResourceManager::CreateWith(64, 8);
    ASSERT_NE(ResourceManager::Instance(), nullptr);
    const uint32_t package = 0x4321;
    // The package's name hash is passed as the pointer-sized word Activate takes.
    void* word = reinterpret_cast<void*>(uintptr_t(package));
    for (bool destroyed : {false, true})
    {
        SCOPED_TRACE(destroyed ? "destroyed" : "deactivated");
        auto* decals = new CFBehaviourDecalSystem(nullptr);
        decals->textureName = qkNameHash("decal_in_a_later_package");
        decals->packageMode = 1;
        // Package mode 1 registers resourcePart under the package instead of binding the texture
        // now.
        decals->Activate(nullptr, word, word);
        EXPECT_EQ(decals->texture, nullptr); // the package is not loaded: nothing bound yet
        EXPECT_EQ(ResourceManager::Instance()->Find(0, 43, package, 0), &decals->resourcePart);
        if (!destroyed)
        {
            decals->Deactivate();
            // Deactivation clears the registered flag; in both cases the table no longer finds the
            // part after the delete.
            EXPECT_EQ(decals->resourcePart.m_flags & RESF_REGISTERED, 0u);
        }
        delete decals;
        EXPECT_EQ(ResourceManager::Instance()->Find(0, 43, package, 0), nullptr);
    }
    if (made)
        ResourceManager::Destroy();
}

namespace
{
// The texture's package is bound after the decal system's own.
class DecalLateTexture : public DecalTextureBinding
{
  protected:
    void SetUp() override
    {
        // This setup publishes nothing, so the texture is missing when the system activates.
        ownWarehouse = ResWarehouse::Instance() == nullptr;
        if (ownWarehouse)
            ResWarehouse::Create(16, 1);
        ownManager = ResourceManager::Instance() == nullptr;
        if (ownManager)
            ResourceManager::CreateWith(64, 8);
        ASSERT_NE(ResourceManager::Instance(), nullptr);
    }
    void TearDown() override
    {
        // The manager goes before the base TearDown, which withdraws the texture if a case left it
        // published.
        if (ownManager)
            ResourceManager::Destroy();
        DecalTextureBinding::TearDown();
    }
    static PackageEntry LoadedPackage(const char* name, uint32_t flags)
    {
        PackageEntry e;
        // Every package made here is marked in use and needing no context, plus the given flags.
        e.flags = PKG_IN_USE | PKG_NO_CONTEXT_NEEDED | flags;
        e.nameHash = qkNameHash(name);
        return e;
    }
    bool ownManager = false;
};
} // namespace

// Bound while its texture's package is still to come, the system draws white and its part stays unloaded,
// so the texture package's binding offers it again and the texture binds.
TEST_F(DecalLateTexture, ATexturePackageBoundAfterTheSystemsOwnBindsTheTexture)
{
    const struct
    {
        const char* what;
        uint32_t packageMode;
        uint32_t textureFlags; // of the texture's package
    } cases[] = {
        {"without a package of its own", 4, 0},
        {"in its own package, the texture package binding everything", 1, PKG_BINDS_ALL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PackageEntry own = LoadedPackage("decal_own_package", 0);
        PackageEntry textures = LoadedPackage("decal_texture_package", c.textureFlags);
        void* word = reinterpret_cast<void*>(uintptr_t(own.nameHash));
        CFBehaviourDecalSystem decals(nullptr);
        decals.textureName = qkNameHash("decal_mark_test");
        decals.packageMode = c.packageMode;
        decals.Activate(nullptr, word, word);
        // Binding the system's own package while the texture is missing gives white and leaves the
        // part unloaded.
        ResourceManager::Instance()->BindPackage(&own);
        EXPECT_EQ(decals.texture, qdGetWhiteTexture()) << "white until the texture is there";
        EXPECT_FALSE(decals.resourcePart.Loaded());

        Publish();
        // Once the texture is published, binding its package offers the still-unloaded part again.
        // The texture binds and one watcher appears.
        ResourceManager::Instance()->BindPackage(&textures);
        EXPECT_EQ(decals.texture, reinterpret_cast<TextureHandle*>(&kernel));
        EXPECT_TRUE(decals.resourcePart.Loaded());
        EXPECT_EQ(Record()->watchers.size(), 1u);
        decals.Deactivate();
        // Deactivating and withdrawing leave no texture published, so the next case starts with it
        // missing again.
        Withdraw();
    }
}
