// The prop container on a small code-made world: one entry per child and node, a child deleted while
// attached dropped without being touched, children placed under a hidden container staying hidden, and
// a node the model lacks leaving the child at the world root.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/core/CurrentWorlds.h"
#include "game/play/ModelProp.h"
#include "game/play/PropContainer.h"
#include "world/BehaviourKinds.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Builds a world with a shared prop model "P" that has the corners "P_TL" and "P_BR" under it, and
// a plain "Stand" that parents "Q" and "R"; the tests attach props named "Q" and "R" and then
// check where those nodes end up.
class PropContainerWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The shared model "P" with the children "P_TL" and "P_BR"; the plain nodes "Q" and "R" under
        // "Stand".
        CFWorldNode* shared = Placed("P", nullptr, NODE_HAS_PROP);
        Attach(shared, "P", BK_PROP);
        Placed("P_TL", shared, 0);
        Placed("P_BR", shared, 0);
        stand = Placed("Stand", nullptr, 0);
        q = Placed("Q", stand, 0);
        r = Placed("R", stand, 0);
        // The node tree is built only after every node is linked, so name lookups and descendant
        // checks can see all of them.
        world->BuildNodeTree();
        SetCurrentWorld(world);
    }
    void TearDown() override
    {
        // Clears the current world before the base teardown runs, the reverse of the order SetUp
        // used.
        SetCurrentWorld(nullptr);
        SectorWorld::TearDown();
    }

    // Makes a node with the given feature bits and gives it a pooled transform. With a parent it
    // is linked as that parent's child; with a null parent it is linked at the root level as a
    // sibling.
    CFWorldNode* Placed(const char* name, CFWorldNode* parent, uint32_t features)
    {
        CFWorldNode* n = MakeNode(name, features);
        n->CommittedTransform() = TakePooledTransform();
        if (parent)
            n->LinkAsChild(root, parent);
        else
            n->LinkAsSibling(root, nullptr);
        return n;
    }
    // Corners live on the container's clone of "P", so the lookup adds the clone suffix. For
    // example, "BR" becomes "P_BR" followed by whatever GetCloneSuffix returns.
    CFWorldNode* Corner(PropContainer& box, const char* name)
    {
        return world->FindNodeByName((std::string("P_") + name + box.GetCloneSuffix()).c_str(), 0);
    }

    CFWorldNode* stand = nullptr;
    CFWorldNode* q = nullptr;
    CFWorldNode* r = nullptr;
};
} // namespace

TEST_F(PropContainerWorld, OneEntryPerChildAndNodeAndDetachRemovesThemAll)
{
    PropContainer box(-1, "P", nullptr, 0);
    box.Show();
    ModelProp child(-1, "Q", nullptr);
    ASSERT_TRUE(box.AttachChild(&child, "TL"));
    // A second attach of the same child at the same node still reports success but adds no second
    // entry.
    ASSERT_TRUE(box.AttachChild(&child, "TL"));
    EXPECT_EQ(box.GetChildCount(), 1u) << "the same node twice";
    // The same child at a different node counts as a new entry, and its node now hangs under the
    // BR corner.
    ASSERT_TRUE(box.AttachChild(&child, "BR"));
    EXPECT_EQ(box.GetChildCount(), 2u) << "two nodes";
    EXPECT_TRUE(CFWorldNode::IsDescendantOf(q, Corner(box, "BR")));
    EXPECT_EQ(child.GetParent(), &box);
    // One detach removes every entry for the child, clears its parent, and takes "Q" out of the
    // container's node.
    box.DetachChild(&child);
    EXPECT_EQ(box.GetChildCount(), 0u);
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_FALSE(CFWorldNode::IsDescendantOf(q, box.GetNode()));
}

TEST_F(PropContainerWorld, AChildDeletedWhileAttachedIsDroppedUntouched)
{
    auto box = std::make_unique<PropContainer>(-1, "P", nullptr, 0);
    box->Show();
    auto child = std::make_unique<ModelProp>(-1, "Q", nullptr);
    ModelProp kept(-1, "R", nullptr);
    ASSERT_TRUE(box->AttachChild(child.get(), "TL"));
    ASSERT_TRUE(box->AttachChild(&kept, "BR"));
    // Keeps the raw pointer so it can be passed again after the object is gone.
    PropInterface* gone = child.get();
    child.reset();
    // The count already dropped to 1 when the child was deleted, so its entry left with it.
    EXPECT_EQ(box->GetChildCount(), 1u);
    // The pointer is dangling here; the call must find no entry and touch nothing.
    box->DetachChild(gone); // nothing to touch
    EXPECT_EQ(box->GetChildCount(), 1u);
    // Destroying the container detaches the living child. Its node goes to the world root rather
    // than back under "Stand".
    box.reset(); // detaches what lives, never the dead child
    EXPECT_EQ(kept.GetParent(), nullptr);
    EXPECT_FALSE(CFWorldNode::IsDescendantOf(r, stand)) << "the kept child went to the world root";
}

TEST_F(PropContainerWorld, ChildrenPlacedUnderAHiddenContainerStayHiddenAndDisabled)
{
    PropContainer box(-1, "P", nullptr, 0); // hidden until shown
    ModelProp child(-1, "Q", nullptr);
    child.Show();
    // Precondition: showing the child made its node visible, so the later loss of the flag comes
    // from the attach.
    ASSERT_TRUE(q->StateFlags() & NODE_STATE_VISIBLE);
    // Attaching under a hidden container clears both the visible and the enabled flags on the
    // child's node.
    box.AttachChild(&child, "TL");
    EXPECT_FALSE(q->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_FALSE(q->StateFlags() & NODE_STATE_ENABLED);

    box.Show();
    ModelProp other(-1, "R", nullptr);
    // "R" starts hidden because it was never shown; the shown container is what makes it visible
    // and enabled.
    ASSERT_FALSE(r->StateFlags() & NODE_STATE_VISIBLE);
    box.AttachChild(&other, "BR");
    EXPECT_TRUE(r->StateFlags() & NODE_STATE_VISIBLE) << "under a shown container the child shows";
    EXPECT_TRUE(r->StateFlags() & NODE_STATE_ENABLED);
}

TEST_F(PropContainerWorld, ANodeTheModelLacksHangsTheChildAtTheWorldRoot)
{
    PropContainer box(-1, "P", nullptr, 0);
    box.Show();
    ModelProp child(-1, "Q", nullptr);
    // A missing node makes AttachChild return false, yet the child is still listed and parented.
    // Its node sits under neither "Stand" nor the container.
    EXPECT_FALSE(box.AttachChild(&child, "Nothing"));
    EXPECT_EQ(box.GetChildCount(), 1u) << "listed all the same";
    EXPECT_EQ(child.GetParent(), &box);
    EXPECT_FALSE(CFWorldNode::IsDescendantOf(q, stand));
    EXPECT_FALSE(CFWorldNode::IsDescendantOf(q, box.GetNode()));
}
