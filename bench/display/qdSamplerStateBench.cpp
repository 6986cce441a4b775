// 1,000 small draws per frame, each after sampler changes on stages 0-7: one setting changed per stage
// against all nine settings of each stage written.
#include "BenchDisplay.h"
#include "display/qdBuffers.h"
#include "display/qdFrame.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"

#include <benchmark/benchmark.h>

namespace
{
// Each draw sets all kStages stages. A frame therefore makes 8,000 sampler calls in the
// one-setting row and 72,000 in the all-nine row.
constexpr uint32_t kDraws = 1000, kStages = 8;

// open is true only when both buffers exist and hold the quad.
struct Quad
{
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    bool open = false;
};

Quad& TheQuad()
{
    static Quad q;
    // Once vb exists this block is not entered again, so a failed write leaves open false for
    // every later row. Only a failed vertex buffer creation is tried again.
    if (!q.open && !q.vb && BenchDisplayOpen())
    {
        struct V
        {
            float x, y, z;
            uint32_t colour;
        } quad[4] = {{-10, -10, 0.5f, 0xFF0000FFu},
                     {10, -10, 0.5f, 0xFF0000FFu},
                     {-10, 10, 0.5f, 0xFF0000FFu},
                     {10, 10, 0.5f, 0xFF0000FFu}};
        uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        qdCreateVertexBuffer("bench_sampler", &q.vb, 4, 13, QD_VB_SINGLE, nullptr, 0, 0);
        qdCreateIndexBuffer("bench_sampler", &q.ib, 6, QD_IB_SINGLE, nullptr);
        if (!q.vb || !q.ib)
            return q;
        q.open = qdVertexBufferWrite(q.vb, quad, sizeof(quad)) >= sizeof(quad) &&
                 qdIndexBufferWrite(q.ib, idx, sizeof(idx)) >= sizeof(idx);
    }
    // Set on every call, because another row may have left a different projection in place.
    if (q.open)
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    return q;
}

// Every sampler setting of a stage, toggled between two values by the draw's parity.
void SetAllNine(plGfxDevice* d, uint32_t stage, uint32_t odd)
{
    // odd flips with the draw's parity, so each call names a different value from the previous
    // draw's call on that stage.
    const uint32_t address = odd ? PL_GFX_ADDRESS_CLAMP : PL_GFX_ADDRESS_WRAP;
    const uint32_t filter = odd ? PL_GFX_FILTER_LINEAR : PL_GFX_FILTER_POINT;
    d->SetSamplerState(stage, plGfxSamp::AddressU, address);
    d->SetSamplerState(stage, plGfxSamp::AddressV, address);
    d->SetSamplerState(stage, plGfxSamp::AddressW, address);
    d->SetSamplerState(stage, plGfxSamp::BorderColor, odd ? 0xFFFFFFFFu : 0u);
    d->SetSamplerState(stage, plGfxSamp::MagFilter, filter);
    d->SetSamplerState(stage, plGfxSamp::MinFilter, filter);
    d->SetSamplerState(stage, plGfxSamp::MipFilter, odd ? PL_GFX_FILTER_POINT : PL_GFX_FILTER_NONE);
    d->SetSamplerState(stage, plGfxSamp::MipMapLodBias, odd ? 0x3F000000u : 0u); // 0.5f or 0
    d->SetSamplerState(stage, plGfxSamp::MaxAnisotropy, odd ? 2u : 1u);
}

void RunDraws(benchmark::State& state, bool allNine)
{
    Quad& q = TheQuad();
    plGfxDevice* d = qdGetDevice();
    // Without the quad or a device, nothing is timed.
    if (!q.open || !d)
    {
        state.SkipWithError("the sampler scene did not set up");
        return;
    }
    for (auto _ : state)
    {
        qdBeginFrame();
        for (uint32_t i = 0; i < kDraws; ++i)
        {
            // In the one-setting row only MagFilter changes, between point and linear, on all
            // eight stages.
            for (uint32_t stage = 0; stage < kStages; ++stage)
                if (allNine)
                    SetAllNine(d, stage, i & 1);
                else
                    d->SetSamplerState(stage, plGfxSamp::MagFilter,
                                       (i & 1) ? PL_GFX_FILTER_LINEAR : PL_GFX_FILTER_POINT);
            qdDrawIndexed(QD_PRIM_TRIANGLES, q.ib, 0, 6, q.vb);
        }
        qdEndScene();
        uint32_t pixel;
        d->ReadBackBuffer(0, 0, 1, 1, &pixel); // waits for the frame's draws
        benchmark::DoNotOptimize(pixel);
    }
    // Whichever row ran, every stage ends with all nine settings at their even-draw values.
    for (uint32_t stage = 0; stage < kStages; ++stage)
        SetAllNine(d, stage, 0); // the defaults again
    // One item per draw.
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_SamplerOneSettingPerDraw(benchmark::State& state)
{
    RunDraws(state, false);
}

void BM_SamplerAllNinePerDraw(benchmark::State& state)
{
    RunDraws(state, true);
}
} // namespace

BENCHMARK(BM_SamplerOneSettingPerDraw)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SamplerAllNinePerDraw)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond)->UseRealTime();
