// Model props on a small code-made world: the node found in the current world or the results world, a
// shared model worked on through numbered copies in the main sector, the prop's matrix on the node, the
// one-frame pose override, child look-up with its log lines, and what destruction leaves of the node.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/play/AnimatedModelProp.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerPropFactory.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/ModelProp.h"
#include "game/play/PropContainer.h"
#include "game/play/PropFrame.h"
#include "game/play/ScreenView.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "support/LogCapture.h"
#include "world/BehaviourKinds.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/WorldDrawList.h"

namespace
{
class ModelPropWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The shared model "P" at (10, 0, 0) with children "P_TL" and "TL"; the plain node "Q" at (1, 2, 3)
        // under "Stand" at (0, 100, 0).
        shared = Placed("P", nullptr, NODE_HAS_PROP, {10, 0, 0, 1});
        Attach(shared, "P", BK_PROP);
        Placed("P_TL", shared, 0, {11, 1, 0, 1});
        Placed("TL", shared, 0, {9, 1, 0, 1});
        CFWorldNode* stand = Placed("Stand", nullptr, 0, {0, 100, 0, 1});
        plain = Placed("Q", stand, 0, {1, 2, 3, 1});
        world->BuildNodeTree();
        SetCurrentWorld(world);
    }
    void TearDown() override
    {
        SetCurrentWorld(nullptr);
        SetResultsWorld(nullptr);
        SectorWorld::TearDown();
    }

    CFWorldNode* Placed(const char* name, CFWorldNode* parent, uint32_t features, const Vec4& at,
                        CFMode_World* in = nullptr)
    {
        CFWorldNode* n = MakeNode(name, features);
        Transform* t = TakePooledTransform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        Sector* sector = in ? in->mainSector : root;
        if (parent)
            n->LinkAsChild(sector, parent);
        else
            n->LinkAsSibling(sector, nullptr);
        return n;
    }
    CFWorldNode* Named(const std::string& name) { return world->FindNodeByName(name.c_str(), 0); }
    static Vec3 At(CFWorldNode* n)
    {
        const Vec4& p = n->CommittedTransform()->position;
        return {p.x, p.y, p.z};
    }

    CFWorldNode* shared = nullptr;
    CFWorldNode* plain = nullptr;
};

void ExpectVec(const Vec3& got, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(got.x, x) << what;
    EXPECT_FLOAT_EQ(got.y, y) << what;
    EXPECT_FLOAT_EQ(got.z, z) << what;
}
} // namespace

TEST_F(ModelPropWorld, TwoPropsOfASharedModelWorkOnNumberedCopiesInTheMainSector)
{
    const int32_t first = PeekPropCloneCounter();
    const std::string a = "P_" + std::to_string(first), b = "P_" + std::to_string(first + 1);
    {
        ModelProp one(-1, "P", nullptr);
        ModelProp two(-1, "P", nullptr);
        EXPECT_EQ(PeekPropCloneCounter(), first + 2);
        EXPECT_TRUE(one.IsCloned());
        EXPECT_EQ(one.GetNodeNameUsed(), a);
        EXPECT_EQ(two.GetCloneSuffix(), "_" + std::to_string(first + 1));
        CFWorldNode* copyA = Named(a);
        CFWorldNode* copyB = Named(b);
        ASSERT_NE(copyA, nullptr);
        ASSERT_NE(copyB, nullptr);
        EXPECT_EQ(one.GetNode(), copyA);
        EXPECT_EQ(two.GetNode(), copyB);
        EXPECT_EQ(copyA->NodeSector(), world->mainSector);
        EXPECT_NE(Named("P_TL_" + std::to_string(first)), nullptr) << "the children are copied with the suffix";
        // The template is switched off and stays so; the copies start as it was left.
        EXPECT_FALSE(shared->StateFlags() & NODE_STATE_VISIBLE);
        EXPECT_FALSE(shared->StateFlags() & NODE_STATE_ENABLED);
        ExpectVec(one.GetBasePosition(), 10, 0, 0, "the copy's place is the base");
        ExpectVec(one.GetPosition(), 0, 0, 0, "the prop starts at its base");
        one.Show();
        EXPECT_TRUE(copyA->StateFlags() & NODE_STATE_VISIBLE);
        EXPECT_FALSE(shared->StateFlags() & NODE_STATE_VISIBLE);
    }
    EXPECT_EQ(Named(a), nullptr) << "a copy goes with its prop";
    EXPECT_EQ(Named(b), nullptr);
    EXPECT_EQ(Named("P"), shared);
    EXPECT_EQ(PeekPropCloneCounter(), first + 2) << "numbers are never reused";
}

TEST_F(ModelPropWorld, APlainNodeIsTheProps)
{
    {
        ModelProp q(-1, "Q", nullptr);
        EXPECT_FALSE(q.IsCloned());
        EXPECT_EQ(q.GetNode(), plain);
        EXPECT_FALSE(plain->StateFlags() & NODE_STATE_ENABLED) << "disabled when found";
        EXPECT_FALSE(plain->StateFlags() & NODE_STATE_VISIBLE) << "hidden when found";
        q.Show();
        EXPECT_TRUE(plain->StateFlags() & NODE_STATE_VISIBLE);
        EXPECT_EQ(q.GetNodeId(), int32_t(qkNameHash("Q")));
    }
    EXPECT_EQ(Named("Q"), plain) << "a node that is not a copy stays";
    EXPECT_FALSE(plain->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_FALSE(plain->StateFlags() & NODE_STATE_ENABLED);
}

TEST_F(ModelPropWorld, TheResultsWorldIsSearchedSecondAndNoNodeLeavesAPropWithout)
{
    otherWorld = new CFMode_World();
    otherWorld->CreateCodeSectors(1);
    CFWorldNode* board = Placed("Board", nullptr, 0, {0, 0, 0, 1}, otherWorld);
    otherWorld->BuildNodeTree();
    SetResultsWorld(otherWorld);
    ModelProp found(-1, "Board", nullptr);
    EXPECT_EQ(found.GetNode(), board);
    ModelProp missing(-1, "Nowhere", nullptr);
    EXPECT_EQ(missing.GetNode(), nullptr);
    EXPECT_EQ(missing.GetNodeId(), 0);
    missing.SetPosition({1, 2, 3}); // nothing to move
    EXPECT_FALSE(missing.HasValidAnimation());
}

TEST_F(ModelPropWorld, ThePropsMatrixIsRotationTimesScaleAtThePositionOverTheBase)
{
    ModelProp p(-1, "P", nullptr);
    CFWorldNode* copy = p.GetNode();
    ASSERT_NE(copy, nullptr);
    p.SetScale(2.0f);
    p.SetPosition({1, 2, 3});
    Matrix44 node;
    copy->CommittedTransform()->GetMatrix(node);
    EXPECT_FLOAT_EQ(node.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(node.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(node.m[3][0], 11.0f) << "the base (10, 0, 0) added";
    EXPECT_FLOAT_EQ(node.m[3][1], 2.0f);
    Vec3 world;
    p.GetWorldPosition(&world);
    ExpectVec(world, 1, 2, 3, "the base taken off again");
    EXPECT_TRUE(copy->StateFlags() & NODE_STATE_ENABLED) << "placing a prop enables its node";
}

TEST_F(ModelPropWorld, APlainNodeIsPlacedWhereThePropSaysNotPastAnUnsetBase)
{
    plain->Reparent(nullptr, root, nullptr); // at the root: its place is the prop's alone
    ModelProp q(-1, "Q", nullptr);
    ExpectVec(q.GetBasePosition(), 0, 0, 0, "no copy: no base");
    q.SetPosition({4, 5, 6});
    ExpectVec(At(plain), 4, 5, 6, "the node where the prop put it");
}

// The node holds its place in the world; the prop's matrix is read relative to the parent node, as it is
// written, so a prop settled under a parent stays where it stands.
TEST_F(ModelPropWorld, UnderAParentTheMatrixIsReadAsItIsWrittenAndASettledPropStays)
{
    ModelProp q(-1, "Q", nullptr); // at (1, 2, 3) under the stand at (0, 100, 0)
    Matrix44 local, m;
    q.GetLocalMatrix(&local);
    q.GetWorldMatrix(&m);
    EXPECT_FLOAT_EQ(local.m[3][1], 2.0f);
    ExpectVec({m.m[3][0], m.m[3][1], m.m[3][2]}, 1, -98, 3, "relative to the stand");
    q.SetPosition({4, 5, 6});
    ExpectVec(At(plain), 4, 105, 6, "placed from the stand");
    q.GetWorldMatrix(&m);
    ExpectVec({m.m[3][0], m.m[3][1], m.m[3][2]}, 4, 5, 6, "read back as written");
    q.SetPoseOverride(nullptr);
    q.Update();
    ExpectVec(At(plain), 4, 105, 6, "settled: the stand not applied twice");
    q.Draw();
    ExpectVec(At(plain), 4, 105, 6, "and after the frame");
}

TEST_F(ModelPropWorld, APoseOverrideShowsForOneFrame)
{
    ModelProp p(-1, "P", nullptr);
    p.SetPosition({1, 2, 3});
    p.Hide();
    Matrix44 pose;
    qmMatrix44Identity(pose);
    pose.m[3][0] = 50.0f;
    p.SetPoseOverride(&pose);
    EXPECT_FALSE(p.IsHidden()) << "an override shows a hidden prop";
    p.Update();
    ExpectVec(At(p.GetNode()), 60, 0, 0, "the override, over the base, for this frame");
    p.Draw();
    ExpectVec(At(p.GetNode()), 11, 2, 3, "its own pose back for the next");
    p.Update();
    p.Draw();
    ExpectVec(At(p.GetNode()), 11, 2, 3, "and no further override");
}

TEST_F(ModelPropWorld, APoseOverrideShowsForOneFrameOfTheView)
{
    // The view's refresh updates its props twice before they draw.
    ScreenView view(0, 0, 800, 450);
    ModelProp p(-1, "P", &view);
    p.SetPosition({1, 2, 3});
    Matrix44 pose;
    qmMatrix44Identity(pose);
    pose.m[3][0] = 50.0f;
    p.SetPoseOverride(&pose);
    view.Refresh();
    ExpectVec(At(p.GetNode()), 60, 0, 0, "the override this frame");
    view.DrawProps();
    ExpectVec(At(p.GetNode()), 11, 2, 3, "its own pose back");
    view.Refresh();
    view.DrawProps();
    ExpectVec(At(p.GetNode()), 11, 2, 3, "and it stays");
}

TEST_F(ModelPropWorld, DrawOrderIsOneMoreUpToAByte)
{
    ModelProp q(-1, "Q", nullptr);
    struct Case
    {
        int32_t order, want;
    } cases[] = {{20, 21}, {126, 127}, {200, 127}};
    // A drawable node takes it as its draw priority, the layer its solid meshes are sorted by.
    CFWorldNode* drawn = MakeNode("Drawn", NODE_RENDER1, true);
    drawn->LinkAsSibling(root, nullptr);
    CFWorldNode::InsertIntoNameTree(world->nodeTreeRoot, drawn);
    ModelProp d(-1, "Drawn", nullptr);
    ASSERT_EQ(d.GetNode(), drawn);
    for (const Case& c : cases)
    {
        q.SetDrawOrder(c.order);
        EXPECT_EQ(q.GetDrawOrder(), c.want) << c.order;
        d.SetDrawOrder(c.order);
        EXPECT_EQ(DrawRecordPriority(drawn->GetDrawRecord(false)), c.want) << c.order;
    }
}

TEST_F(ModelPropWorld, ChildNodesAreLookedUpQualifiedThenPlainLoggingEachMiss)
{
    LogCapture capture;
    ModelProp p(-1, "P", nullptr);
    const std::string suffix = p.GetCloneSuffix();
    CFWorldNode* copy = p.GetNode();
    ASSERT_NE(copy, nullptr);
    // A node hung under the copy by name alone is found on the third try.
    CFWorldNode* knob = MakeNode("Knob");
    knob->LinkAsChild(root, copy);
    CFWorldNode::InsertIntoNameTree(world->nodeTreeRoot, knob);
    struct Case
    {
        const char* child;
        int32_t want;
        std::string log;
    } cases[] = {
        {"TL", int32_t(qkNameHash(("P_TL" + suffix).c_str())), ""},
        {"Knob", int32_t(qkNameHash("Knob")),
         "failed to find node Name: P_Knob" + suffix + " on model: P\n" + "failed to find node Name: Knob" +
             suffix + " on model: P\n"},
        {"Lid", -1,
         "failed to find node Name: P_Lid" + suffix + " on model: P\n" + "failed to find node Name: Lid" + suffix +
             " on model: P\n" + "failed to find node. Name: Lid on model: P\n"},
        {"", int32_t(qkNameHash(("P" + suffix).c_str())), ""}, // the empty name: the prop's own node
    };
    for (const Case& c : cases)
    {
        LogCapture::Text().clear();
        EXPECT_EQ(p.GetNodeIdByName(c.child), c.want) << c.child;
        EXPECT_EQ(LogCapture::Text(), c.log) << c.child;
    }
    // The template's own "TL" is found by name but lies outside this prop's node.
    ModelProp q(-1, "Q", nullptr);
    LogCapture::Text().clear();
    EXPECT_EQ(q.GetNodeIdByName("TL"), -1);
    EXPECT_EQ(LogCapture::Text(), "failed to find node Name: Q_TL on model: Q\n");
}

TEST_F(ModelPropWorld, TheQualifiedNameIsCutToThirtyOneCharacters)
{
    LogCapture capture;
    CFWorldNode* sign = Placed("ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr, 0, {0, 0, 0, 1});
    CFWorldNode* corner = Placed("ABCDEFGHIJKLMNOPQRSTUVWXYZ_Corn", sign, 0, {0, 0, 0, 1});
    CFWorldNode::InsertIntoNameTree(world->nodeTreeRoot, sign);
    CFWorldNode::InsertIntoNameTree(world->nodeTreeRoot, corner);
    ModelProp p(-1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr);
    LogCapture::Text().clear();
    EXPECT_EQ(p.GetNodeIdByName("Corner"), int32_t(qkNameHash("ABCDEFGHIJKLMNOPQRSTUVWXYZ_Corn")));
    EXPECT_EQ(LogCapture::Text(), "") << "found on the first try";
}

TEST_F(ModelPropWorld, ChildOffsetsAreFromThePropAndAnUnknownIdIsUnset)
{
    LogCapture capture;
    ModelProp p(-1, "P", nullptr);
    Vec3 offset;
    p.GetChildOffsetByName(&offset, "TL");
    // The child's place in the world less the prop's own position (its base taken off).
    ExpectVec(offset, 11, 1, 0, "P_TL at (11, 1, 0) from the prop at its base");
    // Moved, the prop takes its child along: the offset stays.
    p.SetPosition({0, 0, 5});
    p.GetChildOffsetByName(&offset, "TL");
    ExpectVec(offset, 11, 1, 0, "P_TL still at (11, 1, 0) from the moved prop");
    LogCapture::Text().clear();
    p.GetChildOffset(&offset, 0x1234abcd);
    ExpectVec(offset, 2147483648.0f, 2147483648.0f, 2147483648.0f, "unset");
    EXPECT_EQ(LogCapture::Text(), "looking for node id: 0x1234abcd\n");
}

TEST_F(ModelPropWorld, AContainerCarriesItsChildrenUnderItsNodes)
{
    PropContainer box(-1, "P", nullptr, 1);
    ModelProp q(-1, "Q", nullptr);
    ASSERT_TRUE(box.AttachChild(&q, "TL"));
    EXPECT_EQ(box.GetChildCount(), 1u);
    EXPECT_EQ(q.GetParent(), &box);
    CFWorldNode* corner = Named("P_TL" + box.GetCloneSuffix());
    EXPECT_TRUE(CFWorldNode::IsDescendantOf(plain, corner));
    box.DetachChild(&q);
    EXPECT_EQ(box.GetChildCount(), 0u);
    EXPECT_EQ(q.GetParent(), nullptr);
    EXPECT_FALSE(CFWorldNode::IsDescendantOf(plain, box.GetNode()));
    EXPECT_FALSE(box.AttachChild(&q, "Nothing"));
}

TEST_F(ModelPropWorld, AnAnimatedModelPropIsAModelPropWithItsOwnRequests)
{
    AnimatedModelProp a(-1, "Q", nullptr, 1);
    EXPECT_EQ(a.GetNode(), plain);
    a.AddRequest(PropAnimationRequest("Open", kInvalidSequenceId, 1));
    a.AddRequest(PropAnimationRequest(std::string("Close"), kInvalidSequenceId, 0));
    ASSERT_EQ(a.GetRequests().size(), 2u);
    EXPECT_EQ(a.GetRequests()[1].GetClip(), "Close");
    EXPECT_EQ(a.GetRequests()[1].GetLoopCount(), 0);
}

// A prop hung on a wrapper's node keeps its own matrix, now from that node, and moves with the wrapper; a
// prop that copies a child node's transform under that node stands on it, the node not applied twice.
TEST_F(ModelPropWorld, APropHungOnAWrappersNodeStandsFromItAndACopiedTransformLandsOnTheNode)
{
    CornerBoxProp box(-1, "P", nullptr, false, AnswerPropFactory::World());
    AnswerBox hung(-1, "Q", nullptr, AnswerPropFactory::World());
    CFWorldNode* corner = Named("P_TL" + static_cast<ModelProp*>(box.GetProp())->GetCloneSuffix());
    ASSERT_NE(corner, nullptr);
    hung.GetProp()->SetPosition({0, 0, -2});
    ASSERT_TRUE(box.AttachToNode(hung.GetProp(), 1));
    ExpectVec(At(plain), 11, 1, -2, "two before the corner at (11, 1, 0)");

    Matrix44 m;
    qmMatrix44Identity(m);
    m.m[3][1] = -50.0f;
    box.SetTransform(m);
    ExpectVec(At(corner), 11, -49, 0, "the corner goes with the box");
    ExpectVec(At(plain), 11, -49, -2, "and what hangs on it");

    hung.CopyTransformFrom(&box, 1);
    ExpectVec(At(plain), 11, -49, 0, "on the corner itself");
    box.SetTransform(qmIdentityMatrix);
    ExpectVec(At(plain), 11, 1, 0, "still on it after the box moved back");
}

// The one rule of a prop under a parent: its matrix is taken in the parent node's frame, so the world place
// is the prop's matrix then the parent's, and reading it back gives the matrix written, whatever the parent
// does: moved, scaled, turned, itself under another.
TEST_F(ModelPropWorld, APropsMatrixUnderAParentIsPlacedOnceByTheParent)
{
    struct Case
    {
        const char* what;
        float scale, turnZ;
        Vec3 at;
    };
    const Case cases[] = {
        {"moved", 1.0f, 0.0f, {0, 100, 0}},
        {"scaled", 2.0f, 0.0f, {5, 0, 0}},
        {"turned", 1.0f, 1.5707964f, {0, -40, 10}},
        {"scaled and turned", 0.5f, 0.7853982f, {-30, 20, 0}},
    };
    CFWorldNode* stand = Named("Stand");
    ASSERT_NE(stand, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Matrix44 parent;
        qmMatFromEulerXYZ(parent, 0.0f, 0.0f, c.turnZ);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                parent.m[r][k] *= c.scale;
        parent.m[3][0] = c.at.x;
        parent.m[3][1] = c.at.y;
        parent.m[3][2] = c.at.z;
        stand->CommittedTransform()->SetMatrix(parent);
        Matrix44 local;
        qmMatrix44Identity(local);
        local.m[3][0] = 4.0f;
        local.m[3][1] = -2.0f;
        local.m[3][2] = 1.0f;

        const Matrix44 world = PropFrameToWorld(plain, local);
        Vec4 expected;
        qmMatTransformPoint(expected, parent, Vec4{4.0f, -2.0f, 1.0f, 1.0f});
        EXPECT_NEAR(world.m[3][0], expected.x, 1e-3f);
        EXPECT_NEAR(world.m[3][1], expected.y, 1e-3f);
        EXPECT_NEAR(world.m[3][2], expected.z, 1e-3f);
        EXPECT_NEAR(world.m[0][0] * world.m[0][0] + world.m[0][1] * world.m[0][1], c.scale * c.scale, 1e-3f)
            << "the parent's scale carried once";

        const Matrix44 back = PropFrameFromWorld(plain, world);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(back.m[r][k], local.m[r][k], 1e-3f) << r << "," << k;

        // Written through the prop and read back: the same matrix, and the node where the rule puts it.
        ModelProp q(-1, "Q", nullptr);
        q.SetPosition({4, -2, 1});
        ExpectVec(At(plain), world.m[3][0], world.m[3][1], world.m[3][2], "placed by the parent once");
        Matrix44 read;
        q.GetWorldMatrix(&read);
        EXPECT_NEAR(read.m[3][0], 4.0f, 1e-3f);
        EXPECT_NEAR(read.m[3][1], -2.0f, 1e-3f);
        EXPECT_NEAR(read.m[3][2], 1.0f, 1e-3f);
    }
    // Without a parent the matrix is the world place.
    const Matrix44 free = PropFrameToWorld(shared, qmIdentityMatrix);
    EXPECT_EQ(free.m[3][1], 0.0f);
}
