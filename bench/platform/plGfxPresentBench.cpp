// A 1280x720 frame presented by the OpenGL device: into a window that is the back buffer itself (a swap)
// against a window the offscreen back buffer is copied to (a full-screen copy, then the swap).
#include "platform/gfx/plGfxDevice.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
void PresentFrames(benchmark::State& state, bool windowDepthStencil)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        state.SkipWithError("no video");
        return;
    }
    // The device's own window takes the attributes set now.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, windowDepthStencil ? 24 : 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, windowDepthStencil ? 8 : 0);
    std::unique_ptr<plGfxDevice> device(plGfxCreateGlDevice());
    plGfxPresentParams p;
    p.width = 1280;
    p.height = 720;
    p.backFormat = plGfxFormat::X8R8G8B8;
    p.presentImmediately = true;
    const bool open = device && device->Create(0, plGfxDeviceType::Hardware, PL_GFX_CREATE_MIXED_VP, p) ==
                                    plGfxResult::Ok;
    SDL_GL_ResetAttributes();
    if (!open)
    {
        state.SkipWithError("no OpenGL 3.3");
        device.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    uint32_t colour = 0xFF000000u;
    for (auto _ : state)
    {
        device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, colour ^= 0x00FF00FFu, 1.0f, 0);
        device->Present(nullptr);
        uint32_t pixel = 0;
        device->ReadBackBuffer(0, 0, 1, 1, &pixel); // waits for the frame
        benchmark::DoNotOptimize(pixel);
    }
    device.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PresentWindowIsTheBackBuffer(benchmark::State& state)
{
    PresentFrames(state, true);
}

void BM_PresentCopiesTheBackBuffer(benchmark::State& state)
{
    PresentFrames(state, false);
}
} // namespace

BENCHMARK(BM_PresentWindowIsTheBackBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PresentCopiesTheBackBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
