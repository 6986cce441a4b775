// 200 point lights over a 1280x720 G-buffer: the light accumulation pass (stencil-marked sphere volumes)
// against one additive full-screen draw per light with the same lighting material. Headless GL.
//
// The time is the clock's from the start of the layer's draw until the device has finished it (the
// elapsed-time query's result is the fence). llvmpipe's elapsed-time query covers only a sliver of a
// 1280x720 frame (about one tile's rasterising), so timed by the query the benchmark ran hundreds of
// frames per second of counted time and never finished; the query's own figure stays as a counter.
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxGpuTimer.h"
#include "render/lighting/LightAccumulationScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint16_t kLabWidth = 1280, kLabHeight = 720;
constexpr uint32_t kLabLights = 200;

struct LabBench
{
    bool open = false;
    std::string error = "no display device";
    lasScene::Scene scene;
    std::unique_ptr<plGfxGpuTimer> timer;
};

// A 20 x 10 grid over the wall, each sphere reaching into it.
std::vector<lasScene::PlacedLight> LabLights()
{
    std::vector<lasScene::PlacedLight> placed;
    for (uint32_t i = 0; i < kLabLights; ++i)
        placed.push_back({-11.0f + 22.0f * float(i % 20) / 19.0f, -6.0f + 12.0f * float(i / 20) / 9.0f,
                          lasScene::kWallDepth - 1.0f, 3.0f, 0.25f, 0xFF000000u | (i * 40503u & 0xFFFFFFu)});
    return placed;
}

LabBench& LabOpen()
{
    static LabBench& b = *new LabBench; // kept to the end: nothing of the display is torn down at exit
    static bool tried = false;
    if (tried)
        return b; // opened, or failed once
    tried = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    if (!qdOpenDisplay(kLabWidth, kLabHeight, 32, 24, QD_DISPLAY_WINDOWED))
        return b;
    b.timer = std::make_unique<plGfxGpuTimer>(qdGetDevice());
    if (!b.timer->Available())
        return b.error = "no elapsed-time queries", b;
    if (!b.scene.Open(kLabWidth, kLabHeight, lasScene::Shading::Falloff, LabLights()))
        return b.error = b.scene.error, b;
    b.open = true;
    return b;
}

// The centre of the screen lies inside a light's sphere; a frame that left it black drew nothing.
bool LabLit(LabBench& b)
{
    const std::vector<uint32_t> image = lasScene::ReadTarget(b.scene.accumulation);
    return !image.empty() && image[size_t(kLabHeight / 2) * kLabWidth + kLabWidth / 2] != 0;
}

struct LabTimes
{
    double drawn = -1.0; // seconds from the start of the draw to the device having finished it
    double query = 0.0;  // seconds by the elapsed-time query
};

// Each frame is built by `build` (not timed) and its layer drawn inside the elapsed-time query; waiting
// for the query's result waits for the draw. The first frame, in which the driver builds its programs
// and state variants, goes untimed.
void LabRun(benchmark::State& state, RenderLayer* (lasScene::Scene::*build)(), const char* nothingLit)
{
    LabBench& b = LabOpen();
    if (!b.open)
        return state.SkipWithError(b.error.c_str());
    auto frame = [&]
    {
        LabTimes t;
        qdBeginFrame();
        RenderLayer* layer = (b.scene.*build)();
        const auto start = std::chrono::steady_clock::now();
        if (!b.timer->Begin())
            return t;
        layer->Draw();
        b.timer->End();
        uint64_t ns = 0;
        const bool timed = b.timer->Result(&ns, true) == 1;
        const auto finished = std::chrono::steady_clock::now();
        qdEndScene();
        if (timed)
            t.drawn = std::chrono::duration<double>(finished - start).count(), t.query = double(ns) * 1e-9;
        return t;
    };
    frame();
    double query = 0.0;
    for (auto _ : state)
    {
        const LabTimes t = frame();
        if (t.drawn < 0.0)
            return state.SkipWithError("no GPU time");
        state.SetIterationTime(t.drawn);
        query += t.query;
    }
    if (!LabLit(b))
        state.SkipWithError(nothingLit);
    state.SetItemsProcessed(state.iterations() * kLabLights);
    state.counters["query_ms"] = benchmark::Counter(query * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_LightAccumulationPassGl(benchmark::State& state)
{
    LabRun(state, &lasScene::Scene::BuildPassFrame, "the pass lit nothing");
}

void BM_LightFullScreenDrawsGl(benchmark::State& state)
{
    LabRun(state, &lasScene::Scene::BuildFullScreenFrame, "the full-screen draws lit nothing");
}
} // namespace

BENCHMARK(BM_LightAccumulationPassGl)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LightFullScreenDrawsGl)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
