// The OpenGL device on its own: clears, viewports, read-back orientation, depth 0..1, simulated loss and
// queries.
#include "platform/gfx/plGfxDevice.h"
#include "game/KorvoXvfb.h"
#include "platform/gfx/plGfxGpuTimer.h"
#include "platform/plWindow.h"
#include "support/DisplaySkip.h"
#include "support/ScopedEnv.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <signal.h>

namespace
{
struct Vertex
{
    float x, y, z;
    uint32_t colour;
};

class GfxGlDeviceTest : public ::testing::Test
{
  protected:
    // Off-screen unless the run names a driver; put back when the test ends.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        device.reset(plGfxCreateGlDevice());
        if (!device)
            SKIP_WITHOUT_DISPLAY("no video");
        plGfxPresentParams p;
        p.width = 32;
        p.height = 16;
        p.backFormat = plGfxFormat::X8R8G8B8;
        if (device->Create(0, plGfxDeviceType::Hardware, PL_GFX_CREATE_MIXED_VP, p) != plGfxResult::Ok)
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3");
        const plGfxVertexElement elements[] = {{0, 0, plGfxDeclType::Float3, plGfxDeclUsage::Position, 0},
                                               {0, 12, plGfxDeclType::Color, plGfxDeclUsage::Color, 0}};
        declaration = device->CreateVertexDeclaration(elements, 2);
        device->SetVertexDeclaration(declaration);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetVertexShaderConstantF(0, identity, 4);
        device->SetRenderState(plGfxRs::CullMode, PL_GFX_CULL_NONE);
    }

    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(device->ReadBackBuffer(x, y, 1, 1, &p));
        return p;
    }

    // A clip-space rectangle at depth z.
    void Rect(float x0, float y0, float x1, float y1, float z, uint32_t colour)
    {
        Vertex v[4] = {{x0, y1, z, colour}, {x1, y1, z, colour}, {x0, y0, z, colour}, {x1, y0, z, colour}};
        device->DrawPrimitiveUP(plGfxPrimitive::TriangleStrip, 2, v, sizeof(Vertex));
    }

    std::unique_ptr<plGfxDevice> device;
    plGfxHandle declaration = 0;
};
} // namespace

// Drivers without a display list one empty mode; full screen must still find the desktop's size.
TEST_F(GfxGlDeviceTest, FullScreenModesHoldTheDesktopSizeAndNoEmptyMode)
{
    int32_t width = 0, height = 0;
    device->DesktopSize(&width, &height);
    ASSERT_GT(width, 0);
    struct Case
    {
        plGfxFormat format;
        bool offered;
    } cases[] = {{plGfxFormat::X8R8G8B8, true},
                 {plGfxFormat::A8R8G8B8, true},
                 {plGfxFormat::R5G6B5, true},
                 {plGfxFormat::X1R5G5B5, false}};
    for (const Case& c : cases)
    {
        uint32_t n = device->AdapterModeCount(0, c.format);
        EXPECT_EQ(n > 0, c.offered) << static_cast<int>(c.format);
        bool desktop = false;
        for (uint32_t i = 0; i < n; ++i)
        {
            plGfxDisplayMode m;
            ASSERT_TRUE(device->EnumAdapterMode(0, c.format, i, &m));
            EXPECT_GT(m.width, 0u);
            EXPECT_GT(m.height, 0u);
            EXPECT_EQ(m.format, c.format);
            desktop = desktop ||
                      (m.width == static_cast<uint32_t>(width) && m.height == static_cast<uint32_t>(height));
        }
        EXPECT_EQ(desktop, c.offered) << static_cast<int>(c.format);
        plGfxDisplayMode past;
        EXPECT_FALSE(device->EnumAdapterMode(0, c.format, n, &past));
    }
    EXPECT_EQ(device->AdapterModeCount(1, plGfxFormat::X8R8G8B8), 0u);
}

// An X server without a window manager, whose one screen mode SDL lists: the settings still get that mode
// in every offered format, while full screen is refused so the display opens a window instead.
TEST(GfxGlDeviceXServer, ListsTheScreenModeButRefusesFullScreenWithoutAWindowManager)
{
    KorvoXvfb server("1024x768x24");
    if (server.Display().empty())
        GTEST_SKIP() << "no Xvfb here";
    ScopedEnv display("DISPLAY", server.Display().c_str());
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    if (!plWindowSystemInit())
        SKIP_WITHOUT_DISPLAY("no X video: " << plGetLastErrorText());
    plWindowDesc desc;
    desc.title = "modes";
    const plWindowHandle window = plWindowCreate(desc);
    ASSERT_NE(window, 0u) << plGetLastErrorText();
    EXPECT_FALSE(plWindowSystemCanFullScreen());
    std::unique_ptr<plGfxDevice> device(plGfxCreateGlDevice());
    ASSERT_TRUE(device);
    for (plGfxFormat format : {plGfxFormat::X8R8G8B8, plGfxFormat::A8R8G8B8, plGfxFormat::R5G6B5})
    {
        ASSERT_EQ(device->AdapterModeCount(0, format), 1u) << static_cast<int>(format);
        plGfxDisplayMode m;
        ASSERT_TRUE(device->EnumAdapterMode(0, format, 0, &m));
        EXPECT_EQ(m.width, 1024u);
        EXPECT_EQ(m.height, 768u);
    }
    EXPECT_FALSE(device->CheckDeviceType(0, plGfxDeviceType::Hardware, plGfxFormat::X8R8G8B8,
                                         plGfxFormat::X8R8G8B8, false));
    EXPECT_TRUE(device->CheckDeviceType(0, plGfxDeviceType::Hardware, plGfxFormat::X8R8G8B8,
                                        plGfxFormat::X8R8G8B8, true));
    device.reset();
    plWindowDestroy(window);
    plWindowSystemShutdown();
}

TEST_F(GfxGlDeviceTest, ClearCoversTheViewportOnly)
{
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->SetViewport({0, 0, 16, 8, 0.0f, 1.0f});
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    EXPECT_EQ(Pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(Pixel(15, 7), 0xFF123456u);
    EXPECT_EQ(Pixel(16, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(0, 8), 0xFF000000u);
}

TEST_F(GfxGlDeviceTest, TopOfClipSpaceIsTheFirstRow)
{
    device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0xFF000000u, 1.0f, 0);
    Rect(-1, 0, 1, 1, 0.5f, 0xFFFF0000u); // upper half
    EXPECT_EQ(Pixel(5, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(5, 13) & 0xFFFFFF, 0u);
}

TEST_F(GfxGlDeviceTest, DepthRunsFromZeroToOne)
{
    struct Case
    {
        float clearDepth, z;
        bool drawn;
    } cases[] = {{1.0f, 0.0f, true}, {1.0f, 0.999f, true}, {0.25f, 0.2f, true}, {0.25f, 0.3f, false}};
    for (const Case& c : cases)
    {
        device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0xFF000000u, c.clearDepth, 0);
        Rect(-1, -1, 1, 1, c.z, 0xFF00FF00u);
        EXPECT_EQ((Pixel(8, 8) & 0xFFFFFF) != 0, c.drawn) << c.clearDepth << " " << c.z;
    }
}

TEST_F(GfxGlDeviceTest, LossIsSimulatedAndBuffersKeepData)
{
    plGfxHandle vb = device->CreateVertexBuffer(64, 0, plGfxPool::Managed);
    ASSERT_NE(vb, 0u);
    uint8_t* p = static_cast<uint8_t*>(device->LockBuffer(vb, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    p[3] = 9;
    device->UnlockBuffer(vb);
    device->ForceDeviceLost(1);
    EXPECT_EQ(device->TestCooperativeLevel(), plGfxResult::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), plGfxResult::DeviceNotReset);
    EXPECT_EQ(device->Present(nullptr), plGfxResult::DeviceLost);
    plGfxPresentParams params;
    params.width = 32;
    params.height = 16;
    EXPECT_EQ(device->Reset(params), plGfxResult::Ok);
    EXPECT_EQ(device->TestCooperativeLevel(), plGfxResult::Ok);
    const uint8_t* q = static_cast<const uint8_t*>(device->LockBuffer(vb, 0, 0, PL_GFX_LOCK_READONLY));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[3], 9);
    device->UnlockBuffer(vb);
    EXPECT_FALSE(device->ReadBackBuffer(30, 0, 4, 1, &params.width)); // outside the back buffer
}

// A present with nothing drawn since the last is left out; each kind of call that changes the back buffer
// has its picture reach the window at the next present, after presents left out.
TEST_F(GfxGlDeviceTest, EachChangeReachesTheWindowAfterPresentsLeftOut)
{
    using BindFramebuffer = void (*)(unsigned, unsigned);
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    auto bind = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto read = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
    ASSERT_TRUE(bind && read);
    auto window = [&]
    {
        uint8_t rgba[4] = {};
        bind(0x8CA8 /* GL_READ_FRAMEBUFFER */, 0);
        read(8, 8, 1, 1, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, rgba);
        return uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    };
    struct Case
    {
        const char* name;
        uint32_t colour;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"clear", 0xFF0000u, [&] { device->Clear(PL_GFX_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0); }},
        {"clear of a rectangle", 0x00FF00u,
         [&] { device->ClearRect({0, 0, 32, 16}, PL_GFX_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0); }},
        {"draw", 0x0000FFu, [&] { Rect(-1, -1, 1, 1, 0.5f, 0xFF0000FFu); }},
    };
    device->SetRenderState(plGfxRs::ZEnable, 0);
    for (const Case& c : cases)
    {
        c.change();
        ASSERT_EQ(device->Present(nullptr), plGfxResult::Ok);
        EXPECT_EQ(window(), c.colour) << c.name;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(device->Present(nullptr), plGfxResult::Ok);
        EXPECT_EQ(window(), c.colour) << c.name << ", presents left out";
        EXPECT_EQ(Pixel(8, 8) & 0xFFFFFF, c.colour) << c.name;
    }
}

// Shaders link with their partner at the pair's first draw. A pair that does not link draws with the
// device's own program, says so once, and its handle given to a new shader carries nothing over.
TEST_F(GfxGlDeviceTest, APairThatDoesNotLinkDrawsWithTheDevicesOwnProgramAndSaysSoOnce)
{
    const char unmatched[] = "vec4 plMissing(); void main() { oColour = plMissing(); }"; // never defined
    const char blue[] = "void main() { oColour = vec4(0.0, 0.0, 1.0, 1.0); }";
    char log[256] = {};
    plGfxHandle bad = device->CreateShader(plGfxShaderStage::Pixel, unmatched, sizeof(unmatched) - 1, log,
                                           sizeof(log));
    ASSERT_NE(bad, 0u) << log;
    device->SetRenderState(plGfxRs::ZEnable, 0);
    device->SetPixelShader(bad);
    testing::internal::CaptureStderr();
    for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u})
    {
        device->Clear(PL_GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        Rect(-1, -1, 1, 1, 0.5f, colour);
        EXPECT_EQ(Pixel(8, 8), colour) << "the vertex colour through the device's own program";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("do not link"), std::string::npos) << said;
    EXPECT_EQ(said.find("do not link"), said.rfind("do not link")) << said;

    device->ReleaseShader(bad);
    plGfxHandle good = device->CreateShader(plGfxShaderStage::Pixel, blue, sizeof(blue) - 1, log, sizeof(log));
    ASSERT_EQ(good, bad) << "the handle is given out again";
    device->SetPixelShader(good);
    Rect(-1, -1, 1, 1, 0.5f, 0xFFFF0000u);
    EXPECT_EQ(Pixel(8, 8), 0xFF0000FFu);
    device->SetPixelShader(0);
}

TEST_F(GfxGlDeviceTest, FogBlendsTowardsTheFogColourWithDistance)
{
    struct Case
    {
        float start, end;
        uint32_t expected;
    } cases[] = {{0.0f, 0.5f, 0x0000FFu}, {2.0f, 4.0f, 0xFF0000u}};
    device->SetRenderState(plGfxRs::FogEnable, 1);
    device->SetRenderState(plGfxRs::FogColor, 0xFF0000FFu);
    for (const Case& c : cases)
    {
        device->SetRenderState(plGfxRs::FogStart, std::bit_cast<uint32_t>(c.start));
        device->SetRenderState(plGfxRs::FogEnd, std::bit_cast<uint32_t>(c.end));
        device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0xFF000000u, 1.0f, 0);
        Rect(-1, -1, 1, 1, 0.5f, 0xFFFF0000u); // depth w = 1
        EXPECT_EQ(Pixel(8, 8) & 0xFFFFFF, c.expected) << c.start << ".." << c.end;
    }
    device->SetRenderState(plGfxRs::FogEnable, 0);
}

// The enabled lights reach the programs in slot order, after the ambient colour; disabled ones do not.
TEST_F(GfxGlDeviceTest, ProgramsReadTheEnabledLightsAndTheAmbientColour)
{
    const char vs[] = "void main() { gl_Position = vec4(aPosition.xyz, 1.0);"
                      " vColour0 = plLightCount == 2 ? vec4(plLights[1].rgb, 1.0) + vec4(0.0, plLights[8].g, 0.0, 0.0)"
                      " : vec4(plLights[0].rgb, 1.0); }";
    const char ps[] = "void main() { oColour = vColour0; }";
    char log[256] = {};
    plGfxHandle v = device->CreateShader(plGfxShaderStage::Vertex, vs, sizeof(vs) - 1, log, sizeof(log));
    ASSERT_NE(v, 0u) << log;
    plGfxHandle p = device->CreateShader(plGfxShaderStage::Pixel, ps, sizeof(ps) - 1, log, sizeof(log));
    ASSERT_NE(p, 0u) << log;
    device->SetVertexShader(v);
    device->SetPixelShader(p);
    device->SetRenderState(plGfxRs::Ambient, 0xFF0000FFu);
    device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0xFF000000u, 1.0f, 0);
    Rect(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(8, 8) & 0xFFFFFF, 0x0000FFu); // no light: the ambient colour

    plGfxLight red, green;
    red.diffuse[0] = 1, red.diffuse[1] = 0, red.diffuse[2] = 0;
    green.diffuse[0] = 0, green.diffuse[1] = 1, green.diffuse[2] = 0;
    EXPECT_TRUE(device->SetLight(7, green));
    EXPECT_TRUE(device->SetLight(3, red));
    EXPECT_TRUE(device->SetLight(5, red));
    EXPECT_FALSE(device->SetLight(PL_GFX_LIGHT_SLOTS, red));
    EXPECT_TRUE(device->LightEnable(3, true));
    EXPECT_TRUE(device->LightEnable(7, true));
    EXPECT_TRUE(device->GetLightEnable(7));
    EXPECT_FALSE(device->GetLightEnable(5));
    device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0xFF000000u, 1.0f, 0);
    Rect(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(8, 8) & 0xFFFFFF, 0xFFFF00u); // slot 3's red, then slot 7's green
    device->SetVertexShader(0);
    device->SetPixelShader(0);
    device->ReleaseShader(v);
    device->ReleaseShader(p);
}

// A timer around a draw answers a time (llvmpipe may answer 0); a second one cannot start while the
// first runs. An occlusion query released while it runs lets the next one start.
TEST_F(GfxGlDeviceTest, ElapsedTimeAndOcclusionQueriesAroundDraws)
{
    plGfxGpuTimer timer(device.get()), other(device.get());
    ASSERT_TRUE(timer.Available());
    device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0xFF000000u, 1.0f, 0);
    ASSERT_TRUE(timer.Begin());
    EXPECT_FALSE(other.Begin());
    Rect(-1, -1, 1, 1, 0.5f, 0xFF00FF00u);
    ASSERT_TRUE(timer.End());
    uint64_t ns = ~0ull;
    ASSERT_EQ(timer.Result(&ns, true), 1);
    EXPECT_LT(ns, 60ull * 1000000000ull);
    EXPECT_TRUE(other.Begin());
    EXPECT_TRUE(other.End());

    plGfxHandle dropped = device->CreateQuery(plGfxQueryKind::Occlusion);
    ASSERT_TRUE(device->IssueQuery(dropped, true));
    device->ReleaseQuery(dropped);
    plGfxHandle q = device->CreateQuery(plGfxQueryKind::Occlusion);
    ASSERT_TRUE(device->IssueQuery(q, true));
    Rect(-1, -1, 1, 1, 0.25f, 0xFF0000FFu);
    ASSERT_TRUE(device->IssueQuery(q, false));
    uint64_t samples = 0;
    int r;
    while ((r = device->GetQueryData(q, &samples, sizeof samples, true)) == 0)
    {
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(samples, 32u * 16u);
    device->ReleaseQuery(q);
}

// A colour surface drawn with its own depth (and stencil) surface tests against that surface, not the
// back buffer's.
TEST_F(GfxGlDeviceTest, DepthAndStencilWorkOnARenderTargetsOwnDepthSurface)
{
    struct Case
    {
        plGfxFormat depthFormat;
        bool stencilTest;
        float clearDepth, z;
        bool drawn;
    } cases[] = {{plGfxFormat::D24S8, false, 0.25f, 0.3f, false}, {plGfxFormat::D24S8, false, 0.25f, 0.2f, true},
                 {plGfxFormat::D24X8, false, 0.25f, 0.3f, false}, {plGfxFormat::D16, false, 0.25f, 0.3f, false},
                 {plGfxFormat::D24S8, true, 1.0f, 0.5f, false}};
    for (const Case& c : cases)
    {
        plGfxHandle colour = device->CreateRenderTargetSurface(8, 8, plGfxFormat::A8R8G8B8, 0);
        plGfxHandle depth = device->CreateDepthStencilSurface(8, 8, c.depthFormat, 0);
        ASSERT_NE(colour, 0u);
        ASSERT_NE(depth, 0u) << int(c.depthFormat);
        ASSERT_EQ(device->SetRenderTarget(0, colour), plGfxResult::Ok);
        ASSERT_EQ(device->SetDepthStencilSurface(depth), plGfxResult::Ok);
        device->SetViewport({0, 0, 8, 8, 0.0f, 1.0f});
        device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH | PL_GFX_CLEAR_STENCIL, 0xFF000000u, c.clearDepth, 0);
        device->SetRenderState(plGfxRs::ZEnable, 1);
        device->SetRenderState(plGfxRs::StencilEnable, c.stencilTest ? 1 : 0);
        device->SetRenderState(plGfxRs::StencilFunc, 3); // equal
        device->SetRenderState(plGfxRs::StencilRef, 1); // the clear left 0: nothing passes
        Rect(-1, -1, 1, 1, c.z, 0xFF00FF00u);
        device->SetRenderState(plGfxRs::StencilEnable, 0);
        uint32_t pixels[64] = {};
        ASSERT_TRUE(device->ReadSurface(colour, pixels, sizeof(pixels)));
        EXPECT_EQ((pixels[27] & 0xFFFFFF) != 0, c.drawn) << int(c.depthFormat) << " " << c.z << " " << c.stencilTest;
        device->SetRenderTarget(0, 0);
        device->SetDepthStencilSurface(0);
        device->ReleaseSurface(depth);
        device->ReleaseSurface(colour);
    }
}

// A device opened without the window system (tools, benchmarks) must leave SIGTERM and SIGINT as they were:
// a process that never pumps events would otherwise ignore them.
class GfxGlDeviceSignalsTest : public GfxGlDeviceTest
{
  protected:
    void SetUp() override
    {
        sigaction(SIGTERM, nullptr, &termBefore);
        sigaction(SIGINT, nullptr, &intBefore);
        GfxGlDeviceTest::SetUp();
    }
    struct sigaction termBefore = {}, intBefore = {};
};

TEST_F(GfxGlDeviceSignalsTest, OpeningTheDeviceLeavesTheQuitSignalsAlone)
{
    struct sigaction termAfter = {}, intAfter = {};
    sigaction(SIGTERM, nullptr, &termAfter);
    sigaction(SIGINT, nullptr, &intAfter);
    EXPECT_EQ(termAfter.sa_handler, termBefore.sa_handler);
    EXPECT_EQ(intAfter.sa_handler, intBefore.sa_handler);
}

// A window made with depth and stencil is the back buffer itself: a present swaps it, with no copy.
class GfxGlDeviceOwnWindowTest : public GfxGlDeviceTest
{
  protected:
    void SetUp() override
    {
        // The attributes hold for windows made while video is up.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            SKIP_WITHOUT_DISPLAY("no video");
        video = true;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        GfxGlDeviceTest::SetUp();
        SDL_GL_ResetAttributes();
        using BindFramebuffer = void (*)(unsigned, unsigned);
        using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
        bind = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
        read = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
        ASSERT_TRUE(bind && read);
    }

    // The window's back buffer at (x, y) from the top, as 0xRRGGBB.
    uint32_t Window(int x, int y)
    {
        uint8_t rgba[4] = {};
        bind(0x8CA8 /* GL_READ_FRAMEBUFFER */, 0);
        read(x, 15 - y, 1, 1, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, rgba);
        return uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    }

    void TearDown() override
    {
        device.reset();
        if (video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool video = false;
    void (*bind)(unsigned, unsigned) = nullptr;
    void (*read)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
};

TEST_F(GfxGlDeviceOwnWindowTest, DrawsLandInTheWindowWithDepthTestedThere)
{
    device->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0xFF000000u, 1.0f, 0);
    Rect(-1, -1, 1, 1, 0.5f, 0xFF0000FFu);
    Rect(-1, 0, 1, 1, 0.75f, 0xFFFF0000u); // behind, upper half: hidden
    Rect(-1, -1, 1, 0, 0.25f, 0xFF00FF00u); // in front, lower half
    EXPECT_EQ(Window(8, 2), 0x0000FFu);
    EXPECT_EQ(Window(8, 13), 0x00FF00u);
    EXPECT_EQ(Pixel(8, 2) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(Pixel(8, 13) & 0xFFFFFF, 0x00FF00u);
    ASSERT_EQ(device->Present(nullptr), plGfxResult::Ok);
}

// A render target drawn with the back buffer's depth cannot share the window's: from the next present on
// the back buffer is offscreen again, and each present copies it to the window.
TEST_F(GfxGlDeviceOwnWindowTest, ARenderTargetSharingTheBackDepthMovesTheBackBufferOffscreen)
{
    device->SetRenderState(plGfxRs::ZEnable, 0);
    plGfxHandle colour = device->CreateRenderTargetSurface(8, 8, plGfxFormat::A8R8G8B8, 0);
    ASSERT_NE(colour, 0u);
    ASSERT_EQ(device->SetRenderTarget(0, colour), plGfxResult::Ok);
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0); // binds it beside the back depth
    device->SetRenderTarget(0, 0);
    device->SetViewport({0, 0, 32, 16, 0.0f, 1.0f});
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    EXPECT_EQ(Window(8, 8), 0xFF0000u); // this frame still drew into the window
    ASSERT_EQ(device->Present(nullptr), plGfxResult::Ok);
    EXPECT_EQ(Window(8, 8), 0xFF0000u);
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    EXPECT_EQ(Window(8, 8), 0xFF0000u) << "offscreen until presented";
    EXPECT_EQ(Pixel(8, 8) & 0xFFFFFF, 0x00FF00u);
    ASSERT_EQ(device->Present(nullptr), plGfxResult::Ok);
    EXPECT_EQ(Window(8, 8), 0x00FF00u);
    device->ReleaseSurface(colour);
}

// A window of a size other than the back buffer's gets the back buffer scaled by a copy.
TEST_F(GfxGlDeviceOwnWindowTest, AWindowOfAnotherSizeGetsTheBackBufferCopied)
{
    plGfxPresentParams p;
    p.width = 16;
    p.height = 8;
    ASSERT_EQ(device->Reset(p), plGfxResult::Ok);
    device->SetRenderState(plGfxRs::ZEnable, 0);
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr), plGfxResult::Ok);
    EXPECT_EQ(Window(24, 12), 0xFF0000u) << "scaled over the whole window";
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    EXPECT_EQ(Window(24, 12), 0xFF0000u) << "the window is not the back buffer";
    ASSERT_EQ(device->Present(nullptr), plGfxResult::Ok);
    EXPECT_EQ(Window(24, 12), 0x0000FFu);
}
