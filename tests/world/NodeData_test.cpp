// Node-data records of typed nodes: transforms by kind, bounds, flags, attachments read in step, and
// the parts that need later layers stopping the read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "WorldFileFixture.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

class NodeDataRecords : public WorldFileFixture
{
  protected:
    NodeDataRecords() : WorldFileFixture("nodeworld") {}
    // One sector holding the nodes the callback writes (count first), then the end tag.
    void Load(int32_t count, const std::function<void(WorldFileBuilder&)>& nodes)
    {
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({}).Int(count).Int(count);
        nodes(b);
        b.End();
        data = b.Form(GetParam());
        ASSERT_EQ(world->OpenWorldFile(data.data(), data.size(), 0), 1);
        ASSERT_EQ(world->ReadWorldChunks(), 1);
    }
    CFWorldNode* Node(const char* name) { return world->FindNode(qkNameHash(name), nullptr, nullptr, 0); }

};

TEST_P(NodeDataRecords, TransformsByKind)
{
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
    EXPECT_EQ(p->data->radius[p->slot], 5.0f); // larger extents 3, 4 and 0
    EXPECT_EQ(p->data->box[p->slot].max.y, 4.0f);

    CFWorldNode* s = Node("shares");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->StateFlags() & NODE_STATE_SHARES_PARENT_TRANSFORM);
    EXPECT_EQ(s->CommittedTransform(), p->CommittedTransform());
    EXPECT_TRUE(s->StateFlags() & NODE_STATE_DRIVEN);

    CFWorldNode* n = Node("none");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->CommittedTransform(), nullptr);
    EXPECT_TRUE(n->StateFlags() & NODE_STATE_DRIVEN);
}

TEST_P(NodeDataRecords, DrawableUndrivenNodeGetsAMovingCopy)
{
    // The draw data after the node data has no reader yet, so the read stops there; the transforms
    // are already settled.
    WorldNodeDataDesc d;
    d.drawable = 1;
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
    EXPECT_EQ(world->worldStream.loadState, 2);
}

TEST_P(NodeDataRecords, FlagsAndSkippedParts)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldNodeDataDesc&)> edit;
        std::function<void(CFWorldNode*)> check;
    };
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
    const Case cases[] = {
        {"spline path", [](WorldNodeDataDesc& d) { d.transformKind = 2; }},
        {"unknown transform kind", [](WorldNodeDataDesc& d) { d.transformKind = 9; }},
        {"actions without a reader", [](WorldNodeDataDesc& d) { d.actions = 1; }},
        {"action count beyond the data", [](WorldNodeDataDesc& d) { d.actions = 100000; }},
        {"script present", [](WorldNodeDataDesc& d) { d.scriptPresent = 1; }},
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
    EXPECT_EQ(n->CommittedTransform(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Forms, NodeDataRecords, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Text" : "Binary"; });

} // namespace
