// Pixels through the display layer on the OpenGL device (headless: SDL's offscreen driver and a software GL).
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// 16 bytes per vertex, so 48 bytes is three vertices and one triangle in the buffer tests.
struct ColourVertex // stock format 13: position and packed colour
{
    float x, y, z;
    uint32_t colour;
};

constexpr int kDrawSize = 64;
// Opaque red in ARGB; `Pixel` drops the alpha byte, so drawn red reads back as 0xFF0000.
constexpr uint32_t kDrawRed = 0xFFFF0000u;

// Screen-2D coordinates (centre origin, y up) of the centre of pixel (px, py): pixel centres lie on
// whole screen coordinates, as the device shifts them.
ColourVertex At(float px, float py, uint32_t colour = kDrawRed)
{
    // At(10, 10) gives (-22, 22); At(-1, -1) gives (-33, 33), half a pixel past the top-left
    // corner, and At(64, 64) gives (32, -32), so shapes built from these cover edge pixels fully.
    return {px - kDrawSize / 2, kDrawSize / 2 - py, 0.5f, colour};
}

class GlDisplayTest : public ::testing::Test
{
  protected:
    // Off-screen unless the run names a driver; put back when the test ends.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        if (!OpenGlTestDisplay(kDrawSize, kDrawSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        // Every test starts inside a frame, in screen-2D projection with depth testing on and the
        // target cleared to black, so unlit pixels read 0.
        ASSERT_EQ(qdBeginFrame(), 1);
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
        qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    }

    void TearDown() override
    {
        // SetUp may skip before any display opens, so the scene is ended only if it did.
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
    }

    // Reads one back-buffer pixel and masks off alpha, so checks compare 0xRRGGBB.
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }
};

struct KindCase
{
    const char* name;
    uint32_t kind;
    std::vector<ColourVertex> vertices;
    std::vector<std::pair<int, int>> lit, dark;
};

std::vector<KindCase> KindCases()
{
    // Triangles cover the top-left half; the strip and the fan cover the whole target; the two
    // quads cover 0..20 and 40..64 and leave (30, 30) between them dark; points and lines must not
    // spread into their neighbouring pixels.
    return {
        {"points", QD_PRIM_POINTS, {At(10, 10), At(50, 40)}, {{10, 10}, {50, 40}}, {{11, 10}, {30, 30}}},
        {"lines", QD_PRIM_LINES, {At(0, 20), At(64, 20)}, {{5, 20}, {60, 20}}, {{5, 21}, {5, 40}}},
        {"line strip",
         QD_PRIM_LINE_STRIP,
         {At(0, 20), At(40, 20), At(40, 64)},
         {{10, 20}, {40, 50}},
         {{50, 50}}},
        {"triangles",
         QD_PRIM_TRIANGLES,
         {At(-1, -1), At(64, -1), At(-1, 64)},
         {{5, 5}, {20, 20}},
         {{60, 60}}},
        {"triangle strip",
         QD_PRIM_TRIANGLE_STRIP,
         {At(-1, -1), At(64, -1), At(-1, 64), At(64, 64)},
         {{2, 2}, {61, 61}, {32, 32}},
         {}},
        {"triangle fan",
         QD_PRIM_TRIANGLE_FAN,
         {At(-1, -1), At(64, -1), At(64, 64), At(-1, 64)},
         {{2, 2}, {61, 61}, {2, 61}},
         {}},
        {"quads as strips",
         QD_PRIM_QUAD_STRIPS,
         {At(-1, -1), At(20, -1), At(-1, 20), At(20, 20), At(40, 40), At(64, 40), At(40, 64), At(64, 64)},
         {{5, 5}, {50, 50}},
         {{30, 30}, {5, 50}}},
        {"quads as fans",
         QD_PRIM_QUAD_FANS,
         {At(-1, -1), At(20, -1), At(20, 20), At(-1, 20), At(40, 40), At(64, 40), At(64, 64), At(40, 64)},
         {{5, 5}, {50, 50}},
         {{30, 30}, {50, 5}}},
    };
}
} // namespace

class GlPrimitiveKindTest : public GlDisplayTest, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(GlPrimitiveKindTest, DrawsFromUserMemory)
{
    const KindCase& c = GetParam();
    qdDrawVerticesOfFormat(c.kind, c.vertices.data(), static_cast<uint32_t>(c.vertices.size()), 13);
    for (auto [x, y] : c.lit)
        EXPECT_EQ(Pixel(x, y), 0xFF0000u) << c.name << " at " << x << "," << y;
    for (auto [x, y] : c.dark)
        EXPECT_EQ(Pixel(x, y), 0u) << c.name << " at " << x << "," << y;
}

// gtest test names may only use letters, digits and underscores, so the spaces in case names
// become underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, GlPrimitiveKindTest, ::testing::ValuesIn(KindCases()),
                         [](const ::testing::TestParamInfo<KindCase>& info)
                         {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

TEST_F(GlDisplayTest, IndexedTriangleFromBuffersSurvivesDeviceLoss)
{
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer("tri", &vb, 3, 13, 0, nullptr, 0, 0), 1);
    ASSERT_EQ(qdCreateIndexBuffer("tri", &ib, 3, 0, nullptr), 1);
    ColourVertex v[3] = {At(-1, -1, 0xFF00FF00u), At(64, -1, 0xFF00FF00u), At(-1, 64, 0xFF00FF00u)};
    uint16_t idx[3] = {0, 1, 2};
    // `sizeof(v)` is 48 bytes, so the write reports 96; the six index bytes report 12.
    EXPECT_EQ(qdVertexBufferWrite(vb, v, sizeof(v)), 2 * sizeof(v));
    EXPECT_EQ(qdIndexBufferWrite(ib, idx, sizeof(idx)), 2 * sizeof(idx));
    qdDrawIndexed(QD_PRIM_TRIANGLES, ib, 0, 3, vb);
    EXPECT_EQ(Pixel(10, 10), 0x00FF00u);
    EXPECT_EQ(Pixel(60, 60), 0u);

    // The scene is ended before the loss, and the present clears to blue (0, 0, 255), which reads
    // back as 0x0000FF.
    qdEndScene();
    qdForceDeviceLost(1);
    qdPresentFrame(0, 0, 255, 127, 0);
    ASSERT_EQ(qdBeginFrame(), 1);
    // The projection is set again for the new frame before drawing.
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    EXPECT_EQ(Pixel(60, 60), 0x0000FFu); // cleared after the present
    // The same buffers draw again after the reset, so their contents survived it.
    qdDrawIndexed(QD_PRIM_TRIANGLES, ib, 0, 3, vb);
    EXPECT_EQ(Pixel(10, 10), 0x00FF00u);
    EXPECT_EQ(Pixel(60, 60), 0x0000FFu);
}

// A shared, shadowed buffer of two triangles (top-left and bottom-right halves) changed a part at a time:
// each unlock uploads only its part, and the picture shows the new part beside the kept one.
TEST_F(GlDisplayTest, PartlyRewrittenSharedBufferDrawsBothParts)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer("shared", &vb, 6, 13, QD_VB_DYNAMIC_SHADOWED, nullptr, 0, 0), 1);
    // The first triangle covers the top-left half and the second the bottom-right; a colour of 0
    // in a step means that triangle is not written.
    auto triangles = [](uint32_t first, uint32_t second)
    {
        std::vector<ColourVertex> v = {At(-1, -1, first),  At(64, -1, first),  At(-1, 64, first),
                                       At(64, -1, second), At(64, 64, second), At(-1, 64, second)};
        return v;
    };
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    struct Step
    {
        const char* name;
        uint32_t lockFlags, offsetBytes, lockBytes, written; // lockBytes 0: the whole-buffer lock
        uint32_t first, second;                              // colours written
        uint32_t drawn, topLeft, bottomRight;                // vertices drawn, pixels expected
    } steps[] = {
        {"both written", 0, 0, 0, 0, red, red, 6, 0xFF0000u, 0xFF0000u},
        {"second triangle's range", 0, 48, 48, 0, 0, blue, 6, 0xFF0000u, 0x0000FFu},
        {"first three vertices of a whole lock", 0, 0, 0, 3, green, 0, 6, 0x00FF00u, 0x0000FFu},
        {"discard, first three written", QD_VLOCK_DISCARD, 0, 0, 3, red, 0, 3, 0xFF0000u, 0u},
    };
    // The first step fills both triangles; the range lock at 48 bytes (three vertices) changes
    // only the second; a whole lock writing three changes only the first and keeps the blue; a
    // discard then three written leaves three vertices to draw and the bottom-right black.
    for (const Step& s : steps)
    {
        auto* p = static_cast<ColourVertex*>(
            s.lockBytes ? qdVertexBufferLockRange(vb, s.lockFlags, s.offsetBytes, s.lockBytes)
                        : qdVertexBufferLock(vb, s.lockFlags));
        ASSERT_NE(p, nullptr) << s.name;
        const std::vector<ColourVertex> v = triangles(s.first, s.second);
        const uint32_t firstVertex = s.offsetBytes / sizeof(ColourVertex);
        // Step two traces as 48 / 16 = 3 vertices starting from vertex 3.
        const uint32_t count = s.written ? s.written : s.lockBytes ? s.lockBytes / sizeof(ColourVertex) : 6;
        for (uint32_t i = 0; i < count; ++i)
            p[i] = v[firstVertex + i];
        qdVertexBufferUnlock(vb, s.written, 1);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        qdDrawVertexBuffer(QD_PRIM_TRIANGLES, vb, 0, s.drawn);
        EXPECT_EQ(Pixel(10, 10), s.topLeft) << s.name;
        EXPECT_EQ(Pixel(55, 55), s.bottomRight) << s.name;
    }
    qdDestroyVertexBuffer(vb);
}

TEST_F(GlDisplayTest, CullingKeepsClockwiseFacesByDefaultCode)
{
    // Clockwise on screen: top-left, top-right, bottom-left.
    ColourVertex cw[3] = {At(-1, -1), At(64, -1), At(-1, 64)};
    struct Case
    {
        uint32_t cull;
        uint32_t expected;
    } cases[] = {{0, 0xFF0000u}, {1, 0xFF0000u}, {2, 0u}};
    for (const Case& c : cases)
    {
        // Codes 0 and 1 keep this clockwise triangle, while code 2 culls it.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        qdSetRenderState(QD_RS_CULL, c.cull, 0);
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLES, cw, 3, 13);
        EXPECT_EQ(Pixel(10, 10), c.expected) << "cull code " << c.cull;
    }
}

TEST_F(GlDisplayTest, PartialChannelClearDrawsAQuad)
{
    qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    // White written only to the red and blue channels over black reads back as 0xFF00FF.
    qdClear(255, 255, 255, 127, 1.0f, 0, 0x1 | 0x4); // red and blue channels only
    EXPECT_EQ(Pixel(32, 32), 0xFF00FFu);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 1u); // states restored
}

TEST_F(GlDisplayTest, AlphaTestDiscardsBelowTheReference)
{
    // Alpha 0x20 is 32, below the 128 the test needs.
    ColourVertex faint[3] = {At(-1, -1, 0x20FF0000u), At(64, -1, 0x20FF0000u), At(-1, 64, 0x20FF0000u)};
    qdSetRenderState(QD_RS_ALPHA_TEST, 4, 64); // pass when alpha >= 128
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLES, faint, 3, 13);
    EXPECT_EQ(Pixel(10, 10), 0u);
    // After the alpha test state is changed to 1, the same faint triangle draws.
    qdSetRenderState(QD_RS_ALPHA_TEST, 1, 0);
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLES, faint, 3, 13);
    EXPECT_EQ(Pixel(10, 10), 0xFF0000u);
}
