// The deferred device-state block on the null device: addressing bytes, flush order, the four masks, reset
// and re-initialisation.
#include "display/qdDeviceStateBlock.h"
#include "display/qdTexture.h"
#include "qdTestDisplay.h"

#include <memory>

namespace
{
// Each test gets a new block, so no state carries over between tests.
class DeviceStateBlockTest : public NullDisplayTest
{
  protected:
    // Consecutive calls of the same kind are folded into one entry, which leaves just the order of
    // the groups.
    std::vector<plGfxCallKind> Kinds() const
    {
        std::vector<plGfxCallKind> out;
        for (const plGfxCall& c : device->calls)
            if (out.empty() || out.back() != c.kind)
                out.push_back(c.kind);
        return out;
    }
    size_t Count(plGfxCallKind kind) const
    {
        size_t n = 0;
        for (const plGfxCall& c : device->calls)
            n += c.kind == kind;
        return n;
    }
    std::unique_ptr<DeviceStateBlock> block = std::make_unique<DeviceStateBlock>();
};

// Each axis takes two bits. Flags 0x1 and 0x8 set bits 4–5 (0x20 and 0x30), 0x2 and 0x10 set bits
// 2–3, and 0x4 and 0x20 set bits 0–1. Both flags of one axis together give 0, as 0x9 and 0x3F
// show. The 0xFF preset shows the whole byte is overwritten.
TEST(DeviceStateBlockAddress, PacksTwoBitsPerAxis)
{
    const struct
    {
        uint32_t flags;
        uint8_t packed;
    } cases[] = {
        {0, 0},       {0x1, 0x20}, {0x8, 0x30}, {0x9, 0x00}, {0x2, 0x08}, {0x10, 0x0C},
        {0x12, 0x00}, {0x4, 0x02}, {0x20, 0x03}, {0x3F, 0x00}, {0x7, 0x2A}, {0x38, 0x3F},
    };
    for (const auto& c : cases)
    {
        uint8_t packed = 0xFF;
        qdPackSamplerAddress(&packed, c.flags);
        EXPECT_EQ(packed, c.packed) << c.flags;
    }
}

TEST_F(DeviceStateBlockTest, InitWritesEveryGroupInOrder)
{
    // Init only fills the block. Nothing reaches the device until the flush.
    qdInitDeviceStateBlock(block.get());
    EXPECT_TRUE(device->calls.empty());
    qdFlushDeviceStateBlock(block.get(), device);
    const std::vector<plGfxCallKind> order = {
        plGfxCallKind::SetSamplerState, plGfxCallKind::SetTexture,     plGfxCallKind::SetRenderState,
        plGfxCallKind::SetVertexShader, plGfxCallKind::SetPixelShader, plGfxCallKind::SetStreamSource,
        plGfxCallKind::SetVertexDeclaration, plGfxCallKind::SetIndices};
    EXPECT_EQ(Kinds(), order);
    // 16 samplers × 9 sampler states each.
    EXPECT_EQ(Count(plGfxCallKind::SetSamplerState), 16u * 9);
    EXPECT_EQ(Count(plGfxCallKind::SetTexture), 16u);
    EXPECT_EQ(Count(plGfxCallKind::SetRenderState), 26u);
    // Sampler 0's addressing, then the filters in minification, magnification, mip order.
    EXPECT_EQ(device->calls[0].b, static_cast<uint32_t>(plGfxSamp::AddressU));
    EXPECT_EQ(device->calls[0].c, PL_GFX_ADDRESS_WRAP);
    // The addressing of all 16 samplers comes first, 16 × 3 = 48 calls. So sampler 0's filters
    // take calls 48 to 50.
    EXPECT_EQ(device->calls[48].b, static_cast<uint32_t>(plGfxSamp::MinFilter));
    EXPECT_EQ(device->calls[49].b, static_cast<uint32_t>(plGfxSamp::MagFilter));
    EXPECT_EQ(device->calls[50].b, static_cast<uint32_t>(plGfxSamp::MipFilter));
    EXPECT_EQ(device->calls[50].c, PL_GFX_FILTER_LINEAR);
    for (const plGfxCall& c : device->calls)
        if (c.kind == plGfxCallKind::SetTexture)
            EXPECT_EQ(c.b, *qdGetWhiteDeviceTexture());
    device->ClearCalls();
    qdFlushDeviceStateBlock(block.get(), device);
    EXPECT_TRUE(device->calls.empty()); // everything at its default: nothing to do
}

TEST_F(DeviceStateBlockTest, UnsetStatesRevertUnlessKept)
{
    qdInitDeviceStateBlock(block.get());
    // Default 6 is raised to 1 and applied, so 1 is the value that later reverts return to.
    block->renderStates.defaults[6] = 1;
    qdFlushDeviceStateBlock(block.get(), device);
    device->ClearCalls();

    qdDsbSetRenderState(block.get(), 6, 3);
    qdDsbSetRenderState(block.get(), 16, 0); // set at its default
    qdDsbSetSamplerAddress(block.get(), 2, 0x1);
    qdFlushDeviceStateBlock(block.get(), device);
    // The 5 calls are the three addressing states of sampler 2, the cull mode, and the stencil
    // reference. State 16 is sent even though it was set to its default, but it is not counted as
    // non-default.
    ASSERT_EQ(device->calls.size(), 5u);
    EXPECT_EQ(device->calls[0].a, 2u); // sampler 2: U clamp, V and W wrap
    EXPECT_EQ(device->calls[0].c, PL_GFX_ADDRESS_CLAMP);
    EXPECT_EQ(device->calls[3].a, static_cast<uint32_t>(plGfxRs::CullMode));
    EXPECT_EQ(device->calls[3].b, 3u);
    EXPECT_EQ(device->calls[4].a, static_cast<uint32_t>(plGfxRs::StencilRef));
    EXPECT_EQ(block->renderStates.nonDefault, 1u << 6);

    // Kept for one flush: no call; the flush after it reverts.
    device->ClearCalls();
    qdDsbKeepRenderState(block.get(), 6);
    // Sampler 2's addressing is kept the same way, by its bit in the keep mask.
    block->addressing.keep |= 1u << 2;
    qdFlushDeviceStateBlock(block.get(), device);
    EXPECT_TRUE(device->calls.empty());
    qdFlushDeviceStateBlock(block.get(), device);
    ASSERT_EQ(device->calls.size(), 4u);
    EXPECT_EQ(device->calls[0].c, PL_GFX_ADDRESS_WRAP);
    EXPECT_EQ(device->calls[3].a, static_cast<uint32_t>(plGfxRs::CullMode));
    // The revert sends default 1 and clears the non-default bit.
    EXPECT_EQ(device->calls[3].b, 1u);
    EXPECT_EQ(block->renderStates.nonDefault, 0u);
    EXPECT_EQ(block->renderStates.pending[6], 1u);

    // A revert mark sends the default even when the applied value is the default.
    device->ClearCalls();
    // State 0 is already at its default and would otherwise be skipped.
    block->renderStates.revert = 1u << 0;
    qdFlushDeviceStateBlock(block.get(), device);
    ASSERT_EQ(device->calls.size(), 1u);
    EXPECT_EQ(device->calls[0].a, static_cast<uint32_t>(plGfxRs::AlphaBlendEnable));
}

// Constants are uploaded in whole groups of 8 registers. Registers 10 to 12 send group 8 to 15.
// Register 40 sends group 40. 255 + 2 runs past register 256 and is dropped. Pixel registers 220
// and 221 send group 216 to 223.
TEST_F(DeviceStateBlockTest, ConstantsGoOutInDirtyRuns)
{
    qdInitDeviceStateBlock(block.get());
    qdFlushDeviceStateBlock(block.get(), device);
    device->ClearCalls();
    const float v[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    qdDsbSetVertexConstants(block.get(), 10, v, 3);   // group 1
    qdDsbSetVertexConstants(block.get(), 40, v, 1);   // group 5
    qdDsbSetVertexConstants(block.get(), 255, v, 2);  // past the end: refused
    qdDsbSetPixelConstants(block.get(), 220, v, 2);   // group 27, cut at 224
    qdFlushDeviceStateBlock(block.get(), device);
    ASSERT_EQ(device->calls.size(), 3u);
    EXPECT_EQ(device->calls[0].kind, plGfxCallKind::SetVertexConstants);
    EXPECT_EQ(device->calls[0].a, 8u);
    EXPECT_EQ(device->calls[0].b, 8u);
    EXPECT_EQ(device->calls[1].a, 40u);
    EXPECT_EQ(device->calls[2].kind, plGfxCallKind::SetPixelConstants);
    EXPECT_EQ(device->calls[2].a, 216u);
    EXPECT_EQ(device->calls[2].b, 8u);
    // Each register holds 4 floats, so v[4] = 5 lands at register 11, index 44.
    EXPECT_EQ(block->vertexShader.constants[10 * 4 + 4], 5.0f);
}

TEST_F(DeviceStateBlockTest, ResetAppliesAtOnceAndBindsTheFrameTarget)
{
    // Reset sends to the device at once, with no flush. Its last two calls bind the frame's render
    // target and depth surface.
    qdResetDeviceStateBlock(block.get(), device);
    const std::vector<plGfxCallKind> order = {
        plGfxCallKind::SetTexture,      plGfxCallKind::SetVertexShader, plGfxCallKind::SetPixelShader,
        plGfxCallKind::SetStreamSource, plGfxCallKind::SetIndices,      plGfxCallKind::SetVertexDeclaration,
        plGfxCallKind::SetRenderTarget, plGfxCallKind::SetDepthStencilSurface};
    EXPECT_EQ(Kinds(), order);
    EXPECT_EQ(Count(plGfxCallKind::SetTexture), 16u);
    EXPECT_EQ(Count(plGfxCallKind::SetStreamSource), 16u);
    EXPECT_EQ(device->calls[device->calls.size() - 2].b, 0u); // the back buffer
    // The sampler groups wait for the flush; textures and streams were written already.
    device->ClearCalls();
    qdFlushDeviceStateBlock(block.get(), device);
    EXPECT_EQ(Count(plGfxCallKind::SetSamplerState), 16u * 9);
    EXPECT_EQ(Count(plGfxCallKind::SetTexture), 0u);
    EXPECT_EQ(Count(plGfxCallKind::SetStreamSource), 0u);
}
} // namespace
