// A small OpenGL display for pixel tests (headless: SDL's offscreen driver and a software GL); skipped when no
// GL 3.3 device can be made.
#pragma once

#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

class GlPixelTest : public ::testing::Test
{
  protected:
    // Off-screen unless the run names a driver; put back when the test ends.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        if (!OpenGlTestDisplay(size, size))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    }

    void TearDown() override
    {
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
    }

    // 0xRRGGBB of one back-buffer pixel, row 0 at the top.
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }

    uint16_t size = 64;
};
