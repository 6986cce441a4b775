// Still frames: a frame that repeats the last one is not drawn again, and any frame that differs, or
// reads or changes the device, reaches the device whole and in order.
#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxNullDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct StillVertex
{
    float x, y, z;
    uint32_t colour;
};

// The device under test over a recording null device, and a second null device driven directly, which
// shows what the first must have received.
class StillFrames : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        plGfxPresentParams params;
        params.width = 64;
        params.height = 64;
        params.backFormat = plGfxFormat::X8R8G8B8;
        inner = new plGfxNullDevice();
        device.reset(plGfxHoldStillFrames(inner));
        ASSERT_EQ(device->Create(0, plGfxDeviceType::Hardware, 0, params), plGfxResult::Ok);
        ASSERT_EQ(direct.Create(0, plGfxDeviceType::Hardware, 0, params), plGfxResult::Ok);
    }

    // One frame: clear, a state, a constant, a triangle whose first vertex sits at x; then more calls
    // when given, then present.
    void Frame(plGfxDevice& d, float x, uint32_t blend = 0, const std::vector<int>& extra = {})
    {
        d.BeginScene();
        d.Clear(PL_GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        d.SetRenderState(plGfxRs::AlphaBlendEnable, blend);
        const float constant[4] = {x, 1, 2, 3};
        d.SetVertexShaderConstantF(4, constant, 1);
        const StillVertex tri[3] = {{x, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0xFFFFFFFFu}, {0, 1, 0, 0xFFFFFFFFu}};
        d.DrawPrimitiveUP(plGfxPrimitive::TriangleList, 1, tri, sizeof(StillVertex));
        for (int value : extra)
            d.SetRenderState(plGfxRs::ZEnable, uint32_t(value));
        d.EndScene();
        d.Present(nullptr);
    }

    // The calls of the last frame the inner device took, Present included.
    std::vector<plGfxCallKind> LastFrame(const plGfxNullDevice& d)
    {
        std::vector<plGfxCallKind> frame;
        for (size_t i = d.calls.size(); i-- > 0;)
        {
            if (d.calls[i].kind == plGfxCallKind::Present && !frame.empty())
                break;
            frame.insert(frame.begin(), d.calls[i].kind);
        }
        return frame;
    }

    bool DrawnLast() { return LastFrame(*inner).size() > 1 && HasDraw(LastFrame(*inner)); }
    static bool HasDraw(const std::vector<plGfxCallKind>& frame)
    {
        for (plGfxCallKind k : frame)
            if (k == plGfxCallKind::DrawPrimitiveUP)
                return true;
        return false;
    }

    static std::vector<plGfxCall> Since(const plGfxNullDevice& d, size_t from)
    {
        return std::vector<plGfxCall>(d.calls.begin() + long(from), d.calls.end());
    }

    static void ExpectSameCalls(const std::vector<plGfxCall>& got, const std::vector<plGfxCall>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].kind, want[i].kind) << "call " << i;
            EXPECT_EQ(got[i].a, want[i].a) << "call " << i;
            EXPECT_EQ(got[i].b, want[i].b) << "call " << i;
        }
    }

    plGfxNullDevice* inner = nullptr;
    std::unique_ptr<plGfxDevice> device;
    plGfxNullDevice direct;
};
} // namespace

TEST_F(StillFrames, AFrameRepeatingTheLastIsNotDrawnAgainButStillPresented)
{
    Frame(*device, 0.5f); // after the creation: drawn
    Frame(*device, 0.5f); // the first repeat: drawn, and it arms the hold
    const size_t drawsBefore = inner->CountCalls(plGfxCallKind::DrawPrimitiveUP);
    for (int i = 0; i < 3; ++i)
    {
        Frame(*device, 0.5f);
        EXPECT_EQ(LastFrame(*inner), std::vector<plGfxCallKind>{plGfxCallKind::Present});
    }
    EXPECT_EQ(inner->CountCalls(plGfxCallKind::DrawPrimitiveUP), drawsBefore);
}

// Whatever makes a held frame differ, the device receives the frame exactly as if nothing were held.
TEST_F(StillFrames, AHeldFrameThatDiffersReachesTheDeviceWholeAndInOrder)
{
    struct Case
    {
        const char* what;
        float x;
        uint32_t blend;
        std::vector<int> extra;
    } cases[] = {
        {"a vertex moved", 0.25f, 0, {}},
        {"a state changed", 0.5f, 1, {}},
        {"a call more", 0.5f, 0, {1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i)
            Frame(*device, 0.5f);
        ASSERT_FALSE(DrawnLast()); // held
        const size_t from = inner->calls.size();
        const size_t directFrom = direct.calls.size();
        Frame(*device, c.x, c.blend, c.extra);
        Frame(direct, c.x, c.blend, c.extra);
        ExpectSameCalls(Since(*inner, from), Since(direct, directFrom));
    }
}

TEST_F(StillFrames, AHeldFrameThatStopsShortIsDrawnAtPresent)
{
    for (int i = 0; i < 3; ++i)
        Frame(*device, 0.5f, 0, {1, 2});
    ASSERT_FALSE(DrawnLast());
    const size_t from = inner->calls.size();
    const size_t directFrom = direct.calls.size();
    Frame(*device, 0.5f, 0, {1}); // the last frame's calls, one short
    Frame(direct, 0.5f, 0, {1});
    ExpectSameCalls(Since(*inner, from), Since(direct, directFrom));
}

TEST_F(StillFrames, AGetterInAHeldFrameAnswersTheFrameSoFar)
{
    for (int i = 0; i < 3; ++i)
        Frame(*device, 0.5f, 0, {7});
    // The last frame left ZEnable at 7; this one sets 5 first and asks.
    device->BeginScene();
    device->SetRenderState(plGfxRs::ZEnable, 5);
    EXPECT_EQ(device->GetRenderState(plGfxRs::ZEnable), 5u);
    device->EndScene();
    device->Present(nullptr);
}

TEST_F(StillFrames, AChangedResourceOrAReadBackDrawsTheFrame)
{
    plGfxTextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.levels = 1;
    desc.format = plGfxFormat::A8R8G8B8;
    desc.pool = plGfxPool::Managed;
    const plGfxHandle texture = device->CreateTexture(desc);
    ASSERT_NE(texture, 0u);
    for (int i = 0; i < 3; ++i)
        Frame(*device, 0.5f);
    ASSERT_FALSE(DrawnLast());

    plGfxLevelLayout layout;
    ASSERT_NE(device->LockTexture(texture, 0, 0, &layout), nullptr);
    device->UnlockTexture(texture, 0, 0);
    Frame(*device, 0.5f);
    EXPECT_TRUE(DrawnLast()) << "a new picture in a texture is drawn";

    for (int i = 0; i < 2; ++i)
        Frame(*device, 0.5f);
    ASSERT_FALSE(DrawnLast());
    uint32_t pixel = 0;
    device->ReadBackBuffer(0, 0, 1, 1, &pixel);
    Frame(*device, 0.5f);
    EXPECT_TRUE(DrawnLast()) << "a frame read back is drawn";
}

TEST_F(StillFrames, OcclusionQueriesDrawTheFrameAndClockQueriesDoNot)
{
    const plGfxHandle clock = device->CreateQuery(plGfxQueryKind::Timestamp);
    const plGfxHandle occlusion = device->CreateQuery(plGfxQueryKind::Occlusion);
    ASSERT_NE(clock, 0u);
    ASSERT_NE(occlusion, 0u);
    for (int i = 0; i < 3; ++i)
    {
        device->IssueQuery(clock, false);
        Frame(*device, 0.5f);
    }
    EXPECT_FALSE(DrawnLast());
    device->IssueQuery(occlusion, true);
    device->IssueQuery(occlusion, false);
    Frame(*device, 0.5f);
    EXPECT_TRUE(DrawnLast());
}
