// A layer's pixels on the OpenGL device: its clear block, a queued triangle, and rectangle clears under the
// scissor test and the colour write mask.
#include "display/qdBuffers.h"
#include "display/qdGlTestDisplay.h"
#include "display/qdVertexFormat.h"
#include "render/RenderLayer.h"
#include "support/RenderBlockBuilder.h"

#include <memory>

namespace
{
struct RenderGlVertex // stock format 13: position and packed colour
{
    float x, y, z;
    uint32_t colour;
};

class RenderLayerGlTest : public GlPixelTest
{
};

TEST_F(RenderLayerGlTest, ClearBlockThenATriangle)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer("render_gl_tri", &vb, 3, 13, 0, nullptr, 0, 0), 1);
    // Pixel coordinates, y down: the upper-left half of the target, clockwise on screen.
    const RenderGlVertex v[3] = {{0, 0, 0, 0xFFFF0000u}, {64, 0, 0, 0xFFFF0000u}, {0, 64, 0, 0xFFFF0000u}};
    ASSERT_GT(qdVertexBufferWrite(vb, v, sizeof v), 0u);
    VertexFormat* format = qdGetStockVertexFormat(13, 0);
    ASSERT_NE(format, nullptr);
    // Registers 0-3: pixels to clip space, one row a register.
    const float m[32] = {1.0f / 32, 0, 0, -1, 0, -1.0f / 32, 0, 1, 0, 0, 0, 0.5f, 0, 0, 0, 1};

    RenderBlockBuilder b;
    const uint8_t* streams = b.Streams(0, format, {vb});
    const uint8_t* draw = b.DrawPrimitives(static_cast<uint8_t>(plGfxPrimitive::TriangleList), 1, 0);
    const uint8_t* constants = b.ConstantMatrices(nullptr, m);

    auto layer = std::make_unique<RenderLayer>();
    ASSERT_TRUE(layer->SetTargetAndClear(nullptr, 0x3F, 0xFF0000FFu, 1.0f, 0));
    layer->wantedEntryCapacity = 1024;
    layer->Reset(qdGetDevice());
    layer->AppendCommand(streams);
    layer->AppendDraw(draw);
    layer->AppendConstants(constants);
    layer->Draw();

    EXPECT_EQ(Pixel(10, 10), 0xFF0000u); // the triangle
    EXPECT_EQ(Pixel(60, 60), 0x0000FFu); // the layer's clear
    layer.reset();
    qdDestroyVertexBuffer(vb);
}

TEST_F(RenderLayerGlTest, RectangleClearsHonourScissorAndWriteMask)
{
    plGfxDevice* d = qdGetDevice();
    ASSERT_EQ(d->ClearRect({0, 0, size, size}, PL_GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), plGfxResult::Ok);
    d->SetRenderState(plGfxRs::ScissorTestEnable, 1);
    d->SetScissorRect({0, 0, 32, 32});
    ASSERT_EQ(d->ClearRect({0, 0, size, size}, PL_GFX_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), plGfxResult::Ok);
    EXPECT_EQ(Pixel(10, 10), 0x00FF00u); // inside the scissor rectangle, top left
    EXPECT_EQ(Pixel(50, 10), 0x0000FFu);
    EXPECT_EQ(Pixel(10, 50), 0x0000FFu);

    // Red only: the blue of the earlier clear stays.
    d->SetRenderState(plGfxRs::ScissorTestEnable, 0);
    d->SetRenderState(plGfxRs::ColorWriteEnable, PL_GFX_COLORWRITE_RED);
    ASSERT_EQ(d->ClearRect({32, 32, 64, 64}, PL_GFX_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), plGfxResult::Ok);
    d->SetRenderState(plGfxRs::ColorWriteEnable, 0xF);
    EXPECT_EQ(Pixel(50, 50), 0xFF00FFu);
    EXPECT_EQ(Pixel(50, 10), 0x0000FFu);
}
} // namespace
