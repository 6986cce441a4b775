// The full fade on the OpenGL device: a white full-screen overlay over black, read back at fade levels
// 0, 0.5 (alpha 63) and 1.
#include <gtest/gtest.h>

#include <vector>

#include "app/managers/DisplayManager.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdGlTestDisplay.h"
#include "display/qdScreenshot.h"
#include "display/qdTexture.h"
#include "framework/utils/CScreenFade.h"
#include "kernel/qkMemory.h"
#include "registry/WorldSystem.h"
#include "support/DisplaySkip.h"
#include "support/ScopedEnv.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

using tarsktech::framework::utils::CScreenFade_FullFade;
using namespace tarsktech::overlay;

namespace
{
// Opens an offscreen 640x480 OpenGL display and builds a fade node with a child node. The child
// carries a full-screen white texture overlay, attached to the fade's overlay set at index 0.
class ScreenFadeGl : public ::testing::Test
{
  protected:
    // As a member this is set up before SetUp runs, so the display opens without a window.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        // Skips the test when no OpenGL 3.3 device can be opened.
        if (!OpenGlTestDisplay(640, 480))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        // The node pools, the behaviour factory table, the overlay classes and the alter pool are
        // set up before any node or behaviour is created.
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 16, 0, 1, 0);
        CreateBehaviourFactoryTable(32);
        ASSERT_TRUE(RegisterOverlayBehaviourClasses());
        AlterPoolInit(16);
        // FrameDeltaTime is a global; it is saved here and restored in TearDown.
        savedDelta = FrameDeltaTime;
        fadeNode = CFWorldNode::Create(false);
        fadeNode->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
        fade = new CScreenFade_FullFade(fadeNode);
        fadeNode->AddBehaviour(fade);
        overlayNode = CFWorldNode::Create(false);
        overlayNode->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
        overlayNode->LinkAsChild(nullptr, fadeNode);
        screen = new BehaviourTextureOverlay(overlayNode);
        overlayNode->AddBehaviour(screen);
        // Attaching to the fade node's set at index 0 is what makes this overlay the fade's
        // fadeOverlay, as the test checks first.
        screen->AttachToOverlaySet(fadeNode, 0);
        screen->ResetValuesFromNode();
        // The overlay covers the whole 640x480 screen from its centre.
        screen->width = 640.0f, screen->height = 480.0f, screen->pivotX = screen->pivotY = 0.5f;
        screen->SetTextureHandle(qdGetWhiteTexture());
        screen->blendMode = 0; // blended by its alpha
        fade->InitialiseStage(nullptr, 9);
    }
    // Each pointer is checked because SetUp may have skipped before creating it. The pools are
    // shut down only when the display is open, since SetUp creates them only after opening it.
    void TearDown() override
    {
        FrameDeltaTime = savedDelta;
        if (screen)
        {
            screen->SetTextureHandle(nullptr);
            // Stops any running value changes on the overlay before it is deleted, so none is left
            // pointing at freed values.
            AlterValuesStop(screen->values, OVERLAY_VALUE_COUNT);
            overlayNode->Behaviours().RemoveBehaviour(screen);
            delete screen;
        }
        if (fade)
        {
            fadeNode->Behaviours().RemoveBehaviour(fade);
            delete fade;
        }
        if (overlayNode)
            overlayNode->Release();
        if (fadeNode)
            fadeNode->Release();
        if (qdIsDisplayOpen())
        {
            AlterPoolShutdown();
            CreateBehaviourFactoryTable(0);
            WorldNodePoolsShutdown();
        }
        qdShutdownDisplay();
        qdResetDisplayHooks();
        ResetWorldNodeHooks();
    }
    // The green byte at the centre of one frame of the fade's set.
    int Centre()
    {
        // Clears to black at alpha 127, runs the set's update and draw, then reads back an RGB
        // capture. The offset (row * w + column) * 3 + 1 picks the green byte of the centre pixel.
        // Returns -1 when the capture fails.
        EXPECT_EQ(qdBeginFrame(), 1);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        fade->PostUpdate();
        fade->DrawMembers();
        uint16_t w = 0, h = 0;
        uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
        qdEndScene();
        EXPECT_NE(image, nullptr);
        if (!image)
            return -1;
        const int g = image[(size_t(h / 2) * w + size_t(w / 2)) * 3 + 1];
        qkFree(image);
        return g;
    }

    float savedDelta = 0.0f;
    CFWorldNode* fadeNode = nullptr;
    CFWorldNode* overlayNode = nullptr;
    CScreenFade_FullFade* fade = nullptr;
    BehaviourTextureOverlay* screen = nullptr;
};

TEST_F(ScreenFadeGl, HeldAtHalfTheOverlayShowsAtAlpha63)
{
    ASSERT_EQ(fade->fadeOverlay, screen);
    // With a frame time of 0.5 s and a duration of 0.5 s, each Start reaches its target in one
    // Update. Levels 0, 0.5 and 1 give alpha 0, 63 (0.5 * 127 = 63.5, truncated) and 127.
    FrameDeltaTime = 0.5f;
    std::vector<int> alphas, pixels;
    for (float target : {0.0f, 0.5f, 1.0f})
    {
        fade->Start(1, 0.5f, target, false);
        fade->Update();
        EXPECT_FALSE(fade->IsRunning());
        pixels.push_back(Centre());
        alphas.push_back(screen->colour[3]); // the colour bytes follow the values in the set's update
    }
    EXPECT_EQ(alphas, (std::vector<int>{0, 63, 127}));
    EXPECT_EQ(pixels[0], 0) << testing::PrintToString(pixels);
    // The fully covered frame must be clearly bright for the half-level comparison below to mean
    // anything.
    EXPECT_GT(pixels[2], 40);
    // Half covered: the white blended at 63/127 over black.
    EXPECT_NEAR(pixels[1], pixels[2] * 63 / 127, 3) << testing::PrintToString(pixels);
}
} // namespace
