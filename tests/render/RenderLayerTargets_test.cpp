// Clear, target, resolve, viewport and scissor commands on the null device.
#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "render/RenderLayer.h"
#include "support/RenderBlockBuilder.h"

#include <memory>

namespace
{
// Fixture for commands run through one RenderLayer on the null device. SetUp and TearDown bracket
// each test, and the helpers below build targets and scissor state for the tests to use.
class RenderTargetsTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because it provides the device that the layer is reset
        // onto.
        NullDisplayTest::SetUp();
        // The frame counter is global display state that the target-set test changes, so it is
        // saved here and put back in TearDown.
        savedFrame = qdDisplay.frameCounter;
        layer = std::make_unique<RenderLayer>();
        layer->Reset(device);
        // The layer's mirror state block is flushed before the call log is cleared, so the calls
        // it makes never appear in a test's expectations.
        qdFlushDeviceStateBlock(&layer->mirror, nullptr);
        device->ClearCalls();
    }
    void TearDown() override
    {
        qdDisplay.frameCounter = savedFrame;
        NullDisplayTest::TearDown();
    }
    // A single-sample target of one texture surface with its own depth surface.
    static RenderTarget TargetsMake(plGfxHandle surface, plGfxHandle depthSurface, DepthRecord* depth)
    {
        // Zero-initialising leaves flags and the multisampled surfaces empty. Because the depth
        // record comes from the caller, two targets made with the same record share one depth
        // surface.
        RenderTarget t = {};
        t.width = 64, t.height = 32;
        t.colourSurfaces = 1;
        t.textureSurfaces[0][0] = surface;
        depth->surface = depthSurface;
        t.depth = depth;
        return t;
    }
    // Turns the scissor test on with a rectangle through the layer's cache.
    void TargetsScissorOn(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        // Pending values are x, y, width and height. For TargetsScissorOn(4, 4, 16, 8) the device
        // rectangle ends up with left 4 and bottom 4 + 8 = 12.
        layer->scissorPending[0] = x, layer->scissorPending[1] = y, layer->scissorPending[2] = w;
        layer->scissorPending[3] = h;
        // The dirty bit is set before the enable call, so the enable sends the pending rectangle
        // along with the state.
        layer->scissorDirty |= 2;
        layer->SetScissorEnable(true);
    }

    std::unique_ptr<RenderLayer> layer;
    RenderBlockBuilder b;
    uint32_t savedFrame = 0;
};

// Bits 0x01 and 0x08 both map to a target clear, 0x10 to depth and 0x20 to stencil. A flag word
// with none of these bits, such as 0 or 0x40, must produce no ClearRect at all.
TEST_F(RenderTargetsTest, ClearFlagsBecomeDeviceFlags)
{
    const struct
    {
        uint32_t flags, device;
    } cases[] = {
        {0x01, PL_GFX_CLEAR_TARGET},
        {0x08, PL_GFX_CLEAR_TARGET},
        {0x10, PL_GFX_CLEAR_DEPTH},
        {0x20, PL_GFX_CLEAR_STENCIL},
        {0x30, PL_GFX_CLEAR_DEPTH | PL_GFX_CLEAR_STENCIL},
        {0x3F, PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH | PL_GFX_CLEAR_STENCIL},
        {0x0, 0},
        {0x40, 0},
    };
    for (const auto& c : cases)
    {
        device->ClearCalls();
        // ExecuteCommand returns the number of bytes the command takes. A clear is 36 bytes
        // whatever its flags are.
        EXPECT_EQ(layer->ExecuteCommand(b.Clear(3, 4, 10, 20, 0xFF112233, 0.25f, 9, c.flags)), 36u);
        const auto clears = DeviceCalls(plGfxCallKind::ClearRect);
        if (!c.device)
        {
            EXPECT_TRUE(clears.empty()) << c.flags;
            continue;
        }
        ASSERT_EQ(clears.size(), 1u) << c.flags;
        EXPECT_EQ(clears[0].a, c.device) << c.flags;
        EXPECT_EQ(clears[0].b, 0xFF112233u);
        EXPECT_EQ(clears[0].c, 3u);
        EXPECT_EQ(clears[0].d, 4u);
        // The device receives corners, not extents: the right edge is 3 + 10 = 13 and the bottom
        // is 4 + 20 = 24.
        EXPECT_EQ(clears[0].e, 13u);
        EXPECT_EQ(clears[0].f, 24u);
        EXPECT_EQ(device->lastClearRectDepth, 0.25f);
        EXPECT_EQ(device->lastClearRectStencil, 9u);
    }
}

// States queued by a RenderStates command reach the device only when a later command flushes them.
// A clear flushes them before its own ClearRect, even when its flags clear nothing.
TEST_F(RenderTargetsTest, ClearFlushesTheRenderStatesFirst)
{
    layer->ExecuteCommand(b.RenderStates({{0x3, 9}})); // colour write red and green
    layer->ExecuteCommand(b.Clear(0, 0, 8, 8, 0, 1.0f, 0, 0));
    ASSERT_EQ(device->calls.size(), 1u); // flags 0: the states alone
    EXPECT_EQ(device->calls[0].kind, plGfxCallKind::SetRenderState);
    EXPECT_EQ(device->calls[0].a, static_cast<uint32_t>(plGfxRs::ColorWriteEnable));

    device->ClearCalls();
    layer->ExecuteCommand(b.RenderStates({{0x5, 9}}));
    layer->ExecuteCommand(b.Clear(0, 0, 8, 8, 0, 1.0f, 0, 1));
    ASSERT_EQ(device->calls.size(), 2u);
    EXPECT_EQ(device->calls[0].kind, plGfxCallKind::SetRenderState);
    EXPECT_EQ(device->calls[0].b, 0x5u);
    EXPECT_EQ(device->calls[1].kind, plGfxCallKind::ClearRect);
}

TEST_F(RenderTargetsTest, ClearIgnoringTheScissorKeepsItsRectangle)
{
    // The scissor rectangle is set up here and the log is cleared afterwards, so only the clear's
    // own calls are checked.
    TargetsScissorOn(4, 4, 16, 8);
    device->ClearCalls();
    // 0x8010 is a depth clear (0x10) plus bit 15. The expected calls are the scissor test off, a
    // full 64 x 32 clear, then the scissor test back on, with the rectangle itself left untouched.
    layer->ExecuteCommand(b.Clear(0, 0, 64, 32, 0, 1.0f, 0, 0x8010));
    const std::vector<plGfxCallKind> expected = {plGfxCallKind::SetRenderState, plGfxCallKind::ClearRect,
                                                 plGfxCallKind::SetRenderState};
    std::vector<plGfxCallKind> kinds;
    for (const auto& c : device->calls)
        kinds.push_back(c.kind);
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(device->calls[0].b, 0u);
    EXPECT_EQ(device->calls[1].a, static_cast<uint32_t>(PL_GFX_CLEAR_DEPTH));
    EXPECT_EQ(device->calls[1].e, 64u);
    EXPECT_EQ(device->calls[1].f, 32u);
    EXPECT_EQ(device->calls[2].b, 1u);
    EXPECT_EQ(device->GetRenderState(plGfxRs::ScissorTestEnable), 1u);
    const plGfxRect r = device->GetScissorRect();
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.bottom, 12);

    // Without bit 15 the scissor test stays as it is.
    device->ClearCalls();
    // Without bit 15 the only call is the ClearRect, and the scissor test stays enabled.
    layer->ExecuteCommand(b.Clear(0, 0, 64, 32, 0, 1.0f, 0, 0x10));
    EXPECT_EQ(device->calls.size(), 1u);
}

// With two targets in the set, frame 10 picks index 0 and frame 11 picks index 1. Binding a target
// sends both its colour surface and its depth surface.
TEST_F(RenderTargetsTest, TargetSetsAlternateByFrame)
{
    DepthRecord depthA = {}, depthB = {};
    RenderTarget a = TargetsMake(101, 201, &depthA), c = TargetsMake(102, 202, &depthB);
    RenderTarget* targets[2] = {&a, &c};
    RenderTargetSet set = {2, 0, {0, 0}, targets};
    const uint8_t* select = b.SelectTarget(&set);
    const struct
    {
        uint32_t frame;
        plGfxHandle surface, depth;
        uint8_t current;
    } cases[] = {{10, 101, 201, 0}, {11, 102, 202, 1}};
    for (const auto& k : cases)
    {
        qdDisplay.frameCounter = k.frame;
        device->ClearCalls();
        // A select command is 12 bytes. set.current is updated to the chosen index.
        EXPECT_EQ(layer->ExecuteCommand(select), 12u);
        EXPECT_EQ(set.current, k.current);
        const auto rts = DeviceCalls(plGfxCallKind::SetRenderTarget);
        ASSERT_EQ(rts.size(), 1u) << k.frame;
        EXPECT_EQ(rts[0].b, k.surface);
        const auto ds = DeviceCalls(plGfxCallKind::SetDepthStencilSurface);
        ASSERT_EQ(ds.size(), 1u);
        EXPECT_EQ(ds[0].a, k.depth);
        // The same target again binds nothing.
        device->ClearCalls();
        // The layer remembers the target it applied, so selecting the one already bound makes no
        // device call.
        layer->ExecuteCommand(select);
        EXPECT_TRUE(device->calls.empty());
    }
    // A set of no targets selects nothing.
    RenderTargetSet empty = {0, 0, {0, 0}, targets};
    device->ClearCalls();
    EXPECT_EQ(layer->ExecuteCommand(b.SelectTarget(&empty)), 12u);
    EXPECT_TRUE(device->calls.empty());
    // An empty set leaves appliedTarget at the last target that was bound.
    EXPECT_EQ(layer->appliedTarget, &c);
}

// A target without multisample flags is skipped. With QD_RT_MSAA_2 and two colour surfaces there
// is one StretchRect per surface, from multisampled[i] to textureSurfaces[i][0].
TEST_F(RenderTargetsTest, ResolveCopiesOnlyMultisampledSurfaces)
{
    DepthRecord depth = {};
    RenderTarget single = TargetsMake(101, 201, &depth);
    RenderTarget multi = TargetsMake(101, 201, &depth);
    multi.flags = QD_RT_MSAA_2;
    multi.colourSurfaces = 2;
    multi.multisampled[0] = 111, multi.multisampled[1] = 112;
    multi.textureSurfaces[1][0] = 103;
    const uint8_t* resolve = b.ResolveTarget(3);

    layer->appliedTarget = &single;
    // A resolve command is 4 bytes.
    EXPECT_EQ(layer->ExecuteCommand(resolve), 4u);
    EXPECT_TRUE(device->calls.empty());

    layer->appliedTarget = &multi;
    layer->ExecuteCommand(resolve);
    const auto copies = DeviceCalls(plGfxCallKind::StretchRect);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].a, 111u);
    EXPECT_EQ(copies[0].b, 101u);
    // After the copies, the single SetRenderTarget call clears slot 1 by binding surface 0 there.
    const auto unbinds = DeviceCalls(plGfxCallKind::SetRenderTarget);
    ASSERT_EQ(unbinds.size(), 1u);
    EXPECT_EQ(unbinds[0].a, 1u);
    EXPECT_EQ(unbinds[0].b, 0u);
}

// The combined command is 44 bytes. The 0x3 state queued just before it produces no SetRenderState
// call, so the select and clear run without a flush.
TEST_F(RenderTargetsTest, ResolveSelectClearSelectsThenClearsWithoutAFlush)
{
    DepthRecord depth = {};
    RenderTarget t = TargetsMake(101, 201, &depth);
    RenderTarget* targets[1] = {&t};
    RenderTargetSet set = {1, 0, {0, 0}, targets};
    layer->ExecuteCommand(b.RenderStates({{0x3, 9}}));
    EXPECT_EQ(layer->ExecuteCommand(b.ResolveSelectClear(1, &set, 0, 0, 64, 32, 0xFF000000, 1.0f, 0, 0x11)),
              44u);
    std::vector<plGfxCallKind> kinds;
    for (const auto& c : device->calls)
        kinds.push_back(c.kind);
    EXPECT_EQ(kinds,
              (std::vector<plGfxCallKind>{plGfxCallKind::SetRenderTarget,
                                          plGfxCallKind::SetDepthStencilSurface, plGfxCallKind::ClearRect}));
}

// Fractional scissor rectangles are scaled by the viewport into the caller's pixel array: 0.25 *
// 640 = 160, 0.5 * 480 = 240, 0.5 * 640 = 320 and 0.25 * 480 = 120.
TEST_F(RenderTargetsTest, ViewportsScaleTheScissorRectangles)
{
    const float rects[1][4] = {{0.25f, 0.5f, 0.5f, 0.25f}};
    int32_t pixels[1][4] = {};
    layer->SetScissorRects(rects, pixels, 1);
    layer->SetScissorEnable(true);
    device->ClearCalls();
    const uint8_t* viewport = b.SetViewport(0, 0, 640, 480);
    // A viewport command is 20 bytes.
    EXPECT_EQ(layer->ExecuteCommand(viewport), 20u);
    EXPECT_EQ(pixels[0][0], 160);
    EXPECT_EQ(pixels[0][1], 240);
    EXPECT_EQ(pixels[0][2], 320);
    EXPECT_EQ(pixels[0][3], 120);
    ASSERT_EQ(DeviceCalls(plGfxCallKind::SetViewport).size(), 1u);
    const auto scissor = DeviceCalls(plGfxCallKind::SetScissorRect);
    ASSERT_EQ(scissor.size(), 1u);
    // As with clears, the device rectangle takes corners: 160 + 320 = 480 and 240 + 120 = 360.
    EXPECT_EQ(scissor[0].a, 160u);
    EXPECT_EQ(scissor[0].b, 240u);
    EXPECT_EQ(scissor[0].c, 480u);
    EXPECT_EQ(scissor[0].d, 360u);
    // The third viewportSize entry holds the reciprocal of the width.
    EXPECT_FLOAT_EQ(layer->frame.viewportSize[2], 1.0f / 640.0f);

    // The same viewport again costs a comparison only.
    device->ClearCalls();
    layer->ExecuteCommand(viewport);
    EXPECT_TRUE(device->calls.empty());
}
} // namespace
