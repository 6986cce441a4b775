// The splash screen (unloaded draws nothing, named after its node), the text holder (a disabled node
// is hidden and leaves render variant 1) and sprite-batch drawing (hidden sprites, one bind per texture).
#include <gtest/gtest.h>

#include "behaviours/CFBehaviourSplashScreen.h"
#include "behaviours/CFBehaviourSpriteBatches.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "display/qdTransform.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "world/CFWorldNode.h"
#include "world/WorldFile.h"
#include "world/WorldNodePools.h"

namespace
{

class SplashAndSprites : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        // Hooks are reset both before the pools are set up and after they are shut down, so every
        // test in this fixture starts and ends with the default hooks.
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
    }
    void TearDown() override
    {
        // Nodes made through Node() are released here before WorldNodePoolsShutdown, the reverse
        // of the order SetUp uses.
        for (CFWorldNode* n : nodes)
            n->Release();
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        NullDisplayTest::TearDown();
    }
    // Creates a node carrying the given name hash and records it in nodes so TearDown releases it;
    // tests never release these nodes themselves.
    CFWorldNode* Node(uint32_t nameHash)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        n->NameHash() = nameHash;
        nodes.push_back(n);
        return n;
    }
    // Counts only the device calls of one kind recorded since the last ClearCalls, so each test
    // clears just before the call it measures.
    int32_t Count(plGfxCallKind kind) const { return int32_t(DeviceCalls(kind).size()); }
    std::vector<CFWorldNode*> nodes;
};

TEST_F(SplashAndSprites, SplashUnloadedDrawsNothingAndIsNamedAfterItsNode)
{
    CFBehaviourSplashScreen splash(Node(qkNameHash("TitleSplash")));
    EXPECT_EQ(splash.kind, BK_SPLASH_SCREEN);
    EXPECT_EQ(splash.drawMode, 1u);
    EXPECT_EQ(splash.colour[0], 0x7F);
    // The resource is first given another name, so the check after NameAfterNode shows the hash
    // was overwritten from the node's name rather than kept from construction.
    splash.resource.SetNameHash(qkNameHash("other"), false);
    splash.NameAfterNode();
    EXPECT_EQ(splash.resource.m_nameHash, qkNameHash("TitleSplash"));
    // Calls from setup are cleared so the count below covers Render0 alone; with nothing loaded it
    // must draw no primitive.
    device->ClearCalls();
    splash.Render0(nullptr);
    EXPECT_EQ(Count(plGfxCallKind::DrawPrimitiveUP), 0);
}

TEST_F(SplashAndSprites, TextHolderFollowsEnabled)
{
    // Node 1 starts visible but not enabled: initialising must clear the visible flag and leave
    // PHASE_RENDER1 unset.
    CFWorldNode* off = Node(1);
    off->StateFlags() |= NODE_STATE_VISIBLE;
    CFBehaviourTextHolderRefPoint holder(off);
    holder.InitialiseStage(nullptr, 0);
    EXPECT_FALSE(off->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_FALSE(holder.phaseFlags & PHASE_RENDER1);
    // Node 2 is the opposite case, enabled but not yet visible: initialising must set both the
    // visible flag and PHASE_RENDER1.
    CFWorldNode* on = Node(2);
    on->StateFlags() |= NODE_STATE_ENABLED;
    CFBehaviourTextHolderRefPoint shown(on);
    shown.InitialiseStage(nullptr, 0);
    EXPECT_TRUE(on->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_TRUE(shown.phaseFlags & PHASE_RENDER1);
}

TEST_F(SplashAndSprites, SpriteBatchesDraw)
{
    CFWorldNode* node = Node(3);
    CFBehaviourSpriteBatches sprites(node);
    // Both batches below reuse these two sprites, and the first check expects neither of them to
    // be drawn.
    WorldSprite hidden[2] = {};
    for (WorldSprite& s : hidden)
        s.width = s.height = 10.0f, s.position[3] = 1.0f; // size factor 0
    WorldSpriteBatch batches[2] = {};
    batches[0].sprites = hidden, batches[0].spriteCount = 2;
    sprites.SetBatches(batches, 1);
    // Screen 2D projection is set beforehand; the check after Render2 asserts the call did not
    // leave projection mode at screen pixels.
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    device->ClearCalls();
    sprites.Render2(nullptr);
    EXPECT_EQ(Count(plGfxCallKind::DrawPrimitiveUP), 0);
    EXPECT_NE(qdDisplay.transforms.projectionMode, uint32_t(QD_PROJ_SCREEN_PIXELS));

    // Two batches of one texture: bound once.
    CFTextureResource texture(0, qkNameHash("sprite"));
    // One 4x4 texture handle placed in the resource's list, so both batches share a single
    // texture.
    TextureHandle* handle = qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr);
    texture.m_textures.push_back(handle);
    batches[0].texture = batches[1].texture = &texture;
    batches[1].sprites = hidden, batches[1].spriteCount = 2;
    sprites.SetBatches(batches, 2);
    device->ClearCalls();
    sprites.Render2(nullptr);
    // Only SetTexture calls with a nonzero b are counted, so calls with a zero b do not count
    // against the limit of one bind for two batches.
    int32_t binds = 0;
    for (const plGfxCall& c : DeviceCalls(plGfxCallKind::SetTexture))
        binds += c.b != 0;
    EXPECT_LE(binds, 1);
    // The batches are detached and the resource's list emptied before qdReleaseTexture, so neither
    // the behaviour nor the resource holds the handle once it is released.
    batches[0].texture = batches[1].texture = nullptr;
    sprites.SetBatches(nullptr, 0);
    texture.m_textures.clear();
    qdReleaseTexture(handle);
}

} // namespace
