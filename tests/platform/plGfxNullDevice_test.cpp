// The null graphics device: state kept, calls recorded, simulated loss, buffer locks.
#include "platform/gfx/plGfxNullDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Present parameters with a fixed back buffer format; only the size varies between calls.
plGfxPresentParams Params(uint32_t w, uint32_t h)
{
    plGfxPresentParams p;
    p.width = w;
    p.height = h;
    p.backFormat = plGfxFormat::X8R8G8B8;
    return p;
}
} // namespace

TEST(GfxNullDevice, SimulatedLossRunsLostThenNotResetUntilReset)
{
    plGfxNullDevice d;
    // Before Create there is no device, so the level query is refused.
    EXPECT_EQ(d.TestCooperativeLevel(), plGfxResult::InvalidCall);
    ASSERT_EQ(d.Create(0, plGfxDeviceType::Hardware, PL_GFX_CREATE_MIXED_VP, Params(64, 32)),
              plGfxResult::Ok);
    // A second Create on a live device is refused.
    EXPECT_EQ(d.Create(0, plGfxDeviceType::Hardware, 0, Params(64, 32)), plGfxResult::InvalidCall);
    // With a count of 2, the expected list shows two DeviceLost answers and then DeviceNotReset.
    d.ForceDeviceLost(2);
    const plGfxResult expected[] = {plGfxResult::DeviceLost, plGfxResult::DeviceLost,
                                    plGfxResult::DeviceNotReset, plGfxResult::DeviceNotReset};
    // This refused Reset does not use up a lost answer: both DeviceLost answers still follow it.
    EXPECT_EQ(d.Reset(Params(64, 32)), plGfxResult::DeviceLost); // still lost
    for (plGfxResult r : expected)
        EXPECT_EQ(d.TestCooperativeLevel(), r);
    EXPECT_EQ(d.BeginScene(), plGfxResult::DeviceLost);
    EXPECT_EQ(d.Present(nullptr), plGfxResult::DeviceLost);
    // Once the device reports not-reset, Reset succeeds and the new width of 128 reaches the
    // viewport.
    EXPECT_EQ(d.Reset(Params(128, 32)), plGfxResult::Ok);
    EXPECT_EQ(d.TestCooperativeLevel(), plGfxResult::Ok);
    EXPECT_EQ(d.GetViewport().width, 128u);
    EXPECT_EQ(d.BeginScene(), plGfxResult::Ok);
    // A scene cannot begin inside another one.
    EXPECT_EQ(d.BeginScene(), plGfxResult::InvalidCall);
    EXPECT_EQ(d.EndScene(), plGfxResult::Ok);
}

TEST(GfxNullDevice, BuffersLockWithinBoundsAndOnce)
{
    plGfxNullDevice d;
    // Without a device, creating a buffer returns the 0 handle.
    EXPECT_EQ(d.CreateVertexBuffer(16, 0, plGfxPool::Managed), 0u); // no device yet
    ASSERT_EQ(d.Create(0, plGfxDeviceType::Hardware, 0, Params(8, 8)), plGfxResult::Ok);
    plGfxHandle vb = d.CreateVertexBuffer(16, 0, plGfxPool::Managed);
    ASSERT_NE(vb, 0u);
    // On a 16-byte buffer, offset + size must not pass 16. For example, 8 + 9 = 17 is refused, and
    // a zero-size lock is accepted at offset 16 but refused at 17.
    struct Case
    {
        uint32_t offset, size;
        bool ok;
    } cases[] = {{0, 16, true}, {0, 0, true}, {8, 8, true}, {8, 9, false}, {17, 0, false}, {16, 0, true}};
    for (const Case& c : cases)
    {
        void* p = d.LockBuffer(vb, c.offset, c.size, 0);
        EXPECT_EQ(p != nullptr, c.ok) << c.offset << "+" << c.size;
        if (p)
        {
            EXPECT_EQ(d.LockBuffer(vb, 0, 0, 0), nullptr); // already locked
            EXPECT_EQ(d.UnlockBuffer(vb), plGfxResult::Ok);
        }
    }
    // Unlocking a buffer that is not locked is refused.
    EXPECT_EQ(d.UnlockBuffer(vb), plGfxResult::InvalidCall);
    d.SetStreamSource(0, vb, 0, 16);
    // Releasing the buffer also clears its stream binding and makes the handle unusable.
    d.ReleaseBuffer(vb);
    EXPECT_EQ(d.StreamBuffer(0), 0u);
    EXPECT_EQ(d.LockBuffer(vb, 0, 0, 0), nullptr);
    EXPECT_EQ(d.LiveBufferCount(), 0u);
}

TEST(GfxNullDevice, RecordsStatesAndDraws)
{
    plGfxNullDevice d;
    ASSERT_EQ(d.Create(0, plGfxDeviceType::Hardware, 0, Params(8, 8)), plGfxResult::Ok);
    // Drops the calls recorded by Create, so the first recorded call is the SetRenderState below.
    d.ClearCalls();
    d.SetRenderState(plGfxRs::CullMode, PL_GFX_CULL_CW);
    // Only m[0] is 1; the rest are 0.
    float m[16] = {1};
    d.SetVertexShaderConstantF(255, m, 2); // runs past the register file: ignored
    // Register 4 holds four floats per register, so it starts at float index 4 × 4 = 16, which
    // receives m[0].
    d.SetVertexShaderConstantF(4, m, 4);
    EXPECT_EQ(d.VertexConstants()[16], 1.0f);
    uint8_t vertices[48] = {};
    EXPECT_EQ(d.DrawPrimitiveUP(plGfxPrimitive::TriangleList, 1, vertices, 16), plGfxResult::Ok);
    // The refused call is still recorded, which is why two DrawPrimitiveUP calls are counted.
    EXPECT_EQ(d.DrawPrimitiveUP(plGfxPrimitive::TriangleList, 1, nullptr, 16), plGfxResult::InvalidCall);
    EXPECT_EQ(d.GetRenderState(plGfxRs::CullMode), PL_GFX_CULL_CW);
    EXPECT_EQ(d.CountCalls(plGfxCallKind::DrawPrimitiveUP), 2u);
    EXPECT_EQ(d.calls.front().kind, plGfxCallKind::SetRenderState);
}

// List types need a full set of vertices per primitive, strips share vertices, and a count of 0
// gives 0. For example, a line strip of 3 lines needs 3 + 1 = 4 vertices, and a triangle strip of
// 2 needs 2 + 2 = 4.
TEST(GfxPrimitives, VertexCounts)
{
    struct Case
    {
        plGfxPrimitive type;
        uint32_t primitives, vertices;
    } cases[] = {{plGfxPrimitive::PointList, 3, 3},     {plGfxPrimitive::LineList, 3, 6},
                 {plGfxPrimitive::LineStrip, 3, 4},     {plGfxPrimitive::TriangleList, 2, 6},
                 {plGfxPrimitive::TriangleStrip, 2, 4}, {plGfxPrimitive::TriangleFan, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(plGfxPrimitiveVertexCount(c.type, c.primitives), c.vertices);
}

// Light slots: a slot never set reads as the default light, disabled; slots from 1000 are refused; the
// calls are recorded; the float-masked wrapper passes every light call on.
TEST(GfxNullDevice, LightSlotsAreKeptRecordedAndForwarded)
{
    // The raw pointer reads the light table and recorded calls behind the wrapper.
    auto* inner = new plGfxNullDevice();
    std::unique_ptr<plGfxDevice> device(plGfxMaskFloatExceptions(inner));
    plGfxLight spot;
    spot.type = plGfxLightType::Spot;
    spot.range = 100.0f;
    spot.phi = 0.5f;
    EXPECT_TRUE(device->SetLight(999, spot));
    EXPECT_FALSE(device->SetLight(1000, spot));
    EXPECT_FALSE(device->LightEnable(1000, true));
    EXPECT_TRUE(device->LightEnable(999, true));
    EXPECT_TRUE(device->GetLightEnable(999));
    // Slot 4 was never enabled.
    EXPECT_FALSE(device->GetLightEnable(4));
    plGfxLight out;
    ASSERT_TRUE(device->GetLight(999, &out));
    EXPECT_EQ(out.type, plGfxLightType::Spot);
    EXPECT_EQ(out.range, 100.0f);
    // A slot never set still answers true, with the default values.
    ASSERT_TRUE(device->GetLight(4, &out));
    EXPECT_EQ(out.type, plGfxLightType::Directional);
    EXPECT_EQ(out.diffuse[0], 1.0f);
    uint32_t enabled[4];
    // Enabled writes at most 4 slots and returns how many are on; only 999 is.
    EXPECT_EQ(inner->Lights().Enabled(enabled, 4), 1u);
    EXPECT_EQ(enabled[0], 999u);
    // The refused slot 1000 calls are recorded too, so each kind counts 2.
    EXPECT_EQ(inner->CountCalls(plGfxCallKind::SetLight), 2u);
    EXPECT_EQ(inner->CountCalls(plGfxCallKind::LightEnable), 2u);
    // The last call is LightEnable(999, true), recorded with the slot in a and true as 1 in b.
    EXPECT_EQ(inner->calls.back().a, 999u);
    EXPECT_EQ(inner->calls.back().b, 1u);
}
