// Device queries, the GPU timer over them, stream frequencies and the render-target format check on the
// null device, through the float-masked wrapper, with each one refused in turn.
#include "platform/gfx/plGfxGpuTimer.h"
#include "platform/gfx/plGfxNullDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(GfxQueries, ForwardedAnsweredAndRefused)
{
    // The raw pointer sets answers and capability flags behind the wrapper.
    auto* inner = new plGfxNullDevice();
    std::unique_ptr<plGfxDevice> device(plGfxMaskFloatExceptions(inner));
    EXPECT_EQ(device->CreateQuery(plGfxQueryKind::Occlusion), 0u); // not created
    plGfxPresentParams params;
    params.width = 64;
    params.height = 64;
    ASSERT_EQ(device->Create(0, plGfxDeviceType::Hardware, 0, params), plGfxResult::Ok);

    plGfxHandle q = device->CreateQuery(plGfxQueryKind::Occlusion);
    ASSERT_NE(q, 0u);
    uint64_t value = 7;
    EXPECT_EQ(device->GetQueryData(q, &value, 8, true), -1); // never issued
    // With one pending poll, the first poll after the query ends answers 0, and the next answers 1
    // with the 12 samples.
    inner->occlusionSamples = 12;
    inner->queryPendingPolls = 1;
    EXPECT_TRUE(device->IssueQuery(q, true));
    EXPECT_TRUE(device->IssueQuery(q, false));
    EXPECT_EQ(device->GetQueryData(q, &value, 8, true), 0);
    EXPECT_EQ(device->GetQueryData(q, &value, 8, false), 1);
    EXPECT_EQ(value, 12u);
    device->ReleaseQuery(q);
    // Releasing the query leaves no live queries, and the released handle can no longer be issued.
    EXPECT_EQ(inner->LiveQueryCount(), 0u);
    EXPECT_FALSE(device->IssueQuery(q, true));

    plGfxHandle f = device->CreateQuery(plGfxQueryKind::TimestampFrequency);
    ASSERT_NE(f, 0u);
    // No pending polls, so the frequency query answers on its first poll.
    inner->queryPendingPolls = 0;
    device->IssueQuery(f, false);
    EXPECT_EQ(device->GetQueryData(f, &value, 8, true), 1);
    EXPECT_EQ(value, 1000000000u);

    // The stream flag and count are packed in one value and read back unchanged.
    EXPECT_TRUE(device->SetStreamSourceFreq(0, PL_GFX_STREAM_INDEXED | 5));
    EXPECT_EQ(device->GetStreamSourceFreq(0), PL_GFX_STREAM_INDEXED | 5);
    EXPECT_TRUE(device->CheckRenderTargetFormat(plGfxFormat::A16B16G16R16F));

    // The capability flags are read on each call, so changing them without a new Create refuses
    // the calls that follow.
    inner->occlusionQueries = inner->timestampQueries = inner->timestampFrequency = false;
    inner->instancing = inner->halfFloatTargets = false;
    EXPECT_EQ(device->CreateQuery(plGfxQueryKind::Occlusion), 0u);
    EXPECT_EQ(device->CreateQuery(plGfxQueryKind::Timestamp), 0u);
    EXPECT_EQ(device->CreateQuery(plGfxQueryKind::TimestampFrequency), 0u);
    EXPECT_FALSE(device->SetStreamSourceFreq(1, PL_GFX_STREAM_INSTANCED | 1));
    EXPECT_FALSE(device->CheckRenderTargetFormat(plGfxFormat::A16B16G16R16F));
    // Turning off half-float targets leaves this 8-bit format accepted.
    EXPECT_TRUE(device->CheckRenderTargetFormat(plGfxFormat::A8R8G8B8));
}
} // namespace

namespace
{
TEST(GfxGpuTimer, TimesBetweenBeginAndEndOnly)
{
    plGfxNullDevice device;
    {
        // A timer made before Create has no query to use.
        plGfxGpuTimer early(&device); // not created yet
        EXPECT_FALSE(early.Available());
        EXPECT_FALSE(early.Begin());
    }
    plGfxPresentParams params;
    ASSERT_EQ(device.Create(0, plGfxDeviceType::Hardware, 0, params), plGfxResult::Ok);
    device.elapsedNanoseconds = 4321;
    // Two pending polls: the first result poll answers 0, and the next one gives the 4321.
    device.queryPendingPolls = 2;
    {
        plGfxGpuTimer timer(&device);
        ASSERT_TRUE(timer.Available());
        uint64_t ns = 9;
        // Before anything is timed the result is -1, and ns keeps its 9.
        EXPECT_EQ(timer.Result(&ns, false), -1); // nothing timed
        // End without a running Begin is refused.
        EXPECT_FALSE(timer.End());
        EXPECT_TRUE(timer.Begin());
        EXPECT_FALSE(timer.Begin()); // running
        EXPECT_EQ(timer.Result(&ns, false), -1);
        EXPECT_TRUE(timer.End());
        EXPECT_EQ(timer.Result(&ns, false), 0);
        EXPECT_EQ(ns, 9u);
        EXPECT_EQ(timer.Result(&ns, true), 1); // polls through the second pending answer
        EXPECT_EQ(ns, 4321u);
        // While the timer is alive it holds one live query; its destructor releases it, as the
        // count after the block shows.
        EXPECT_EQ(device.LiveQueryCount(), 1u);
    }
    EXPECT_EQ(device.LiveQueryCount(), 0u);
    // Without elapsed-time queries the timer is unavailable, and both Begin and End are refused.
    device.elapsedQueries = false;
    plGfxGpuTimer refused(&device);
    EXPECT_FALSE(refused.Available());
    EXPECT_FALSE(refused.Begin());
    EXPECT_FALSE(refused.End());
    // A timer over no device is unavailable.
    plGfxGpuTimer none(nullptr);
    EXPECT_FALSE(none.Available());
}
} // namespace
