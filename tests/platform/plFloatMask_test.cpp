// Driver calls with the engine's floating-point exceptions unmasked: masked inside, restored after.
#include "platform/gfx/plGfxDevice.h"
#include "platform/plFloatMask.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <xmmintrin.h>

namespace
{
constexpr unsigned kEngineUnmasked = 0x780u; // invalid, denormal, zero-divide, overflow

// Runs body with the engine's exceptions unmasked and answers the control word found afterwards.
template <typename Body> unsigned WithEngineExceptions(Body body)
{
    unsigned saved = _mm_getcsr();
    _mm_setcsr((saved | 0x1F80u) & ~kEngineUnmasked & ~0x3Fu);
    body();
    unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    return after;
}
} // namespace

TEST(FloatMask, ScopeMasksEverythingAndPutsTheWordBack)
{
    unsigned inside = 0;
    unsigned after = WithEngineExceptions(
        [&]
        {
            plFloatMaskScope mask;
            inside = _mm_getcsr();
            volatile float zero = 0.0f;
            volatile float r = 1.0f / zero; // would trap without the scope
            (void)r;
        });
    EXPECT_EQ(inside & 0x1F80u, 0x1F80u);
    EXPECT_EQ(after & 0x1F80u, 0x1F80u & ~kEngineUnmasked);
    EXPECT_EQ(after & 0x3Fu, 0u); // the flag raised inside does not leak out
}

TEST(FloatMask, GlDeviceRunsWithTheEngineExceptionsUnmasked)
{
    ScopedEnv videoDriver("SDL_VIDEODRIVER", "offscreen", false);
    unsigned after = WithEngineExceptions(
        [&]
        {
            std::unique_ptr<plGfxDevice> device(plGfxCreateGlDevice());
            if (!device)
                return;
            plGfxPresentParams p;
            p.width = 16;
            p.height = 16;
            p.backFormat = plGfxFormat::X8R8G8B8;
            if (device->Create(0, plGfxDeviceType::Hardware, PL_GFX_CREATE_MIXED_VP, p) != plGfxResult::Ok)
                return;
            device->Clear(PL_GFX_CLEAR_TARGET, 0xFF204060u, 1.0f, 0);
            device->Present(nullptr);
        });
    EXPECT_EQ(after & 0x1F80u, 0x1F80u & ~kEngineUnmasked);
}
