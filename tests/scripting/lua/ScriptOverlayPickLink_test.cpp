// The pick's link to overlay behaviours: what it reads of an overlay, and the screen scale it applies.
#include <gtest/gtest.h>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "scripting/lua/ScriptOverlayPick.h"
#include "scripting/lua/ScriptOverlayPickLink.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

namespace
{
using tarsktech::overlay::BehaviourOverlay;

TEST(ScriptOverlayPickLink, DescribesOverlaysOnly)
{
    ResetWorldNodeHooks();
    WorldNodePoolsInit(10, 8, 0, 1, 0);
    tarsktech::lua::InstallScriptOverlayLink();
    ScriptOverlayLink* link = GetScriptOverlayLink();
    CFWorldNode* node = CFWorldNode::Create(false);
    {
        BehaviourOverlay overlay(node);
        overlay.width = 100.0f, overlay.height = 50.0f, overlay.pivotX = 0.25f, overlay.pivotY = 0.25f;
        overlay.renderLayer = 7;
        overlay.matrix.m[3][0] = 12.0f;
        ScriptOverlayView view{};
        ASSERT_TRUE(link->Describe(&overlay, &view));
        EXPECT_EQ(view.width, 100.0f);
        EXPECT_EQ(view.pivotX, 0.25f);
        EXPECT_EQ(view.pivotY, 0.75f); // measured from the bottom edge
        EXPECT_EQ(view.layer, 7);
        EXPECT_EQ(view.drawOrder, int32_t(overlay.orderNumber));
        EXPECT_EQ(view.transform.m[3][0], 12.0f);
        EXPECT_EQ(view.node, node);
        EXPECT_TRUE(view.shown); // a new node is in view and the alpha byte is 127
        CFBehaviour plain(node, BK_USER);
        EXPECT_FALSE(link->Describe(&plain, &view));
    }
    SetScriptOverlayLink(nullptr);
    node->Release();
    WorldNodePoolsShutdown();
}
} // namespace
