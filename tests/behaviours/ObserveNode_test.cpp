// The observe node turns its node's pending rotation towards its target's pending position.
#include <gtest/gtest.h>

#include "behaviours/NodeServiceBehaviours.h"
#include "kernel/qmMatrix.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Fixture over the sector test world that gives each node its own committed and pending transform
// and hands both back before the world itself is torn down.
class ObserveNodeTest : public SectorWorld
{
  protected:
    void TearDown() override
    {
        // Each placed node's two transform slots are released and nulled before
        // SectorWorld::TearDown runs, so the world never reaches a released transform; an empty
        // slot is skipped.
        for (CFWorldNode* n : placed)
            for (Transform** t : {&n->CommittedTransform(), &n->PendingTransform()})
                if (*t)
                {
                    (*t)->Release(0);
                    *t = nullptr;
                }
        SectorWorld::TearDown();
    }
    CFWorldNode* Placed(const char* name, Vec4 committed, Vec4 pending)
    {
        CFWorldNode* n = MakeNode(name);
        n->CommittedTransform() = new Transform();
        n->CommittedTransform()->SetPosition(committed);
        n->PendingTransform() = new Transform();
        n->PendingTransform()->SetPosition(pending);
        // Linking the node as a sibling under sector 1 puts it in the test world, and recording it
        // in placed is what lets TearDown release its transforms.
        n->LinkAsSibling(SectorAt(1), nullptr);
        placed.push_back(n);
        return n;
    }
    std::vector<CFWorldNode*> placed;
};
} // namespace

TEST_F(ObserveNodeTest, TurnsThePendingRotationToTheTargetsPendingPlace)
{
    CFWorldNode* watcher = Placed("Watcher", {100, 0, 0, 1}, {0, 0, 0, 1});
    CFWorldNode* target = Placed("Target", {0, 0, 100, 1}, {10, 5, -10, 1});
    BehaviourObserveNode observe(watcher);
    observe.Update();
    // No target has been set yet, so Update must leave the pending rotation at identity, where w
    // is 1.
    EXPECT_EQ(watcher->PendingTransform()->rotation.w, 1.0f) << "no target: no turn";
    observe.SetObserved(target, 0);
    ASSERT_EQ(observe.Observed(), target);
    observe.Update();
    Transform expected;
    Matrix44 m;
    // The look-at runs from the watcher's pending position (the origin) to the target's pending
    // position, not from the committed ones at (100,0,0) and (0,0,100), so a match shows the
    // behaviour reads pending positions.
    qmMatLookAt(m, {0, 0, 0, 1}, {10, 5, -10, 1}, 0.0f);
    expected.SetRotationFromMatrix(m);
    const Quaternion& q = watcher->PendingTransform()->rotation;
    EXPECT_FLOAT_EQ(q.x, expected.rotation.x);
    EXPECT_FLOAT_EQ(q.y, expected.rotation.y);
    EXPECT_FLOAT_EQ(q.z, expected.rotation.z);
    EXPECT_FLOAT_EQ(q.w, expected.rotation.w);
    EXPECT_EQ(watcher->CommittedTransform()->rotation.w, 1.0f) << "the committed transform waits for the commit";

    // The target's pending transform is detached for the last check and put back afterwards, so
    // TearDown still finds and releases it.
    Transform* saved = target->PendingTransform();
    target->PendingTransform() = nullptr;
    watcher->PendingTransform()->SetRotation({0, 0, 0, 1});
    observe.Update();
    EXPECT_EQ(watcher->PendingTransform()->rotation.w, 1.0f) << "a target without a pending transform: nothing";
    target->PendingTransform() = saved;
}
