// The draw list on the OpenGL device: two layers entered out of order and a layer callback between them
// come out in layer order (headless: SDL's offscreen driver and a software GL).
#include <gtest/gtest.h>

#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "kernel/qkMemory.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/SectorTestWorld.h"
#include "world/WorldDrawList.h"

namespace
{
// Gives the back buffer's width and height in pixels. FillPixels maps pixel coordinates around the
// buffer's centre.
constexpr int kSize = 64;

struct ColourVertex
{
    float x, y, z;
    uint32_t colour;
};

// A rectangle in pixels (x0, y0)-(x1, y1) in one colour, screen-2D.
void FillPixels(int x0, int y0, int x1, int y1, uint32_t colour)
{
    // x is shifted by half the size and y is flipped. Pixel (0, 0) maps to (-32, 32) and pixel
    // (64, 64) maps to (32, -32), all at depth 0.5.
    auto at = [&](float px, float py) { return ColourVertex{px - kSize / 2.0f, kSize / 2.0f - py, 0.5f, colour}; };
    const ColourVertex v[6] = {at(float(x0), float(y0)), at(float(x1), float(y0)), at(float(x1), float(y1)),
                               at(float(x0), float(y0)), at(float(x1), float(y1)), at(float(x0), float(y1))};
    // The six vertices form two triangles covering the rectangle.
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLES, v, 6, 13);
}

class FillBehaviour : public CFBehaviour
{
  public:
    FillBehaviour(int x0In, int y0In, int x1In, int y1In, uint32_t colourIn)
        : CFBehaviour(nullptr, BK_USER), x0(x0In), y0(y0In), x1(x1In), y1(y1In), colour(colourIn)
    {
        // This phase flag makes the draw list call Render0.
        phaseFlags = PHASE_RENDER0;
    }
    void Render0(CFDisplayContext*) override
    {
        // The count lets the test check that each fill drew exactly once.
        ++drawn;
        FillPixels(x0, y0, x1, y1, colour);
    }
    int drawn = 0;
    int x0, y0, x1, y1;
    uint32_t colour;
};

class DrawListGl : public SectorWorld
{
  protected:
    // As a member, this sets the video driver before SetUp runs, for the whole life of the
    // fixture.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        SectorWorld::SetUp();
        // A machine without the device skips the test rather than failing it.
        if (!OpenGlTestDisplay(kSize, kSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
        qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
        // The frame starts cleared, with depth testing on, before any fill draws.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        // Makes room for four callback records of three pointers each.
        world->renderCallbacks = qkAllocate(4 * 3 * sizeof(void*));
        world->renderCallbackCount = 4;
    }
    void TearDown() override
    {
        // The scene is ended only if a display opened, because the skip path may leave none.
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        fills.clear();
        SectorWorld::TearDown();
    }
    CFWorldNode* Filled(int8_t layer, int x0, int y0, int x1, int y1, uint32_t colour)
    {
        // The fill's layer goes in the low byte of its render word.
        CFWorldNode* n = MakeNode("fill", NODE_RENDER0, true);
        n->GetDrawRecord(false)->renderWord = uint8_t(layer);
        fills.push_back(std::make_unique<FillBehaviour>(x0, y0, x1, y1, colour));
        // The constructor gets no node, so the node is set here before the behaviour is added.
        fills.back()->node = n;
        EXPECT_TRUE(n->Behaviours().AddBehaviour(fills.back().get()));
        return n;
    }
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        // Dropping the top byte leaves only the three colour bytes to compare.
        return p & 0x00FFFFFF;
    }
    std::vector<std::unique_ptr<FillBehaviour>> fills;
};
} // namespace

TEST_F(DrawListGl, LayersDrawInOrderWithTheCallbackBetweenThem)
{
    // Entered layer 2 first: the sort puts layer 1 first.
    CFWorldNode* green = Filled(2, 0, 0, 32, 64, 0xFF00FF00u);  // left half
    // The red fill covers the whole buffer on layer 1.
    CFWorldNode* red = Filled(1, 0, 0, 64, 64, 0xFFFF0000u);    // everything
    world->visibilityFrame = 1;
    world->AddNodeToDrawList(green, -1, -1);
    world->AddNodeToDrawList(red, -1, -1);
    // The blue callback is set to run before layer 2, so it draws after layer 1's red and under
    // layer 2's green.
    world->AddRenderCallback(
        2, [](CFMode_World*, void*) { FillPixels(0, 0, 64, 32, 0xFF0000FFu); }, nullptr, RENDER_CALLBACK_BEFORE,
        0); // top half, before layer 2
    // The sort puts red (layer 1) first, even though green entered first.
    world->drawListNeedsSorting = 1;
    world->RenderPasses();
    EXPECT_EQ(fills[0]->drawn, 1);
    EXPECT_EQ(fills[1]->drawn, 1);
    // Top left gets red, then blue, then green, so green shows. Top right gets only red and then
    // blue.
    EXPECT_EQ(Pixel(10, 10), 0x00FF00u) << "top left: layer 2 over the callback";
    EXPECT_EQ(Pixel(50, 10), 0x0000FFu) << "top right: the callback over layer 1";
    EXPECT_EQ(Pixel(10, 50), 0x00FF00u) << "bottom left: layer 2";
    EXPECT_EQ(Pixel(50, 50), 0xFF0000u) << "bottom right: layer 1 alone";
}
