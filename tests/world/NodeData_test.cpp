// Node-data records of typed nodes: transforms by kind, bounds, flags, attachments read in step, and
// the parts that need later layers stopping the read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "WorldFileFixture.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodePoolHooks.h"
#include "world/Sector.h"
#include "world/AttachmentStore.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

// A function-local static, so the capture-free hook lambdas below can record into it; the
// pool-layer case clears it before installing them.
std::vector<std::string>& PoolHookCalls()
{
    static std::vector<std::string> calls;
    return calls;
}


class NodeDataRecords : public WorldFileFixture
{
  protected:
    NodeDataRecords() : WorldFileFixture("nodeworld") {}
    // One sector holding the nodes the callback writes (count first), then the end tag.
    void Load(int32_t count, const std::function<void(WorldFileBuilder&)>& nodes,
              const WorldSettingsDesc& settings = {})
    {
        WorldFileBuilder b;
        b.Header().Settings(settings).SectorHead({}).Int(count).Int(count);
        nodes(b);
        b.End();
        Read(b);
    }
};

TEST_P(NodeDataRecords, TransformsByKind)
{
    // plain keeps the default transform kind with a unit w rotation; kind 0 reads no transform and
    // kind 3 takes the parent's.
    WorldNodeDataDesc plain;
    plain.rotation[3] = 1.0f;
    WorldNodeDataDesc none;
    none.transformKind = 0;
    WorldNodeDataDesc shares;
    shares.transformKind = 3;
    Load(2,
         [&](WorldFileBuilder& b)
         {
             b.TypedNode("light", "plain", plain, 1).Int(1).TypedNode("mesh", "shares", shares, 0);
             b.TypedNode("group", "none", none, 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);

    // Not drawable: the node counts as driven and keeps the plain transform read, in both slots.
    CFWorldNode* p = Node("plain");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->CommittedTransform(), nullptr);
    EXPECT_EQ(p->CommittedTransform(), p->PendingTransform());
    EXPECT_TRUE(p->StateFlags() & NODE_STATE_DRIVEN);
    EXPECT_FALSE(p->CommittedTransform()->flags & (TRANSFORM_MOVING | TRANSFORM_ROTATED));
    EXPECT_EQ(p->CommittedTransform()->position.z, 3.0f);
    // √(3² + 4² + 0²) = 5, while the box max keeps y = 4.
    EXPECT_EQ(p->data->radius[p->slot], 5.0f); // larger extents 3, 4 and 0
    EXPECT_EQ(p->data->box[p->slot].max.y, 4.0f);

    CFWorldNode* s = Node("shares");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->StateFlags() & NODE_STATE_SHARES_PARENT_TRANSFORM);
    // Kind 3 hands shares the same Transform object as plain, not an equal one.
    EXPECT_EQ(s->CommittedTransform(), p->CommittedTransform());
    EXPECT_TRUE(s->StateFlags() & NODE_STATE_DRIVEN);

    CFWorldNode* n = Node("none");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->CommittedTransform(), nullptr);
    EXPECT_TRUE(n->StateFlags() & NODE_STATE_DRIVEN);
}

TEST_P(NodeDataRecords, DrawableUndrivenNodeGetsAMovingCopy)
{
    WorldNodeDataDesc d;
    d.drawable = 1;
    // Drawable and not driven, the node gets a separate committed copy flagged moving, equal to
    // the pending one in position, scale and rotation w, and feature flag 0x2 is set.
    Load(1, [&](WorldFileBuilder& b) { b.TypedNode("light", "moving", d, 0); });
    CFWorldNode* m = Node("moving");
    ASSERT_NE(m, nullptr);
    Transform* committed = m->CommittedTransform();
    Transform* pending = m->PendingTransform();
    ASSERT_NE(committed, nullptr);
    ASSERT_NE(pending, nullptr);
    EXPECT_NE(committed, pending);
    EXPECT_TRUE(committed->flags & TRANSFORM_MOVING);
    EXPECT_FALSE(pending->flags & TRANSFORM_MOVING);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ((&committed->position.x)[i], (&pending->position.x)[i]);
        EXPECT_EQ((&committed->scale.x)[i], (&pending->scale.x)[i]);
    }
    EXPECT_EQ(committed->rotation.w, pending->rotation.w);
    EXPECT_TRUE(m->FeatureFlags() & 0x2);
    EXPECT_EQ(world->fileState.failure, nullptr);
}

TEST_P(NodeDataRecords, FlagsAndSkippedParts)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldNodeDataDesc&)> edit;
        std::function<void(CFWorldNode*)> check;
    };
    // Once flag1000 sets 0x1000, mode decides 0x10000000 and 0x400000: mode 2 sets both, mode 0
    // neither, and without flag1000 only 0x400000 of the three is set. Clearing enabled and
    // visible leaves 0x300 clear.
    const Case cases[] = {
        {"mode 2 sets 0x10000000",
         [](WorldNodeDataDesc& d)
         {
             d.flag1000 = 1;
             d.mode = 2;
         },
         [](CFWorldNode* n) { EXPECT_EQ(n->StateFlags() & 0x10401000u, 0x10401000u); }},
        {"mode 0 clears 0x400000",
         [](WorldNodeDataDesc& d)
         {
             d.flag1000 = 1;
             d.mode = 0;
         },
         [](CFWorldNode* n) { EXPECT_EQ(n->StateFlags() & 0x10400000u, 0u); }},
        {"no 0x1000: 0x400000", [](WorldNodeDataDesc&) {},
         [](CFWorldNode* n) { EXPECT_EQ(n->StateFlags() & 0x10401000u, 0x400000u); }},
        {"hidden and disabled",
         [](WorldNodeDataDesc& d)
         {
             d.enabled = 0;
             d.visible = 0;
         },
         [](CFWorldNode* n) { EXPECT_EQ(n->StateFlags() & 0x300u, 0u); }},
        {"extra flags", [](WorldNodeDataDesc& d) { d.extraFlags = 0x01000000; },
         [](CFWorldNode* n) { EXPECT_TRUE(n->StateFlags() & 0x01000000u); }},
        {"attachment with offset consumed",
         [](WorldNodeDataDesc& d)
         {
             d.attachment = 1;
             d.attachmentOffset = 1;
         },
         [](CFWorldNode* n) { EXPECT_EQ(n->FeatureFlags() & 0x2000u, 0u); }},
        {"attachment without offset consumed", [](WorldNodeDataDesc& d) { d.attachment = 1; },
         [](CFWorldNode*) {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // TearDown then SetUp gives each case a fresh world, and the dummy node after the record
        // is found only if the record was consumed in full.
        TearDown();
        SetUp();
        WorldNodeDataDesc d;
        c.edit(d);
        Load(2, [&](WorldFileBuilder& b) { b.TypedNode("light", "n", d, 0).DummyNode("after", 0); });
        ASSERT_EQ(world->fileState.failure, nullptr);
        ASSERT_NE(Node("after"), nullptr); // read in step
        c.check(Node("n"));
    }
}

TEST_P(NodeDataRecords, PartsOfLaterLayersStopTheRead)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldNodeDataDesc&)> edit;
    };
    // Each of these needs a later layer's reader or holds an impossible value, so the read stops
    // with load state 2, a recorded failure and TOKEN_NODES_INCOMPLETE. 0x10000 is one past the
    // largest uint16_t the pool hook takes.
    const Case cases[] = {
        {"spline path", [](WorldNodeDataDesc& d) { d.transformKind = 2; }},
        {"unknown transform kind", [](WorldNodeDataDesc& d) { d.transformKind = 9; }},
        {"actions without a reader", [](WorldNodeDataDesc& d) { d.actions = 1; }},
        {"action count beyond the data", [](WorldNodeDataDesc& d) { d.actions = 100000; }},
        {"script present", [](WorldNodeDataDesc& d) { d.scriptPresent = 1; }},
        {"node pool size out of range",
         [](WorldNodeDataDesc& d)
         {
             d.drawable = 1;
             d.draw.poolSize = 0x10000;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WorldNodeDataDesc d;
        c.edit(d);
        Load(1, [&](WorldFileBuilder& b) { b.TypedNode("light", "n", d, 0); });
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
        EXPECT_TRUE(world->worldStream.flags & TOKEN_NODES_INCOMPLETE);
    }
}

TEST_P(NodeDataRecords, SharedTransformWithoutAParentIsNone)
{
    WorldNodeDataDesc d;
    d.transformKind = 3;
    Load(1, [&](WorldFileBuilder& b) { b.TypedNode("light", "orphan", d, 0); });
    ASSERT_EQ(world->fileState.failure, nullptr);
    CFWorldNode* n = Node("orphan");
    ASSERT_NE(n, nullptr);
    // Kind 3 with no parent leaves the node without a transform, and the file still reads without
    // failure.
    EXPECT_EQ(n->CommittedTransform(), nullptr);
}

TEST_P(NodeDataRecords, DrawDataFillsTheDrawRecord)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldDrawDataDesc&)> edit;
        std::function<void(CFWorldNode*, DrawRecord*, const WorldFileState&)> check;
    };
    const Case cases[] = {
        {"absent bytes keep the default render word", [](WorldDrawDataDesc&) {},
         [](CFWorldNode*, DrawRecord* r, const WorldFileState& f)
         {
             EXPECT_EQ(r->renderWord, kDrawRecordRenderWord);
             EXPECT_EQ(r->drawDistanceSq, 0.0f);
             EXPECT_EQ(r->renderMask, 1u);
             EXPECT_EQ(r->renderStateClass, nullptr);
             EXPECT_EQ(f.drawExtrasCount, 0);
         }},
        {"present bytes replace theirs",
         [](WorldDrawDataDesc& d)
         {
             // Counting bytes from the low end of renderWord, present bytes 1 and 3 place 0x11 and
             // 0x22 there, and byte 0's 0x77 is dropped because its present flag is off.
             d.bytePresent[1] = d.bytePresent[3] = 1;
             d.byteValue[1] = 0x11;
             d.byteValue[3] = 0x22;
             d.byteValue[0] = 0x77; // not present: ignored
         },
         [](CFWorldNode*, DrawRecord* r, const WorldFileState&) { EXPECT_EQ(r->renderWord, 0x224011c0u); }},
        {"hex values",
         [](WorldDrawDataDesc& d)
         {
             d.value10 = 0x123;
             d.value11 = 0x45;
             d.renderMask = 0x6;
             d.value4 = 7;
         },
         [](CFWorldNode*, DrawRecord* r, const WorldFileState&)
         {
             EXPECT_EQ(r->colourValue, 0x123u);
             EXPECT_EQ(r->lightValue, 0x45u);
             EXPECT_EQ(r->renderMask, 0x6u);
             EXPECT_EQ(r->worldValue, 7);
         }},
        {"draw distance squared when present",
         [](WorldDrawDataDesc& d)
         {
             // The distance is stored squared, 3 becoming 9, only when hasDistance is set;
             // otherwise it is read and left at 0.
             d.hasDistance = 1;
             d.distance = 3.0f;
         },
         [](CFWorldNode*, DrawRecord* r, const WorldFileState&) { EXPECT_EQ(r->drawDistanceSq, 9.0f); }},
        {"draw distance read but dropped when absent", [](WorldDrawDataDesc& d) { d.distance = 5.0f; },
         [](CFWorldNode*, DrawRecord* r, const WorldFileState&) { EXPECT_EQ(r->drawDistanceSq, 0.0f); }},
        {"drawn only in its room", [](WorldDrawDataDesc& d) { d.roomOnly = 1; },
         [](CFWorldNode* n, DrawRecord*, const WorldFileState&)
         { EXPECT_TRUE(n->StateFlags() & 0x2000000u); }},
        {"a pool of one is no pool", [](WorldDrawDataDesc& d) { d.poolSize = 1; },
         [](CFWorldNode*, DrawRecord*, const WorldFileState& f) { EXPECT_EQ(f.drawExtrasCount, 0); }},
        {"nor is a negative size",
         [](WorldDrawDataDesc& d)
         {
             // A pool size of 1 or less, negatives included, adds no extras entry.
             d.poolSize = -5;
             d.poolReserve = -1;
         },
         [](CFWorldNode*, DrawRecord*, const WorldFileState& f) { EXPECT_EQ(f.drawExtrasCount, 0); }},
        {"pool, replica link and shadow maps are kept for their layers",
         [](WorldDrawDataDesc& d)
         {
             // Pool, replica link and shadow values go into one fileState.drawExtras entry keyed
             // by the node's handle, with copyScale left at 0 since it was not set.
             d.poolSize = 4;
             d.poolReserve = 2;
             d.replicaHash = 0x99;
             d.copyRotation = 1;
             d.caster = 1;
             d.receiver = 1;
             d.receiverValue = 0xabc;
         },
         [](CFWorldNode* n, DrawRecord*, const WorldFileState& f)
         {
             ASSERT_EQ(f.drawExtrasCount, 1);
             const NodeDrawExtras& e = f.drawExtras[0];
             EXPECT_EQ(e.nodeHandle, n->Handle());
             EXPECT_EQ(e.poolSize, 4);
             EXPECT_EQ(e.poolReserve, 2);
             EXPECT_EQ(e.replicaHash, 0x99u);
             EXPECT_EQ(e.copyRotation, 1);
             EXPECT_EQ(e.copyScale, 0);
             EXPECT_EQ(e.casterPending, 1);
             EXPECT_EQ(e.receiverPending, 1);
             EXPECT_EQ(e.receiverValue, 0xabcu);
         }},
        {"the pool and the link reach the pool layer with their switches",
         [](WorldDrawDataDesc& d)
         {
             d.poolSize = 3;
             d.poolReserve = 1;
             d.replicaHash = 0x77;
             d.copyScale = 1;
             PoolHookCalls().clear();
             // Hooks installed before Load receive the pool's size and reserve first, then the
             // link's hash with its rotation and scale switches: 0x77 prints as 119, rotation
             // false as 0, scale true as 1.
             NodePoolHooks hooks{};
             hooks.createNodePool = [](CFWorldNode*, uint16_t size, uint16_t reserve)
             { PoolHookCalls().push_back("pool " + std::to_string(size) + " " + std::to_string(reserve)); };
             hooks.createReplicaLink = [](CFWorldNode*, uint32_t hash, bool rotation, bool scale)
             {
                 PoolHookCalls().push_back("link " + std::to_string(hash) + " " + std::to_string(rotation) + " " +
                                           std::to_string(scale));
             };
             InstallNodePoolHooks(hooks);
         },
         [](CFWorldNode*, DrawRecord*, const WorldFileState&)
         { EXPECT_EQ(PoolHookCalls(), (std::vector<std::string>{"pool 3 1", "link 119 0 1"})); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WorldNodeDataDesc d;
        // Each case here is drawable, so the draw block is written and the edits go to d.draw.
        d.drawable = 1;
        c.edit(d.draw);
        Load(2, [&](WorldFileBuilder& b) { b.TypedNode("light", "n", d, 0).DummyNode("after", 0); });
        ASSERT_EQ(world->fileState.failure, nullptr);
        ASSERT_NE(Node("after"), nullptr); // read in step
        CFWorldNode* n = Node("n");
        ASSERT_TRUE(n->StateFlags() & NODE_STATE_DRAWABLE);
        DrawRecord* r = n->GetDrawRecord(false);
        ASSERT_NE(r, nullptr);
        c.check(n, r, world->fileState);
    }
}

TEST_P(NodeDataRecords, AttachmentsComeFromTheWorldsStore)
{
    WorldSettingsDesc settings;
    // Attachments in the settings give a store of one record, which the first node takes; the
    // second finds it exhausted and gets no record and no NODE_HAS_ATTACHMENT, yet its bytes are
    // still read.
    settings.attachments = 1;
    WorldNodeDataDesc first;
    first.attachment = 1;
    first.attachmentOffset = 1;
    WorldNodeDataDesc second;
    second.attachment = 1;
    second.attachmentOffset = 1;
    Load(
        3,
        [&](WorldFileBuilder& b) {
            b.TypedNode("light", "first", first, 0)
                .TypedNode("light", "second", second, 0)
                .DummyNode("after", 0);
        },
        settings);
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_NE(Node("after"), nullptr) << "an exhausted store still consumes the record";
    AttachmentStore* store = world->fileState.attachmentStores;
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->capacity, 1);
    EXPECT_EQ(store->live, 1);

    CFWorldNode* a = Node("first");
    AttachmentRecord* r = a->data->attachment[a->slot];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, &store->records[0]);
    EXPECT_TRUE(a->FeatureFlags() & NODE_HAS_ATTACHMENT);
    EXPECT_EQ(r->flags, 0x5u); // the builder's switches 1, 0, 1
    EXPECT_EQ(r->targetNameHash, qkNameHash("target"));
    EXPECT_EQ(r->boneNameHash, qkNameHash("second"));
    EXPECT_EQ(r->node->Handle(), a->Handle());
    // A new record is a ring of one, linked to itself both ways, with no target yet and its
    // relative transform in its embedded storage.
    EXPECT_EQ(r->next, r);
    EXPECT_EQ(r->prev, r);
    EXPECT_EQ(r->target, nullptr);
    EXPECT_EQ(r->world, world);
    ASSERT_EQ(r->relative, &r->embedded);
    EXPECT_EQ(r->relative->position.x, 0.0f);
    EXPECT_EQ(r->relative->position.z, 2.0f);
    EXPECT_EQ(r->relative->scale.y, 4.0f);
    EXPECT_EQ(r->relative->rotation.w, 9.0f);

    CFWorldNode* b = Node("second");
    EXPECT_EQ(b->data->attachment[b->slot], nullptr);
    EXPECT_FALSE(b->FeatureFlags() & NODE_HAS_ATTACHMENT);
}

TEST(AttachmentStores, TakeFreeAndRing)
{
    AttachmentStore* ring = nullptr;
    ASSERT_NE(AddAttachmentStore(&ring, 2), nullptr);
    // Stores of 2 and 1 records form a ring; takes fill the first store before moving on, and a
    // fourth take finds none.
    ASSERT_NE(AddAttachmentStore(&ring, 1), nullptr);
    AttachmentRecord* a = TakeAttachmentRecord(ring);
    AttachmentRecord* b = TakeAttachmentRecord(ring);
    AttachmentRecord* c = TakeAttachmentRecord(ring); // from the second store
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c, &ring->next->records[0]);
    EXPECT_EQ(TakeAttachmentRecord(ring), nullptr);
    EXPECT_EQ(ring->peak, 2);
    // Free ignores a record from another store, so live stays 2.
    ring->Free(c); // not this store's: ignored
    EXPECT_EQ(ring->live, 2);
    ring->Free(a);
    EXPECT_EQ(ring->live, 1);
    EXPECT_EQ(TakeAttachmentRecord(ring), a) << "the freed record is taken again, cleared";
    EXPECT_EQ(a->flags, 0u);
    DestroyAttachmentStores(&ring);
    EXPECT_EQ(ring, nullptr);
}

// Each NodeDataRecords test runs with false named Binary and true named Text.
INSTANTIATE_TEST_SUITE_P(Forms, NodeDataRecords, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Text" : "Binary"; });

} // namespace
