// Debug-variables menu on the null device: nothing while off, states set up and restored while on.
#include "display/qdDebugMenuDraw.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "kernel/qkDebugMenu.h"
#include "qdTestDisplay.h"

namespace
{
class DebugMenuDrawTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        qkDebugMenuResetState();
        qdInstallDebugMenuDrawer();
    }
    void TearDown() override
    {
        qkSetDebugMenuDrawer(nullptr);
        qkDebugMenuResetState();
        NullDisplayTest::TearDown();
    }
};
} // namespace

TEST_F(DebugMenuDrawTest, OffTouchesNoDeviceState)
{
    device->ClearCalls();
    qkDebugMenuUpdate();
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(DebugMenuDrawTest, OnSetsUpAndRestoresTheStates)
{
    DebugMenuItem item = {};
    DebugMenu root = {0x1, 1, &item, -1, 0, 1};
    DebugMenuState& s = qkDebugMenuState();
    s.root = &root;
    s.flags = DEBUG_MENU_ENABLED;
    s.scrollX = 50;
    uint32_t depth = qdGetRenderStateValue(1, nullptr);
    uint32_t blend = qdGetRenderStateValue(2, nullptr);
    uint32_t mode = qdGetRenderStateValue(3, nullptr);
    uint32_t filter = qdGetSamplerState(0, 0, nullptr);
    qkDebugMenuUpdate();
    EXPECT_EQ(s.setUpCount, 0);
    EXPECT_EQ(s.sceneBegun, 0);
    EXPECT_EQ(s.scrollX, 25); // scrolls back a step a frame
    EXPECT_EQ(qdGetRenderStateValue(1, nullptr), depth);
    EXPECT_EQ(qdGetRenderStateValue(2, nullptr), blend);
    EXPECT_EQ(qdGetRenderStateValue(3, nullptr), mode);
    EXPECT_EQ(qdGetSamplerState(0, 0, nullptr), filter);
    EXPECT_EQ(qdGetRenderStateValue(25, nullptr), 0u); // lighting stays off
}
