// Node pools and replica links over a code world: a link read before its pool's owner resolves once
// the owner is there, members are handed out by look and by age, shown members count as in use, the
// reserve recycles the member in use longest, and locked members are never handed out.
#include <gtest/gtest.h>

#include "app/ClassFactory.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/NodePoolLinks.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "registry/WorldSystem.h"
#include "registry/stock/NodeReplicaPool.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourTypeTable.h"
#include "world/NodePoolHooks.h"
#include "world/SectorTestWorld.h"
#include "world/WorldStockSeam.h"

namespace
{

class NodePoolLinks : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        CreateBehaviourFactoryTable(96);
        FillBehaviourTypeHashes();
        ASSERT_TRUE(RegisterNodeServiceBehaviourClasses());
        ResetStockWorld();
        WorldInstallStockSeam();
        BehavioursInstallNodeServiceHooks();
        WorldNodeHooks hooks{};
        hooks.destroyBehaviours = DestroyNodeBehaviours;
        InstallWorldNodeHooks(hooks);
    }
    void TearDown() override
    {
        ResetStockWorld();
        SectorWorld::TearDown();
    }

    CFWorldNode* Placed(const char* name)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(root, nullptr);
        return n;
    }
    // An owner with a built pool of `size` members.
    NodeReplicaPool* BuiltPool(CFWorldNode* owner, uint16_t size, uint16_t reserve)
    {
        NodeReplicaPool* pool = CreateNodePool(owner, size, reserve);
        EXPECT_NE(pool, nullptr);
        owner->InitialisePoolInfo(world, 9);
        EXPECT_EQ(pool->m_flags & NodeReplicaPool::kBuilt, NodeReplicaPool::kBuilt);
        return pool;
    }
    static ReplicaLink* LinkOf(CFWorldNode* node)
    {
        BehaviourPoolInfo* info = PoolInfoOf(node);
        return info ? info->link : nullptr;
    }
    static PoolMemberRecord* RecordOf(CFWorldNode* node)
    {
        BehaviourPoolInfo* info = PoolInfoOf(node);
        return info ? info->member : nullptr;
    }
};

TEST_F(NodePoolLinks, ALinkReadBeforeItsPoolOwnerResolvesOnceTheOwnerIsThere)
{
    CFWorldNode* asker = Placed("asker");
    GetNodePoolHooks().createReplicaLink(asker, qkNameHash("template"), true, false);
    ReplicaLink* link = LinkOf(asker);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->flags, 0x66u); // made unresolved (0x6a), rotation on, scale off

    asker->InitialisePoolInfo(world, 9); // no node of that name yet
    EXPECT_EQ(link->flags & ReplicaLink::kUnresolved, ReplicaLink::kUnresolved);
    EXPECT_EQ(RecordOf(asker), nullptr);

    // The owner's pool need not be built yet (this world has no name tree, and a built pool hides its
    // owner from the ring search).
    CFWorldNode* owner = Placed("template");
    NodeReplicaPool* pool = CreateNodePool(owner, 3, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(LinkOf(owner), nullptr);
    asker->InitialisePoolInfo(world, 9);
    EXPECT_EQ(link->flags, 0x64u);
    EXPECT_EQ(link->pool, pool);
    PoolMemberRecord* record = RecordOf(asker);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->node, asker);
    EXPECT_EQ(record->index, -1);
    EXPECT_EQ(record->pool, pool);
    EXPECT_EQ(record->flags, 0x1u);
    EXPECT_EQ(record->holder, asker);
    // The owner gets a resolved link of its own to its own pool.
    ASSERT_NE(LinkOf(owner), nullptr);
    EXPECT_EQ(LinkOf(owner)->flags, 0x68u);
    EXPECT_EQ(LinkOf(owner)->pool, pool);

    // Only the pool stage resolves, and only once.
    ReplicaLink* before = LinkOf(owner);
    asker->InitialisePoolInfo(world, 9);
    owner->InitialisePoolInfo(world, 8);
    EXPECT_EQ(LinkOf(owner), before);
}

TEST_F(NodePoolLinks, MembersAreHandedOutByLookThenByAge)
{
    CFWorldNode* owner = Placed("template");
    NodeReplicaPool* pool = BuiltPool(owner, 3, 0);
    CFWorldNode* other = Placed("other");
    ASSERT_NE(CreateReplicaLink(other, pool, 0), nullptr);
    CFWorldNode* member1 = pool->Entry(1);
    ASSERT_NE(member1, nullptr);
    EXPECT_EQ(member1->NameHash(), qkNameHash("1"));
    EXPECT_EQ(member1->StateFlags() & (NODE_STATE_ENABLED | NODE_STATE_VISIBLE), 0u);

    EXPECT_EQ(FetchPoolMember(pool, false, nullptr), owner);
    EXPECT_EQ(FetchPoolMember(pool, false, owner), owner);
    EXPECT_EQ(FetchPoolMember(pool, false, other), member1); // the owner is passed over for others
    EXPECT_EQ(pool->Holder(1), other);
    EXPECT_EQ(FetchPoolMember(pool, false, other), member1); // its look is kept: the same member again
    EXPECT_EQ(other->FetchFromPool(0), member1);             // through the node's link

    // Shown members are in use: without the switch nothing visible or in use is handed out.
    for (int32_t i = 0; i < 3; ++i)
        pool->Entry(i)->SetVisible(true, false);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(pool->State(i), 1) << i;
    EXPECT_EQ(FetchPoolMember(pool, false, nullptr), nullptr);
    // With it, the member in use longest.
    EXPECT_EQ(FetchPoolMember(pool, true, nullptr), owner);
    member1->SetVisible(false, false);
    EXPECT_EQ(pool->State(1), 0);
    EXPECT_EQ(FetchPoolMember(pool, false, nullptr), member1);
}

TEST_F(NodePoolLinks, TheReserveRecyclesAndLockedMembersStayOut)
{
    CFWorldNode* owner = Placed("template");
    NodeReplicaPool* pool = BuiltPool(owner, 4, 1);
    for (int32_t i : {1, 2, 3})
        pool->Entry(i)->SetVisible(true, false);
    // Three in use of four with a reserve of one: showing the owner first frees member 1.
    owner->SetVisible(true, false);
    EXPECT_EQ(pool->State(1), 0);
    EXPECT_EQ(pool->State(0), 1);
    EXPECT_EQ(pool->Entry(1)->StateFlags() & NODE_STATE_VISIBLE, NODE_STATE_VISIBLE); // not hidden here

    // A locked member moves to its locked list and is never handed out, free or in use.
    CFWorldNode* member1 = pool->Entry(1);
    member1->SetPooledState(1);
    EXPECT_EQ(pool->State(1), 3);
    EXPECT_EQ(member1->StateFlags() & 0x800000u, 0x800000u);
    member1->SetVisible(false, false); // not in use: nothing moves
    EXPECT_EQ(pool->State(1), 3);
    for (int32_t i : {0, 2, 3})
        EXPECT_NE(FetchPoolMember(pool, true, nullptr), member1) << i;
    member1->SetPooledState(0);
    EXPECT_EQ(pool->State(1), 0);
    EXPECT_EQ(member1->StateFlags() & 0x800000u, 0u);
    EXPECT_EQ(FetchPoolMember(pool, true, nullptr), member1);
}

// A link holder hands out pool members only while it is seen: unseen, its link is marked hidden and it
// answers itself; a node with pool info and no member record has nothing to hand out once seen.
TEST_F(NodePoolLinks, AcquireAndReleaseHandOutMembersOnlyWhileTheHolderIsSeen)
{
    CFWorldNode* owner = Placed("template");
    NodeReplicaPool* pool = CreateNodePool(owner, 3, 0);
    ASSERT_NE(pool, nullptr);
    CFWorldNode* asker = MakeNode("asker", NODE_RENDER1 | NODE_IN_VIEW, true);
    asker->LinkAsSibling(root, nullptr);
    GetNodePoolHooks().createReplicaLink(asker, qkNameHash("template"), false, false);
    asker->InitialisePoolInfo(world, 9); // resolved while the owner can still be found by name
    owner->InitialisePoolInfo(world, 9);
    ASSERT_EQ(pool->m_flags & NodeReplicaPool::kBuilt, NodeReplicaPool::kBuilt);
    ReplicaLink* link = LinkOf(asker);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(RecordOf(asker), nullptr);
    // Linked through its link to the template; the template's own link names itself, so nothing.
    EXPECT_EQ(PoolLinkedNode(asker), owner);
    ASSERT_NE(LinkOf(owner), nullptr);
    EXPECT_EQ(PoolLinkedNode(owner), nullptr);

    asker->SetVisible(false, false);
    ASSERT_FALSE(asker->IsVisible());
    EXPECT_EQ(asker->ReleaseToPool(), asker);
    EXPECT_EQ(asker->AcquirePooledNode(), asker);
    EXPECT_EQ(link->flags & ReplicaLink::kHidden, ReplicaLink::kHidden);

    asker->SetVisible(true, false);
    ASSERT_TRUE(asker->IsVisible());
    CFWorldNode* member = asker->AcquirePooledNode();
    EXPECT_EQ(link->flags & ReplicaLink::kHidden, 0u);
    ASSERT_NE(member, nullptr);
    ASSERT_NE(member, asker);
    int32_t index = -1;
    for (int32_t i = 0; i < int32_t(pool->Count()); ++i)
        if (pool->Entry(i) == member)
            index = i;
    ASSERT_GT(index, 0); // a replica, not the template
    EXPECT_EQ(pool->Holder(index), asker);
    EXPECT_EQ(asker->ReleaseToPool(), member); // the member it holds, still unseen

    // Pool info without a member record: unseen it answers itself, seen it has none to give.
    CFWorldNode* bare = MakeNode("bare", NODE_RENDER1 | NODE_IN_VIEW, true);
    bare->LinkAsSibling(root, nullptr);
    ASSERT_NE(bare->GetPoolInfo(), nullptr);
    bare->SetVisible(false, false);
    EXPECT_EQ(bare->ReleaseToPool(), bare);
    EXPECT_EQ(bare->AcquirePooledNode(), bare);
    bare->SetVisible(true, false);
    EXPECT_EQ(bare->ReleaseToPool(), nullptr);
}

} // namespace
