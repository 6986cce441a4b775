// 10,000 small indexed draws per frame with a state change between each: the display layer against direct GL.
#include "BenchDisplay.h"
#include "display/qdBuffers.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxGlReference.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr uint32_t kDraws = 10000;

struct Scene
{
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    bool open = false;
};

// The quad's buffers, made once on the shared display; open stays false when any step fails.
Scene& TheScene()
{
    static Scene scene;
    if (!scene.open && !scene.vb && BenchDisplayOpen())
    {
        struct V
        {
            float x, y, z;
            uint32_t colour;
        } quad[4] = {{-10, -10, 0.5f, 0xFF00FF00u},
                     {10, -10, 0.5f, 0xFF00FF00u},
                     {-10, 10, 0.5f, 0xFF00FF00u},
                     {10, 10, 0.5f, 0xFF00FF00u}};
        uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        qdCreateVertexBuffer("bench", &scene.vb, 4, 13, QD_VB_SINGLE, nullptr, 0, 0);
        qdCreateIndexBuffer("bench", &scene.ib, 6, QD_IB_SINGLE, nullptr);
        if (!scene.vb || !scene.ib)
            return scene;
        scene.open = qdVertexBufferWrite(scene.vb, quad, sizeof(quad)) >= sizeof(quad) &&
                     qdIndexBufferWrite(scene.ib, idx, sizeof(idx)) >= sizeof(idx);
    }
    if (scene.open)
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1); // another row may have left another projection
    return scene;
}

void Finish()
{
    uint32_t pixel;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel); // waits for the frame's draws
    benchmark::DoNotOptimize(pixel);
}

void BM_DisplayLayerDraws(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.open)
    {
        state.SkipWithError("the draw scene did not set up");
        return;
    }
    for (auto _ : state)
    {
        qdBeginFrame();
        for (uint32_t i = 0; i < kDraws; ++i)
        {
            qdSetRenderState(QD_RS_BLEND, i & 1, 0);
            qdDrawIndexed(QD_PRIM_TRIANGLES, s.ib, 0, 6, s.vb);
        }
        qdEndScene();
        Finish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_DirectGlDraws(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.open || !plGfxGlReferenceBegin())
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    for (auto _ : state)
    {
        plGfxGlReferenceDraw(kDraws);
        Finish();
    }
    plGfxGlReferenceEnd();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
} // namespace

// Long rows take two seconds a repetition: one slow iteration (a fresh heap region, a shader build) then
// cannot set the iteration count by itself.
BENCHMARK(BM_DisplayLayerDraws)
    ->MinWarmUpTime(0.2)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DirectGlDraws)->MinWarmUpTime(0.2)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
