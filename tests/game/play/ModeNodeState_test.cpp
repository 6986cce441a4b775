// Greying and hiding nodes of a mode's world by name: greyed is the node's menu item locked, a node
// without one and a missing name are left alone, and hiding reaches the children only when asked.
#include <gtest/gtest.h>

#include "framework/menu/MenuItem.h"
#include "game/play/ModeNodeState.h"
#include "kernel/qkNameHash.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

using tarsktech::framework::menu::MenuItem;

namespace
{
// Each test gets a fresh world with one sector holding "FE_030_Next_Button" with a MenuItem
// behaviour, plus "Plain" and its child "Plain_Child". All three start enabled and visible.
class ModeNodeStateWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The hooks are reset before the pools start and again after they shut down, so nothing
        // set by one test reaches the next.
        ResetWorldNodeHooks();
        WorldNodePoolsInit(50, 8, 0, 1, 0);
        world = new CFMode_World();
        sector = new Sector("Exam_UI", nullptr, world);
        WorldAppendSector(world, sector);
        key = AddNode("FE_030_Next_Button", nullptr);
        plain = AddNode("Plain", nullptr);
        child = AddNode("Plain_Child", plain);
        item = new MenuItem(key);
        // A fatal failure in SetUp skips the test body, so no test runs against the key node
        // without its item.
        ASSERT_TRUE(key->Behaviours().AddBehaviour(item));
        item->Initialise(nullptr, nullptr, nullptr, 0); // the item's state, as its menu gives it
    }
    void TearDown() override
    {
        // The item is taken off its node before it is deleted, and both happen before the world
        // goes.
        item->node->RemoveBehaviour(item, false, false);
        delete item;
        delete world;
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }
    // Creates a pooled node named by hash, enabled and visible, linked under the parent or as a
    // top-level sibling in the sector. EXPECT_NE is used because gtest's ASSERT macros only work
    // in functions returning void.
    CFWorldNode* AddNode(const char* name, CFWorldNode* parent)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        EXPECT_NE(n, nullptr);
        n->NameHash() = qkNameHash(name);
        n->StateFlags() = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
        if (parent)
            n->LinkAsChild(sector, parent);
        else
            n->LinkAsSibling(sector, nullptr);
        return n;
    }

    CFMode_World* world = nullptr;
    Sector* sector = nullptr;
    CFWorldNode* key = nullptr;
    CFWorldNode* plain = nullptr;
    CFWorldNode* child = nullptr;
    MenuItem* item = nullptr;
};
} // namespace

TEST_F(ModeNodeStateWorld, GreyedIsTheMenuItemLocked)
{
    SetModeNodeGreyed("FE_030_Next_Button", true, world);
    EXPECT_TRUE(item->IsLocked());
    SetModeNodeGreyed("FE_030_Next_Button", false, world);
    EXPECT_FALSE(item->IsLocked());
    // Snapshot, so greying a node that has no menu item can be checked as changing none of its
    // flags.
    const uint32_t before = plain->StateFlags();
    SetModeNodeGreyed("Plain", true, world);
    // An unknown name and a null world must both be no-ops: the item stays unlocked after the
    // false call above.
    SetModeNodeGreyed("Nowhere", true, world);
    SetModeNodeGreyed("FE_030_Next_Button", true, nullptr);
    EXPECT_EQ(plain->StateFlags(), before) << "a node without a menu item is left as it is";
    EXPECT_FALSE(item->IsLocked());
}

TEST_F(ModeNodeStateWorld, HidingReachesTheChildrenOnlyWhenAsked)
{
    // Hiding without recursion: the child keeps its own visible flag.
    SetModeNodeVisible("Plain", false, world, false);
    EXPECT_FALSE(plain->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_TRUE(child->StateFlags() & NODE_STATE_VISIBLE);
    SetModeNodeVisible("Plain", false, world, true);
    EXPECT_FALSE(child->StateFlags() & NODE_STATE_VISIBLE);
    SetModeNodeVisible("Plain", true, world, true);
    EXPECT_TRUE(plain->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_TRUE(child->StateFlags() & NODE_STATE_VISIBLE);
    // No-ops again: "Plain" stays visible from the recursive show just before.
    SetModeNodeVisible("Nowhere", false, world, true);
    SetModeNodeVisible("Plain", false, nullptr, true);
    EXPECT_TRUE(plain->StateFlags() & NODE_STATE_VISIBLE);
}
