// A shared dynamic vertex buffer of 65,536 vertices of which each fill writes 1,024 (the way the renderer's
// shared containers fill), 16 fills and one draw a frame: the unlock naming the vertices written against the
// unlock of the whole buffer.
#include "BenchDisplay.h"
#include "display/qdBuffers.h"
#include "display/qdFrame.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr uint32_t kVertices = 65536, kWritten = 1024, kFills = 16;

struct Vertex
{
    float x, y, z;
    uint32_t colour;
};

VertexBuffer* SharedBuffer()
{
    static VertexBuffer* vb = nullptr;
    if (!vb && BenchDisplayOpen())
        qdCreateVertexBuffer("bench_shared", &vb, kVertices, 13, QD_VB_DYNAMIC_SHADOWED, nullptr, 0, 0);
    if (vb)
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    return vb;
}

// One frame: kFills times a discard lock, kWritten vertices of small triangles and the unlock with
// unlockCount; then one draw of the last fill.
void Frame(VertexBuffer* vb, uint32_t unlockCount, uint32_t frame)
{
    qdBeginFrame();
    for (uint32_t fill = 0; fill < kFills; ++fill)
    {
        Vertex* p = static_cast<Vertex*>(qdVertexBufferLock(vb, QD_VLOCK_DISCARD));
        if (!p)
            continue;
        for (uint32_t i = 0; i < kWritten; ++i)
        {
            const float x = float((i * 7 + frame + fill) % 240), y = float((i / 3) % 240);
            p[i] = {x + float(i % 3 == 1) * 8.0f, y + float(i % 3 == 2) * 8.0f, 0.5f, 0xFF00FF00u};
        }
        qdVertexBufferUnlock(vb, unlockCount, 1);
    }
    qdDrawVertexBuffer(QD_PRIM_TRIANGLES, vb, 0, kWritten);
    qdEndScene();
    uint32_t pixel;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel); // waits for the upload and the draw
    benchmark::DoNotOptimize(pixel);
}

void RunFrames(benchmark::State& state, uint32_t unlockCount)
{
    VertexBuffer* vb = SharedBuffer();
    if (!vb)
    {
        state.SkipWithError("the shared buffer did not set up");
        return;
    }
    uint32_t frame = 0;
    for (auto _ : state)
        Frame(vb, unlockCount, frame++);
    state.SetItemsProcessed(state.iterations() * kFills);
}

void BM_SharedBufferWrittenUpload(benchmark::State& state)
{
    RunFrames(state, kWritten);
}

void BM_SharedBufferWholeUpload(benchmark::State& state)
{
    RunFrames(state, 0);
}
} // namespace

BENCHMARK(BM_SharedBufferWrittenUpload)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SharedBufferWholeUpload)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond)->UseRealTime();
