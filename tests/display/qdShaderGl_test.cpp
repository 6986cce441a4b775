// Shaders on the OpenGL device: every built-in compiles and links, worked examples of the built-in programs
// read back from the screen, and program sources that do not compile.
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int kShaderSize = 16;

struct LitVertex // stock format 0: position, normal, colour, texture coordinates
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

class GlShaderTest : public ::testing::Test
{
  protected:
    // Off-screen unless the run names a driver; put back when the test ends.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        if (!OpenGlTestDisplay(kShaderSize, kShaderSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
        qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    }

    void TearDown() override
    {
        while (qdVertexShaderOverrides())
            qdOverrideVertexShader(nullptr, 0, 0);
        while (qdPixelShaderOverrides())
            qdOverridePixelShader(nullptr, 0, 0);
        qdSetShaderLights(nullptr, 0);
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
    }

    // A white quad over the whole screen facing the viewer (normal 0, 0, 1), drawn with built-in `index`.
    void DrawWith(uint32_t index, uint32_t colour = 0xFFFFFFFF, ShaderRecord* pixel = nullptr)
    {
        qdOverrideVertexShader(qdGetBuiltinVertexShader(index), 1, 0);
        qdOverridePixelShader(pixel ? pixel : qdGetBuiltinPixelShader(index), 1, 0);
        const float h = kShaderSize / 2.0f;
        LitVertex quad[4] = {{-h, h, 0.5f, 0, 0, 1, colour, 0, 0},
                             {h, h, 0.5f, 0, 0, 1, colour, 1, 0},
                             {-h, -h, 0.5f, 0, 0, 1, colour, 0, 1},
                             {h, -h, 0.5f, 0, 0, 1, colour, 1, 1}};
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, quad, 4, 0);
        qdOverrideVertexShader(nullptr, 0, 0);
        qdOverridePixelShader(nullptr, 0, 0);
    }

    // A white quad over the top half of the target (clip-space y 0 to 1) at depth z, drawn with the
    // clip-space built-in vertex shader and `pixel`.
    void DrawTopHalf(ShaderRecord* pixel, float z)
    {
        struct ClipVertex
        {
            float x, y, z;
            uint32_t colour;
        };
        qdOverrideVertexShader(qdGetBuiltinVertexShader(7), 1, 0);
        qdOverridePixelShader(pixel, 1, 0);
        ClipVertex top[4] = {
            {-1, 1, z, 0xFFFFFFFF}, {1, 1, z, 0xFFFFFFFF}, {-1, 0, z, 0xFFFFFFFF}, {1, 0, z, 0xFFFFFFFF}};
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, top, 4, 40);
        qdOverrideVertexShader(nullptr, 0, 0);
        qdOverridePixelShader(nullptr, 0, 0);
    }

    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }
};

TEST_F(GlShaderTest, EveryBuiltinCompilesAndLinks)
{
    for (uint32_t i = 0; i < QD_BUILTIN_SHADERS; ++i)
    {
        EXPECT_NE(qdGetBuiltinVertexShader(i), nullptr) << i;
        EXPECT_NE(qdGetBuiltinPixelShader(i), nullptr) << i;
    }
}

TEST_F(GlShaderTest, LitBuiltinWorkedExamples)
{
    // No lights: the vertex colour times the ambient light.
    qdSetAmbientColour(64, 32, 127);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    DrawWith(23);
    uint32_t p = Pixel(8, 8);
    EXPECT_NEAR((p >> 16) & 0xFF, 129, 1);
    EXPECT_NEAR((p >> 8) & 0xFF, 64, 1);
    EXPECT_NEAR(p & 0xFF, 255, 1);

    // One directional light of colour 0.5 along the normal and ambient 0.1: 0.6 of the vertex colour.
    const qdShaderLight sun = {1, {0, 0, 1, 0}, {}, {64, 64, 64}, 0, 0, 0};
    qdSetShaderLights(&sun, 1);
    qdSetAmbientColour(13, 13, 13);
    qdSetRenderState(QD_RS_LIGHTING, 1, 0);
    DrawWith(23);
    p = Pixel(8, 8);
    const int expected = static_cast<int>((64 + 13) * 0.007874016f * 255.0f + 0.5f); // 0.606
    EXPECT_NEAR((p >> 16) & 0xFF, expected, 1);
    EXPECT_NEAR(p & 0xFF, expected, 1);
}

TEST_F(GlShaderTest, PixelConstantsAndPackagedSources)
{
    ShaderRecord* ps = qdGetBuiltinPixelShader(10);
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, ps, "col", 0);
    const float green[4] = {0, 1, 0, 1};
    qdSetShaderConstantVector(ps, h, green);
    DrawWith(10);
    EXPECT_EQ(Pixel(3, 3), 0x00FF00u);

    // A program of our own, its constant table giving pc[2].
    ShaderConstant tint = {};
    std::strcpy(tint.name, "tint");
    tint.flags = QD_SCF_PIXEL;
    tint.firstRegister = 2;
    tint.elementCount = tint.registersPerElement = 1;
    const char* source = "void main() { oColour = pc[2] * vColour0; }";
    ShaderRecord* own =
        qdCreatePixelShaderRecord(source, static_cast<uint32_t>(std::strlen(source)), "tint", &tint, 1);
    ASSERT_NE(own, nullptr);
    qdShaderGetConstantHandle(&h, own, 0);
    const float blue[4] = {0, 0, 1, 1};
    qdSetShaderConstantVector(own, h, blue);
    DrawWith(39, 0xFFFFFFFF, own); // any vertex program links with any pixel program
    EXPECT_EQ(Pixel(3, 3), 0x0000FFu);
    EXPECT_EQ(qdReleasePixelShader(own), 1);

    testing::internal::CaptureStderr();
    const char* broken = "void main() { oColour = undefinedThing; }";
    EXPECT_EQ(
        qdCreatePixelShaderRecord(broken, static_cast<uint32_t>(std::strlen(broken)), "broken", nullptr, 0),
        nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed"), std::string::npos);
}

TEST_F(GlShaderTest, ShadersSurviveALoss)
{
    ShaderRecord* vs = qdGetBuiltinVertexShader(23);
    qdEndScene();
    qdForceDeviceLost(1);
    qdPresentFrame(0, 0, 0, 127, 0);
    ASSERT_EQ(qdBeginFrame(), 1);
    EXPECT_EQ(qdGetBuiltinVertexShader(23), vs);
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    qdSetAmbientColour(127, 127, 127);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    DrawWith(23, 0xFFFF0000);
    EXPECT_EQ(Pixel(8, 8), 0xFF0000u);
}
} // namespace

namespace
{
// Built-ins drawn into render targets and read back: a float target keeps values above 1, and a
// texture target's row 0 is the top row.
TEST_F(GlShaderTest, BuiltinsIntoTargets)
{
    RenderTarget* f = qdCreateRenderTarget(8, 8, 128, 0, 0, 1, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(qdSetRenderTarget(f, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_COLOUR), 1);
    ShaderRecord* ps = qdGetBuiltinPixelShader(10);
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, ps, "col", 0);
    const float value[4] = {0.25f, 0.5f, 2.0f, 1.0f};
    qdSetShaderConstantVector(ps, h, value);
    qdSetProjectionMode(QD_PROJ_SCREEN_PIXELS, 1);
    DrawTopHalf(ps, 0.5f);
    uint16_t w = 0, hgt = 0;
    uint32_t pitch = 0;
    uint8_t bits = 0, format = 0;
    auto* pixels =
        static_cast<const float*>(qdLockRenderTarget(f, &w, &hgt, &pitch, &bits, &format, 0, 0, 0));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(pitch, 8u * 16);
    EXPECT_EQ(bits, 128);
    EXPECT_EQ(format, 85);
    EXPECT_EQ(std::vector<float>(pixels, pixels + 4),
              (std::vector<float>{0.25f, 0.5f, 2.0f, 1.0f})); // top row
    const float* bottom = pixels + 7 * 8 * 4;
    EXPECT_EQ(std::vector<float>(bottom, bottom + 4), (std::vector<float>{0, 0, 0, 0}));
    qdUnlockRenderTarget(f, 0, 0, 0);

    // A lock with write-back: the change reaches the target.
    auto* edit =
        static_cast<float*>(qdLockRenderTarget(f, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0));
    ASSERT_NE(edit, nullptr);
    edit[7 * 8 * 4 + 1] = 0.75f; // the bottom row's first pixel: green
    qdUnlockRenderTarget(f, 1, 0, 0);
    pixels = static_cast<const float*>(
        qdLockRenderTarget(f, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[7 * 8 * 4 + 1], 0.75f);
    EXPECT_EQ(pixels[0], 0.25f);
    qdUnlockRenderTarget(f, 0, 0, 0);

    // The target's texture drawn on the back buffer: its top half shows at the top.
    ASSERT_EQ(qdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_COLOUR), 1);
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    ASSERT_EQ(qdSetRenderTargetTexture(f, 0, 0), 1);
    qdSetSamplerState(0, 0, 1, 0);
    const float half = kShaderSize / 2.0f;
    LitVertex quad[4] = {{-half, half, 0.5f, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                         {half, half, 0.5f, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                         {-half, -half, 0.5f, 0, 0, 1, 0xFFFFFFFF, 0, 1},
                         {half, -half, 0.5f, 0, 0, 1, 0xFFFFFFFF, 1, 1}};
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, quad, 4, 0);
    EXPECT_EQ(Pixel(4, 2), 0x4080FFu);
    EXPECT_EQ(Pixel(4, 13), 0x000000u);
    qdDestroyRenderTarget(f);
}
} // namespace

#include "display/qdVertexFormat.h"

namespace
{
// GPU particle (built-in 16) worked examples, drawn into a float target: an on-screen size of 0.4 pixels
// scales the alpha by 0.16, and a particle past its life is not drawn at all.
TEST_F(GlShaderTest, GpuParticleWorkedExamples)
{
    struct ParticleVertex
    {
        float x, y, z;
        float u, v;
        float t1[4], t2[4], t3[4], t4[4];
    };
    VertexFormatDesc d = {};
    d.vertexSize = sizeof(ParticleVertex);
    d.streamStride[0] = sizeof(ParticleVertex);
    d.elements[d.elementCount++] = {0, 0, 3, 0, QD_KIND_FLOAT, QD_USAGE_POSITION, 0};
    d.elements[d.elementCount++] = {0, 12, 2, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0, 10};
    for (uint8_t i = 0; i < 4; ++i)
        d.elements[d.elementCount++] = {
            0, static_cast<uint8_t>(20 + 16 * i), 4, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 1 + i, 11 + i};
    VertexFormat* format = qdCreateVertexFormat(&d, QD_CUSTOM_FORMAT_ID, 0, nullptr);
    ASSERT_NE(format, nullptr);
    RenderTarget* target = qdCreateRenderTarget(4, 4, 128, 0, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);

    ShaderRecord* vs = qdGetBuiltinVertexShader(16);
    ShaderRecord* ps = qdGetBuiltinPixelShader(16);
    auto set = [&](ShaderRecord* s, const char* name, std::vector<float> values)
    {
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, s, name, 0);
        ASSERT_NE(h.blockKind, 0u) << name;
        qdSetShaderConstantArray(s, h, values.data(), static_cast<uint32_t>(values.size() / 4));
    };
    set(vs, "cProject", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}); // element [0][0] 1, depth 0
    set(vs, "cObjectToView", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    set(vs, "cStartColour", {1, 1, 1, 1});
    set(vs, "cEndColour", {1, 1, 1, 1});
    set(vs, "cHalfScreenWidth", {1, 0, 0, 0});
    set(vs, "cRenderScale", {1, 0, 0, 0});
    set(vs, "cMaxSizeOnScreen", {1000, 0, 0, 0});
    set(ps, "cGroundFadeParams", {-1000, -2000, 1000, 0.001f});

    auto draw = [&](float remainingLife)
    {
        ASSERT_EQ(qdSetRenderTarget(target, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_COLOUR | QD_RTCLEAR_FORCE), 1);
        ParticleVertex quad[4];
        const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        for (int i = 0; i < 4; ++i)
            quad[i] = {corners[i][0], corners[i][1], 0, 0, 0, {0, 0, 10, 4}, {0, 0, 0, remainingLife}, {},
                       {10, 0, 0, 0}};
        qdOverrideVertexShader(vs, 1, 0);
        qdOverridePixelShader(ps, 1, 0);
        qdSetVertexFormat(format, 0);
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, quad, 4, QD_CUSTOM_FORMAT_ID);
        qdOverrideVertexShader(nullptr, 0, 0);
        qdOverridePixelShader(nullptr, 0, 0);
    };
    draw(5.0f); // size 4 at depth 10: 0.4 pixels on screen
    auto* pixels = static_cast<const float*>(
        qdLockRenderTarget(target, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
    ASSERT_NE(pixels, nullptr);
    EXPECT_NEAR(pixels[4 * 5 + 3], 0.16f, 1e-4f);
    EXPECT_NEAR(pixels[4 * 5 + 0], 1.0f, 1e-4f);
    qdUnlockRenderTarget(target, 0, 0, 0);
    draw(-1.0f); // past its life: hidden
    pixels = static_cast<const float*>(
        qdLockRenderTarget(target, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[4 * 5 + 3], 0.0f);
    qdUnlockRenderTarget(target, 0, 0, 0);
    qdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
    qdDestroyRenderTarget(target);
    qdDestroyVertexFormat(format);
}
} // namespace

namespace
{
// Camera-facing particle (built-in 30) halfway through its life with four frames from frame 1: its quad
// spans 0.707 about the centre and shows frame 3 of "cUVs".
TEST_F(GlShaderTest, CameraFacingParticleShowsItsFrame)
{
    struct Corner
    {
        float x, y, z;
        float t1[4], t2[4], t3[4], t4[4];
    };
    VertexFormatDesc d = {};
    d.vertexSize = sizeof(Corner);
    d.streamStride[0] = sizeof(Corner);
    d.elements[d.elementCount++] = {0, 0, 3, 0, QD_KIND_FLOAT, QD_USAGE_POSITION, 0};
    for (uint8_t i = 0; i < 4; ++i)
        d.elements[d.elementCount++] = {
            0, static_cast<uint8_t>(12 + 16 * i), 4, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 1 + i, 11 + i};
    VertexFormat* format = qdCreateVertexFormat(&d, QD_CUSTOM_FORMAT_ID, 0, nullptr);
    ASSERT_NE(format, nullptr);
    // Four texels: red, green, blue, white; frame n of "cUVs" is texel n.
    TextureHandle* strip = qdCreateTexture(nullptr, 4, 1, 1, 1, 0, 1, nullptr);
    ASSERT_NE(strip, nullptr);
    auto* texels = static_cast<uint32_t*>(qdTextureLock(strip, 0, nullptr, nullptr, nullptr, nullptr, 0));
    ASSERT_NE(texels, nullptr);
    texels[0] = 0xFFFF0000, texels[1] = 0xFF00FF00, texels[2] = 0xFF0000FF, texels[3] = 0xFFFFFFFF;
    qdTextureUnlock(strip, 0, 1, 0);
    RenderTarget* target = qdCreateRenderTarget(8, 8, 128, 0, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(qdSetRenderTarget(target, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_COLOUR), 1);

    ShaderRecord* vs = qdGetBuiltinVertexShader(30);
    auto set = [&](const char* name, std::vector<float> values)
    {
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, vs, name, 0);
        ASSERT_NE(h.blockKind, 0u) << name;
        qdSetShaderConstantArray(vs, h, values.data(), static_cast<uint32_t>(values.size() / 4));
    };
    set("cObjectViewProject", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    set("cStartColour", {1, 1, 1, 1});
    set("cEndColour", {1, 1, 1, 1});
    set("cRight", {1, 0, 0, 0});
    set("cUp", {0, 1, 0, 0});
    set("cTextureFrames", {4, 0, 0, 0});
    std::vector<float> uvs;
    for (int n = 0; n < 16; ++n)
        uvs.insert(uvs.end(), {(n % 4 + 0.5f) / 4, 0.5f, (n % 4 + 0.5f) / 4, 0.5f}); // texel n's centre
    set("cUVs", uvs);
    Corner quad[4];
    for (int k = 0; k < 4; ++k) // corners 3, 2, 1, 0: clockwise on screen, so not culled
        quad[k] = {0, 0, 0, {1, 0, 0, 0}, {5, 10, 0, 0}, {0, 0, 1, 0}, {float(3 - k), 0, 0, 0}};
    ASSERT_EQ(qdSetTexture(0, strip), 1);
    qdSetSamplerState(0, QD_SAMPLER_FILTER, 1, 0);
    qdSetSamplerState(0, QD_SAMPLER_ADDRESS, 7, 0);
    qdOverrideVertexShader(vs, 1, 0);
    qdOverridePixelShader(qdGetBuiltinPixelShader(30), 1, 0);
    qdSetVertexFormat(format, 0);
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_FAN, quad, 4, QD_CUSTOM_FORMAT_ID);
    qdOverrideVertexShader(nullptr, 0, 0);
    qdOverridePixelShader(nullptr, 0, 0);
    auto* pixels = static_cast<const float*>(
        qdLockRenderTarget(target, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
    ASSERT_NE(pixels, nullptr);
    auto at = [&](int x, int y)
    { return std::vector<float>(pixels + (y * 8 + x) * 4, pixels + (y * 8 + x) * 4 + 4); };
    // Pixel centres lie on whole coordinates: columns and rows 2 to 6 fall inside the 0.707 half side.
    EXPECT_EQ(at(2, 2), (std::vector<float>{1, 1, 1, 1})); // frame 3: the white texel
    EXPECT_EQ(at(6, 6), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(at(1, 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(at(4, 7), (std::vector<float>{0, 0, 0, 0}));
    qdUnlockRenderTarget(target, 0, 0, 0);
    qdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
    qdDestroyRenderTarget(target);
    qdReleaseTexture(strip);
    qdDestroyVertexFormat(format);
}
} // namespace

namespace
{
// A lockable 16-bit depth buffer reads back: cleared to 0.5 everywhere but where a quad at depth 0.25 drew.
TEST_F(GlShaderTest, DepthBufferReadsBack)
{
    RenderTarget* t = qdCreateRenderTarget(8, 8, 32, 16, QD_RT_OWN_DEPTH | QD_RT_LOCKABLE_DEPTH, 1, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(qdSetRenderTarget(t, 0, 0, 0, 0, 0.5f, 0, QD_RTCLEAR_COLOUR | QD_RTCLEAR_DEPTH), 1);
    qdSetProjectionMode(QD_PROJ_SCREEN_PIXELS, 1);
    qdSetRenderState(QD_RS_DEPTH_TEST, 2, 0);
    DrawTopHalf(qdGetBuiltinPixelShader(7), 0.25f);
    uint16_t w = 0, h = 0;
    uint32_t pitch = 0;
    auto* depth = static_cast<const uint16_t*>(
        qdLockRenderTarget(t, &w, &h, &pitch, nullptr, nullptr, 0x10000, 0, 0));
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(pitch, 16u);
    EXPECT_NEAR(depth[0], 0.25 * 65535, 2); // top row: the quad
    EXPECT_NEAR(depth[7 * 8], 0.5 * 65535, 2);
    qdUnlockRenderTarget(t, 0x10000, 0, 0);
    EXPECT_EQ(t->flags & QD_RT_DEPTH_LOCKED, 0u);
    // A target whose depth buffer has no descriptive texture has nothing to lock.
    RenderTarget* bare =
        qdCreateRenderTarget(8, 8, 32, 16, QD_RT_OWN_DEPTH | QD_RT_NO_DEPTH_TEXTURE, 1, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(qdLockRenderTarget(bare, nullptr, nullptr, nullptr, nullptr, nullptr, 0x10000, 0, 0), nullptr);
    qdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
    qdDestroyRenderTarget(bare);
    qdDestroyRenderTarget(t);
}
} // namespace

namespace
{
// Linear depth decode (pixel program 27): texel bytes (0, 0, 0) give z = numerator / -denominator, and red
// 64 (d = 0.25) gives numerator / (0.25 - denominator); the colour is z / far.
TEST_F(GlShaderTest, DepthDecodeWorkedExamples)
{
    ShaderRecord* ps = qdGetBuiltinPixelShader(27);
    auto set = [&](const char* name, float x)
    {
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, ps, name, 0);
        ASSERT_NE(h.blockKind, 0u) << name;
        const float v[4] = {x, 0, 0, 0};
        qdSetShaderConstantVector(ps, h, v);
    };
    set("cZNumerator", -5.0f);
    set("cZDenominator", 0.5f);
    set("cFar", 20.0f);
    TextureHandle* t = qdCreateTexture(nullptr, 1, 1, 1, 1, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    for (uint32_t texel : {0xFF000000u, 0xFF400000u})
    {
        auto* p = static_cast<uint32_t*>(qdTextureLock(t, 0, nullptr, nullptr, nullptr, nullptr, 0));
        ASSERT_NE(p, nullptr);
        *p = texel;
        qdTextureUnlock(t, 0, 1, 0);
        qdSetTexture(0, t);
        DrawWith(27);
        const uint32_t grey = Pixel(8, 8) & 0xFF;
        EXPECT_NEAR(grey, texel == 0xFF000000u ? 128 : 255, 1) << std::hex << texel; // z 10, then 20
    }
    qdSetTexture(0, nullptr);
    qdReleaseTexture(t);
}

// Shadow-volume extrusion, directional (built-in 17): a face turned away from the light moves by
// "cExtrude".y along it, a face towards it by "cExtrude".x.
TEST_F(GlShaderTest, DirectionalExtrusionMovesByTheFacing)
{
    ShaderRecord* vs = qdGetBuiltinVertexShader(17);
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, vs, "cProj", 0);
    ASSERT_NE(h.blockKind, 0u);
    Matrix44 proj = {};
    proj.m[0][0] = proj.m[1][1] = 2.0f / kShaderSize;
    proj.m[2][2] = proj.m[3][3] = 1.0f;
    qdSetShaderConstantMatrix(vs, h, proj);
    auto set = [&](const char* name, std::vector<float> v)
    {
        qdShaderFindConstant(&h, vs, name, 0);
        ASSERT_NE(h.blockKind, 0u) << name;
        qdSetShaderConstantVector(vs, h, v.data());
    };
    set("cExtrude", {0, 4, 0, 0});
    set("cLightData", {1, 0, 0, 0}); // across the normal: N . L = 0, not towards
    DrawWith(17);
    EXPECT_EQ(Pixel(1, 8), 0x000000u);
    EXPECT_EQ(Pixel(6, 8), 0xFFFFFFu);
    qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    set("cLightData", {1, 0, 1, 0}); // towards the light: "cExtrude".x = 0 keeps it in place
    DrawWith(17);
    EXPECT_EQ(Pixel(1, 8), 0xFFFFFFu);
}
} // namespace
