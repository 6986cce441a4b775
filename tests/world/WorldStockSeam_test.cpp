// The stock handlers' node services as node storage answers them.
#include <gtest/gtest.h>

#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"
#include "world/WorldStockSeam.h"

namespace
{

// Each test starts with reset node hooks, fresh node pools and the stock seam installed over a
// reset stock world. It gives the pools back afterwards.
class StockSeam : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        ResetStockWorld();
        // The seam is installed after the stock world is reset, and nodes is read only after both
        // steps.
        WorldInstallStockSeam();
        nodes = GetStockWorld().nodes;
    }
    void TearDown() override
    {
        ResetStockWorld();
        WorldNodePoolsShutdown();
    }
    StockNodeServices* nodes = nullptr;
};

TEST_F(StockSeam, FlagsNamesAndStaleNodes)
{
    ASSERT_EQ(nodes, GetWorldStockNodes());
    CFWorldNode* n = CFWorldNode::Create(true);
    n->NameHash() = 0x1234;
    // Selector 0 answers the state flags and selector 1 the feature flags. A new node starts
    // drawable in its state and in view in its features.
    EXPECT_EQ(nodes->Flags(n, 0), uint32_t(NODE_STATE_DRAWABLE));
    EXPECT_EQ(nodes->Flags(n, 1), uint32_t(NODE_IN_VIEW));
    nodes->SetFlagsDirect(n, 1, 0x40000);
    EXPECT_EQ(n->FeatureFlags(), 0x40000u);
    EXPECT_EQ(nodes->NameHash(n), 0x1234u);
    nodes->SetEnabledAndVisible(n, true, true, false, false);
    EXPECT_TRUE(nodes->IsVisible(n));
    EXPECT_EQ(n->StateFlags() & 0x300, 0x300u);
    // With 0x1 and 0x41, only 0x1 is added: the feature word goes from 0x40000 to 0x40001.
    nodes->SetFlags(n, 0x1, 0x41, false, true);
    EXPECT_EQ(n->FeatureFlags(), 0x40001u);

    // The copy keeps the old serial. Once RenewSerial changes the node's serial, the copy no
    // longer matches, so the services answer 0 flags for it and its handle is null.
    CFWorldNode stale = *n;
    n->RenewSerial(false);
    EXPECT_EQ(nodes->Flags(&stale, 0), 0u);
    EXPECT_EQ(stale.Handle(), kNullNodeHandle);
    nodes->Delete(n); // no world: destroyed at once
    EXPECT_EQ(GetNodePagePool().CountUsed(), 0u);
}

TEST_F(StockSeam, WritableTransformAndMovesToANode)
{
    CFWorldNode* n = CFWorldNode::Create(false);
    EXPECT_EQ(nodes->WritableTransform(n), nullptr);
    MovingTransform* first = TakePooledMovingTransform();
    Transform* second = TakePooledTransform();
    n->CommittedTransform() = first;
    n->PendingTransform() = second;
    // Without the enabled state the committed transform is the writable one; once the node is
    // enabled, the pending one is.
    EXPECT_EQ(nodes->WritableTransform(n), first); // not enabled
    n->StateFlags() |= NODE_STATE_ENABLED;
    EXPECT_EQ(nodes->WritableTransform(n), second);
    first->velocity = {3, 0, 0, 1};
    // Motion is read from the committed transform's velocity, even with the node enabled.
    EXPECT_EQ(nodes->MotionVector(n).x, 3.0f);

    CFWorldNode* target = CFWorldNode::Create(false);
    Transform* t = TakePooledTransform();
    t->SetPosition({5, 6, 7, 1});
    t->SetRotation({0, 0.6f, 0, 0.8f});
    t->SetScale(2, 2, 2);
    target->CommittedTransform() = t;
    // Clearing the flags first means TRANSFORM_CHANGED below can only come from the move.
    second->flags = 0;
    nodes->MoveToNode(n, target, true, false, false);
    // n is enabled, so the move writes target's position and rotation into the pending transform,
    // but not its scale.
    EXPECT_EQ(second->position.z, 7.0f);
    EXPECT_EQ(second->rotation.y, 0.6f);
    EXPECT_FALSE(second->IsScaled());
    EXPECT_TRUE(second->flags & TRANSFORM_CHANGED);

    const Vec4 local = nodes->ToLocal(target, {7, 6, 7, 1});
    // (7,6,7) less the position (5,6,7) is (2,0,0), and dividing by scale 2 gives length 1. The
    // rotation is a unit quaternion (0.6² + 0.8² = 1) and keeps that length, so the test checks
    // the squared length.
    EXPECT_NEAR(local.x * local.x + local.y * local.y + local.z * local.z, 1.0f, 1e-5f); // scale 2
    target->data->box[target->slot] = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    Vec4 centre;
    ASSERT_TRUE(nodes->BoundsCentre(target, &centre));
    // A box centred on the local origin has its centre at the target's position, x 5.
    EXPECT_FLOAT_EQ(centre.x, 5.0f);
    n->Release();
    target->Release();
    // Releasing both nodes gives all three pooled transforms back.
    EXPECT_EQ(GetTransformPool().CountUsed(), 0u);
}

TEST_F(StockSeam, BehavioursByKindFromTheNodesBlocks)
{
    CFWorldNode* n = CFWorldNode::Create(false);
    EXPECT_EQ(nodes->FirstBehaviourKind(n), 50);
    EXPECT_EQ(nodes->FirstBehaviourOfKind(n, 28), nullptr);
    BehaviourBlock second;
    second.Init();
    auto* prop = reinterpret_cast<CFBehaviour*>(0x100);
    second.behaviours[1] = prop;
    second.kinds[1] = 28;
    BehaviourBlock& first = n->Behaviours();
    first.behaviours[0] = reinterpret_cast<CFBehaviour*>(0x200);
    first.kinds[0] = 5;
    // Blocks chain through next. The first kind comes from the first block's slot 0, and the
    // search for kind 28 goes on into the second block's slot 1.
    first.next = &second;
    EXPECT_EQ(nodes->FirstBehaviourKind(n), 5);
    EXPECT_EQ(nodes->FirstBehaviourOfKind(n, 28), prop);
    // Resets the node's own block, dropping the link to the local block second, before the node is
    // released.
    first.Init();
    n->Release();
}

} // namespace
