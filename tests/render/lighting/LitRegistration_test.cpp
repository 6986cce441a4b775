// Bounds registration of lit renderables and the lit prop over a two-room world, and the culled-object
// buckets the lit world mode gathers from the room trees.
#include <gtest/gtest.h>

#include <cstring>

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RendererFactory.h"
#include "render/lighting/CullBuckets.h"
#include "render/lighting/LightingModule.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitRenderable.h"
#include "world/RoomBoundsTree.h"
#include "world/WorldNodePools.h"

namespace lit = tarsktech::lighting;

namespace
{
// Two rooms, each with its bounds tree.
struct LitTwoRooms
{
    RoomBoundsTreeSettings settings;
    // Both rooms' trees are built from the same default settings, so any difference between them
    // in a test comes only from what was inserted.
    RoomBoundsTree a{nullptr, settings};
    RoomBoundsTree b{nullptr, settings};

    // Counts the slots whose user pointer is set. The tests treat this as the number of live
    // registrations, so a slot that has been released must read null again for Leave and
    // Unregister to show 0.
    static uint32_t Used(const RoomBoundsTree& t)
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < t.SlotCount(); ++i)
            n += t.Objects()[i].user != nullptr;
        return n;
    }
    // Decodes the layer from the slot's mask through RoomBoundsTree::LayerOf. The slot must be a
    // taken index, which is why callers check for -1 first.
    static uint32_t LayerAt(const RoomBoundsTree& t, int32_t slot)
    {
        return RoomBoundsTree::LayerOf(t.Objects()[slot].mask);
    }
};

// A visible node with a world transform, id 3 and a box from -1 to 1 on each axis. The id
// reappears through RoomBoundsTree::IdOf on slot B, and bounds[3] is the box's maximum x.
lit::LitNodeState LitNode(uint32_t flags, bool visible = true)
{
    lit::LitNodeState s;
    s.flags = flags;
    s.visible = visible;
    s.hasWorldTransform = true;
    s.id = 3;
    const float b[6] = {-1, -1, -1, 1, 1, 1};
    std::memcpy(s.bounds, b, sizeof b);
    return s;
}
} // namespace

TEST(LitRenderable, SlotsFollowTheFlagsWord)
{
    // Bit 0x10 of the flags word takes slot A, which lands in layer 9, and bit 0x08 takes slot B
    // in layer 8. Flags 0x18 take both slots. Flags 0 take neither, and the tree is not kept
    // either.
    const struct
    {
        uint32_t flags;
        bool slotA, slotB, keepsTree;
    } cases[] = {{0x18, true, true, true},
                 {0x10, true, false, true},
                 {0x08, false, true, true},
                 {0x0, false, false, false}};
    for (const auto& c : cases)
    {
        LitTwoRooms rooms;
        int user = 0;
        lit::LitRenderable r;
        r.OnRegionChanged(&user, LitNode(c.flags), &rooms.a, lit::LIT_LAYER_A, lit::LIT_LAYER_B);
        EXPECT_EQ(r.slotA != -1, c.slotA) << c.flags;
        EXPECT_EQ(r.slotB != -1, c.slotB) << c.flags;
        EXPECT_EQ(r.tree == &rooms.a, c.keepsTree) << c.flags;
        if (r.slotA != -1)
            EXPECT_EQ(LitTwoRooms::LayerAt(rooms.a, r.slotA), 9u);
        if (r.slotB != -1)
        {
            EXPECT_EQ(LitTwoRooms::LayerAt(rooms.a, r.slotB), 8u);
            // Only slot B is checked for the node's id 3 in its mask.
            EXPECT_EQ(RoomBoundsTree::IdOf(rooms.a.Objects()[r.slotB].mask), 3u);
        }
        // Bounds updates touch only the slots taken.
        lit::LitNodeState moved = LitNode(c.flags);
        // Moves the maximum x from 1 to 5, so a slot refreshed by UpdateBounds reads 5.0 at
        // bounds[3].
        moved.bounds[3] = 5.0f;
        r.UpdateBounds(moved);
        if (r.slotB != -1)
            EXPECT_EQ(rooms.a.Objects()[r.slotB].bounds[3], 5.0f);
        // Each bool becomes 0 or 1 here, so 0x18 expects two used slots, 0x10 and 0x08 one each,
        // and 0 none.
        EXPECT_EQ(LitTwoRooms::Used(rooms.a), uint32_t(c.slotA) + uint32_t(c.slotB));
        r.Leave();
        EXPECT_EQ(LitTwoRooms::Used(rooms.a), 0u);
    }
}

TEST(LitRenderable, RoomChangesHidingAndShowing)
{
    LitTwoRooms rooms;
    int user = 0;
    lit::LitRenderable r;
    const lit::LitNodeState node = LitNode(0x18);
    // Plain 9 and 8 are given as the layer arguments, matching the layers the first test reads
    // back for slots A and B.
    r.OnRegionChanged(&user, node, &rooms.a, 9, 8);
    const int32_t a = r.slotA, b = r.slotB;
    // The same room changes nothing.
    r.OnRegionChanged(&user, node, &rooms.a, 9, 8);
    EXPECT_EQ(r.slotA, a);
    EXPECT_EQ(r.slotB, b);
    EXPECT_EQ(LitTwoRooms::Used(rooms.a), 2u);
    // Another room moves both registrations.
    r.OnRegionChanged(&user, node, &rooms.b, 9, 8);
    EXPECT_EQ(LitTwoRooms::Used(rooms.a), 0u);
    EXPECT_EQ(LitTwoRooms::Used(rooms.b), 2u);
    // Hidden: removed; shown: inserted again.
    EXPECT_FALSE(r.OnVisibilityChanged(&user, node, false, 9, 8));
    EXPECT_EQ(LitTwoRooms::Used(rooms.b), 0u);
    EXPECT_EQ(r.slotA, -1);
    // The node passed here has visible false, but the true argument is what reinserts both slots
    // into the room the renderable still holds, and the call returns true.
    EXPECT_TRUE(r.OnVisibilityChanged(&user, LitNode(0x18, false), true, 9, 8));
    EXPECT_EQ(LitTwoRooms::Used(rooms.b), 2u);
    // Already in the asked state: nothing changes.
    const int32_t slot = r.slotA;
    // Showing an already shown renderable returns true and keeps slot A where it was.
    EXPECT_TRUE(r.OnVisibilityChanged(&user, node, true, 9, 8));
    EXPECT_EQ(r.slotA, slot);
    // Hidden nodes joining a room register nowhere; without a room the tree is dropped.
    lit::LitRenderable hidden;
    // A hidden node still records its room, so a later show knows where to insert, but it takes no
    // slot.
    hidden.OnRegionChanged(&user, LitNode(0x18, false), &rooms.a, 9, 8);
    EXPECT_EQ(hidden.slotA, -1);
    EXPECT_EQ(hidden.tree, &rooms.a);
    // Joining no room removes the registrations from room b and clears the tree pointer.
    r.OnRegionChanged(&user, node, nullptr, 9, 8);
    EXPECT_EQ(LitTwoRooms::Used(rooms.b), 0u);
    EXPECT_EQ(r.tree, nullptr);
}

TEST(LitCullBuckets, QueryMustMeetBothHalves)
{
    // The object's mask is 0x00010001. A query is taken only when both of its 16-bit halves share
    // a bit with the matching half of that mask. So 0x00020001 fails on the upper half, and a
    // query with either half zero fails outright.
    const struct
    {
        uint32_t query;
        bool taken;
    } cases[] = {{0x00010001, true},
                 {0x00010000, false},
                 {0x00000001, false},
                 {0xFFFF0FFF, true},
                 {0x00020001, false}};
    for (const auto& c : cases)
    {
        LitTwoRooms rooms;
        int user = 0;
        // layer 0, id 1: mask 0x00010001
        BoundsRegistration reg = {"", &user, 0, 1, {0, 0, 0, 1, 1, 1}};
        ASSERT_NE(rooms.a.Insert(reg), -1);
        // Every collecting test rebuilds with 0 and then 1 before it calls CollectRoom.
        rooms.a.Rebuild(0);
        rooms.a.Rebuild(1);
        lit::CullBuckets buckets;
        buckets.CollectRoom(rooms.a, c.query, nullptr);
        uint32_t n = 0;
        // A collected object goes into the bucket whose index equals its layer, here bucket 0.
        buckets.Bucket(0, &n);
        EXPECT_EQ(n, c.taken ? 1u : 0u) << std::hex << c.query;
    }
}

TEST(LitCullBuckets, TwoRoomsFillBucketsByLayerWithDepth)
{
    LitTwoRooms rooms;
    int users[4] = {};
    const struct
    {
        RoomBoundsTree* tree;
        uint8_t layer;
        float x;
    } regs[] = {{&rooms.a, 5, 10.0f}, {&rooms.a, 9, 20.0f}, {&rooms.b, 5, 30.0f}, {&rooms.b, 2, 40.0f}};
    for (int i = 0; i < 4; ++i)
    {
        BoundsRegistration r = {"", &users[i], regs[i].layer, 1, {regs[i].x - 1, 0, 0, regs[i].x + 1, 0, 0}};
        ASSERT_NE(regs[i].tree->Insert(r), -1);
    }
    lit::CullBuckets buckets;
    // With the depth plane (1, 0, 0, -5), depth is x − 5. At the box centres x = 10 and x = 30
    // this gives 5 and 25, which is the sum checked below.
    buckets.depthPlane[0] = 1.0f;
    buckets.depthPlane[3] = -5.0f;
    for (RoomBoundsTree* t : {&rooms.a, &rooms.b})
    {
        t->Rebuild(0);
        t->Rebuild(1);
        buckets.CollectRoom(*t, 0xFFFF0FFF, nullptr);
    }
    uint32_t n = 0;
    // Bucket 5 gathers one object from each room, so collecting appends to the buckets rather than
    // replacing them per room.
    const lit::CulledObject* five = buckets.Bucket(5, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_FLOAT_EQ(five[0].depth + five[1].depth, 5.0f + 25.0f);
    buckets.Bucket(9, &n);
    EXPECT_EQ(n, 1u);
    const lit::CulledObject* light = buckets.Bucket(2, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(light->object, &users[3]);
    // The value carries the registration's fourth field, the 1 given in every registration here.
    EXPECT_EQ(light->value, 1u);
    // Clear empties every bucket so that the next frame can collect again.
    buckets.Clear();
    buckets.Bucket(5, &n);
    EXPECT_EQ(n, 0u);
    // Buckets past the twelve drop the object.
    const float box[6] = {};
    // Only buckets 0 to 11 exist, so inserting into bucket 12 drops the object and leaves that
    // bucket empty.
    buckets.Insert(&users[0], 12, 0, box);
    buckets.Bucket(12, &n);
    EXPECT_EQ(n, 0u);
    // LowestBit gives the index of the lowest set bit: 0x100 gives 8 and 0x8000 gives 15.
    EXPECT_EQ(lit::CullBuckets::LowestBit(0x100), 8u);
    EXPECT_EQ(lit::CullBuckets::LowestBit(0x8000), 15u);
}

namespace
{
class LitPropTest : public NullDisplayTest
{
  protected:
    // Builds a null display, the config store, the node pools, a renderer factory table for each
    // family and the prop renderer class. TearDown undoes these in reverse order.
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        ConfigStore::Create();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        for (uint32_t f = 0; f < RENDERER_FAMILIES; ++f)
            RendererFactoryTables::Create(static_cast<RendererFamily>(f));
        ASSERT_TRUE(RegisterPropRendererClass());
    }
    void TearDown() override
    {
        RendererFactoryTables::DestroyAll();
        WorldNodePoolsShutdown();
        ConfigStore::Destroy();
        NullDisplayTest::TearDown();
    }
    // instances renderables of which `built` count as built, instance j boxed around x = 10 j.
    static void Build(lit::LitProp& prop, uint16_t instances, uint16_t built)
    {
        uint32_t stride = 0;
        // The factory reports its stride through the pointer, and the prop keeps it as 16 bits
        // alongside the array.
        prop.renderers = RendererFactory::CreateArray(&stride, prop.RendererClassHash(), instances);
        ASSERT_NE(prop.renderers, nullptr);
        prop.rendererStride = uint16_t(stride);
        prop.instanceCount = instances;
        prop.builtCount = built;
        prop.instanceRecords = static_cast<tarsktech::engine::render::PropInstanceRecord*>(
            QK_ALLOC(sizeof(tarsktech::engine::render::PropInstanceRecord) * instances, nullptr));
        for (uint16_t j = 0; j < instances; ++j)
            prop.instanceRecords[j] = {{10.0f * j, 0, 0}, {1, 1, 1}};
        const int32_t none = -1;
        // Every instance starts at id -1, meaning not registered.
        prop.instanceIds.Resize(instances, &none);
    }
};

// A stand-in draw table: only its address is read (whether the caster mesh slot is filled).
ModelDrawTable* const kLitFakeTable = reinterpret_cast<ModelDrawTable*>(uintptr_t(0x10));
} // namespace

TEST_F(LitPropTest, ThreeInstancesTwoBuiltRegisterTwoAndUnregisterLeavesTheThird)
{
    LitTwoRooms rooms;
    lit::LitProp prop(nullptr);
    Build(prop, 3, 2);
    // Only the first builtCount instances register, so two of the three are inserted, in layer 5.
    // Instance 1's box starts at x = 10 − 1 = 9.
    prop.Register(&rooms.a, true);
    EXPECT_EQ(LitTwoRooms::Used(rooms.a), 2u);
    EXPECT_NE(prop.instanceIds[0], -1);
    EXPECT_NE(prop.instanceIds[1], -1);
    EXPECT_EQ(prop.instanceIds[2], -1);
    EXPECT_EQ(LitTwoRooms::LayerAt(rooms.a, prop.instanceIds[1]), 5u);
    EXPECT_EQ(rooms.a.Objects()[prop.instanceIds[1]].bounds[0], 9.0f);
    // Not forced and not visible (no node): nothing more.
    prop.Register(&rooms.b, false);
    EXPECT_EQ(LitTwoRooms::Used(rooms.b), 0u);
    // Unregister removes every registration and puts every instance id back to -1.
    prop.Unregister();
    EXPECT_EQ(LitTwoRooms::Used(rooms.a), 0u);
    for (int32_t id : prop.instanceIds)
        EXPECT_EQ(id, -1);
    prop.DestroyRenderers();
}

TEST_F(LitPropTest, CasterRecordsForInstancesWithTheCasterMesh)
{
    LitTwoRooms rooms;
    lit::LitProp prop(nullptr);
    Build(prop, 3, 3);
    prop.hasShadowSource = true;
    prop.shadowSource = {1, 1};
    // Only instances 0 and 2 have a level 1 table, so only they yield caster records.
    prop.Renderer(0)->levels[1].table = kLitFakeTable;
    prop.Renderer(2)->levels[1].table = kLitFakeTable;
    // Without shadow maps in the world: none.
    prop.RefreshCasters(false);
    EXPECT_EQ(prop.casterRecords.Count(), 0u);
    prop.RefreshCasters(true);
    EXPECT_EQ(prop.casterCount, 2);
    ASSERT_EQ(prop.casterRecords.Count(), 2u);
    prop.Register(&rooms.a, true);
    // Three instance registrations plus two caster registrations give 5. Caster record 1 belongs
    // to instance 2 at x = 20, so its box starts at 19, it sits in layer 0 and its user is the
    // record itself.
    EXPECT_EQ(LitTwoRooms::Used(rooms.a), 5u);
    ASSERT_NE(prop.casterRecords[1]->id, -1);
    EXPECT_EQ(LitTwoRooms::LayerAt(rooms.a, prop.casterRecords[1]->id), 0u);
    EXPECT_EQ(rooms.a.Objects()[prop.casterRecords[1]->id].bounds[0], 19.0f);
    EXPECT_EQ(rooms.a.Objects()[prop.casterRecords[1]->id].user, prop.casterRecords[1]);
    // A prop that does not cast has none.
    prop.shadowSource.flags = 0;
    prop.Unregister();
    prop.RefreshCasters(true);
    EXPECT_EQ(prop.casterRecords.Count(), 0u);
    // The tables are cleared before the renderers are destroyed.
    prop.Renderer(0)->levels[1].table = nullptr;
    prop.Renderer(2)->levels[1].table = nullptr;
    prop.DestroyRenderers();
}

TEST_F(LitPropTest, RendererTablesReplaceByName)
{
    using lit::LightingRendererTables::Find;
    using lit::LightingRendererTables::Register;
    const uint32_t before = RendererFactoryTables::Get(RENDERER_HALOS)->count;
    // Registering the same name twice adds one entry in all. The second registration replaces the
    // first, and Find returns the later size of 32. The name is found only in the family it was
    // registered under.
    ASSERT_NE(Register(RENDERER_HALOS, "tarsktech::engine::render::MultiMethodHaloRenderer", 4, true, 0, 16,
                       nullptr, nullptr),
              nullptr);
    ClassFactoryEntry* again = Register(RENDERER_HALOS, "tarsktech::engine::render::MultiMethodHaloRenderer",
                                        4, true, 0, 32, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RendererFactoryTables::Get(RENDERER_HALOS)->count, before + 1);
    const ClassFactoryEntry* found =
        Find(RENDERER_HALOS, qkNameHash("tarsktech::engine::render::MultiMethodHaloRenderer"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, 32u);
    EXPECT_EQ(Find(RENDERER_PARTICLES, qkNameHash("tarsktech::engine::render::MultiMethodHaloRenderer")),
              nullptr);
}
