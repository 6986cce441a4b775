// Node links: following a node of an actor, looked up again when the actor's model changes.
#include <gtest/gtest.h>

#include <cstring>

#include "../../actor/ActorTestModel.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "runtime/resourcesystem/ActorNodeLink.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"

TEST(ActorNodeLink, FollowsTheNodeInTheOwnersFrameAndHoldsTheActor)
{
    ActorImageBuilder b(2);
    b.AddNode(3, "hand", 1, b.AddNode(3, "root", 0));
    ActorTestModel model(b.Build());
    ASSERT_NE(model.model, nullptr) << model.log;
    auto* actor = new CFActorResource(RES_NO_PACKAGE, 5u, 1, 0, 0);
    actor->m_models[0] = model.model;
    ASSERT_EQ(actor->OnBound(), 1);
    ASSERT_NE(actor->Instance(), nullptr);
    qActorUpdateNodeMatrices(actor->Instance());
    NodeInstance* hand = qActorFindNodeByName(actor->Instance()->nodes, "hand");
    ASSERT_NE(hand, nullptr);
    hand->world.m[3][0] = 2.0f;
    actor->m_flags1 |= ACTOR_DIRTY_A; // node matrices valid as they are
    uint16_t ownerFlags = 0;
    Vec4 position{10, 0, 0, 1};
    actor->m_owner = {&ownerFlags, &position, nullptr, nullptr, nullptr, nullptr};

    auto* link = new ActorNodeLink();
    link->Attach(actor, hand->nameHash);
    actor->Release(); // the link keeps it
    Matrix44 out;
    ASSERT_TRUE(link->Update(&out));
    EXPECT_EQ(link->CachedNode(), hand);
    EXPECT_FLOAT_EQ(out.m[3][0], 12.0f); // the hand's 2 in the owner at 10
    EXPECT_EQ(link->m_flags & NODE_LINK_SCALED, 0u);

    // A new model serial: the node is found again (here: none of that name any more).
    actor->Instance()->nodes[hand - actor->Instance()->nodes].nameHash = qkNameHash("gone");
    actor->m_serial += 2;
    ASSERT_TRUE(link->Update(&out));
    EXPECT_EQ(link->CachedNode(), nullptr);
    EXPECT_FLOAT_EQ(out.m[3][0], 10.0f); // the owner's own matrix

    ActorNodeLink owner;
    owner.Attach(actor, 0);
    ASSERT_TRUE(owner.Update(&out));
    EXPECT_FLOAT_EQ(out.m[3][0], 10.0f);
    owner.Detach();
    EXPECT_FALSE(owner.Update(&out));
    link->Release(); // the last reference on the actor goes with it
}

TEST(ActorNodeAttachments, FoundAgainAtEveryBindAndForgottenAtUnload)
{
    ActorImageBuilder b(2);
    b.AddNode(3, "hand", 1, b.AddNode(3, "root", 0));
    ActorTestModel model(b.Build());
    ASSERT_NE(model.model, nullptr) << model.log;
    CFActorResource actor(RES_NO_PACKAGE, 6u, 1, 0, 0);
    actor.m_flags2 |= ACTOR2_CALLER_LODS; // the model stays across the unload
    actor.m_models[0] = model.model;
    CFActorResource::NodeAttachment* hand = actor.AddNodeAttachment(qkNameHash("hand"));
    CFActorResource::NodeAttachment* foot = actor.AddNodeAttachment(qkNameHash("foot"));
    EXPECT_EQ(hand->node, nullptr); // nothing bound yet
    ASSERT_EQ(actor.OnBound(), 1);
    ASSERT_NE(hand->node, nullptr);
    EXPECT_EQ(hand->node->nameHash, qkNameHash("hand"));
    EXPECT_EQ(foot->node, nullptr);
    actor.Unload();
    EXPECT_EQ(hand->node, nullptr);
    ASSERT_EQ(actor.OnBound(), 1);
    EXPECT_EQ(hand->node, qActorFindNodeByHash(actor.Instance()->nodes, qkNameHash("hand")));
    actor.ResetInstance();
    EXPECT_TRUE(actor.m_attachments.empty());
}
