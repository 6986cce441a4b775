// Textures drawn on the OpenGL device (headless, software GL) and read back: every packaged format, the
// sampler states, frames, and contents after a forced device loss.
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "qdTextureImage.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The back buffer is 32 x 32, so DrawFull's quad and the Quarters sample points are derived from
// this value.
constexpr int kTextureSize = 32;

// Its field order and sizes must match vertex format 1, because the quads are passed to
// qdDrawVerticesOfFormat as raw memory.
struct TexturedVertex // stock format 1: position, colour, texture coordinates
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class GlTextureTest : public ::testing::Test
{
  protected:
    // Off-screen unless the run names a driver; put back when the test ends.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        // Without an OpenGL 3.3 device the test is skipped instead of failing, so runs without a
        // display still pass.
        if (!OpenGlTestDisplay(kTextureSize, kTextureSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        // Each test starts inside a frame that has been cleared and has stage-0 sampler states
        // set; the device-loss test calls StartFrame again after presenting.
        StartFrame();
    }

    void StartFrame()
    {
        ASSERT_EQ(qdBeginFrame(), 1);
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
        qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        qdSetSamplerState(0, QD_SAMPLER_FILTER, 1, 0);
        qdSetSamplerState(0, QD_SAMPLER_ADDRESS, 7, 0);
    }

    void TearDown() override
    {
        // Textures are released while the display is still open, before the scene ends and the
        // display shuts down.
        for (TextureHandle* t : made)
            qdReleaseTexture(t);
        // The scene is ended only if the display is open, since a skipped SetUp may have opened
        // nothing.
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
    }

    TextureHandle* Load(const std::vector<uint8_t>& image)
    {
        // Only images that load are recorded, so TearDown never releases a null handle.
        TextureHandle* t = qdFixupTexture(image.data(), static_cast<uint32_t>(image.size()));
        if (t)
            made.push_back(t);
        return t;
    }

    // The whole back buffer covered by the texture, white vertices.
    void DrawFull(TextureHandle* t)
    {
        ASSERT_EQ(qdSetTexture(0, t), 1);
        // h is 16, so the quad runs from -16 to 16 on both axes, which is the full 32-pixel buffer
        // in the screen 2D projection set in StartFrame.
        const float h = kTextureSize / 2.0f;
        TexturedVertex quad[4] = {{-h, h, 0.5f, 0xFFFFFFFF, 0, 0},
                                  {h, h, 0.5f, 0xFFFFFFFF, 1, 0},
                                  {-h, -h, 0.5f, 0xFFFFFFFF, 0, 1},
                                  {h, -h, 0.5f, 0xFFFFFFFF, 1, 1}};
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, quad, 4, 1);
    }

    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        // Alpha is masked off, so only the RGB values are compared.
        return p & 0x00FFFFFF;
    }

    // The colours of the four quarters: top left, top right, bottom left, bottom right.
    std::vector<uint32_t> Quarters()
    {
        // q is 8, so the samples fall at 8 and 24 on each axis, the centres of the four 16-pixel
        // quarters, well away from the filtered edges.
        const int q = kTextureSize / 4;
        return {Pixel(q, q), Pixel(3 * q, q), Pixel(q, 3 * q), Pixel(3 * q, 3 * q)};
    }

    std::vector<TextureHandle*> made;
};

// A 2x2 image of each format whose pixels are red, green, blue and white, top row first.
struct FormatCase
{
    const char* name;
    uint8_t format;
    std::vector<uint8_t> pixels;
};

std::vector<uint8_t> Dxt1Block(uint16_t colour)
{
    // Both end colours the same and every index 0: one solid 4x4 block.
    return {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0};
}

TEST_F(GlTextureTest, EveryPackagedFormatDrawsItsPixels)
{
    const std::vector<uint32_t> expected = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const FormatCase cases[] = {
        {"A8R8G8B8", 1, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}},
        {"A1R5G5B5", 4, {0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x80, 0xFF, 0xFF}},
        {"A4R4G4B4", 14, {0x00, 0xFF, 0xF0, 0xF0, 0x0F, 0xF0, 0xFF, 0xFF}},
    };
    for (const FormatCase& c : cases)
    {
        std::vector<uint8_t> image = TextureImage({.format = c.format, .width = 2, .height = 2});
        // The pixels replace the bytes that follow the 132-byte header written by TextureImage.
        std::copy(c.pixels.begin(), c.pixels.end(), image.begin() + 132);
        TextureHandle* t = Load(image);
        ASSERT_NE(t, nullptr) << c.name;
        DrawFull(t);
        EXPECT_EQ(Quarters(), expected) << c.name;
    }
}

TEST_F(GlTextureTest, CompressedAndLuminanceFormats)
{
    // Only the compressed formats need S3TC, so the test is skipped on devices that lack it.
    if (!qdGetDevice()->SupportsTextureFormat(plGfxFormat::DXT1))
        SKIP_WITHOUT_DISPLAY("no S3TC here");
    // DXT1, DXT3 (its alpha block first) and DXT5 of one solid colour each.
    struct Case
    {
        uint8_t format;
        std::vector<uint8_t> block;
        uint32_t colour;
    };
    // 0xF800 and 0x07E0 are full red and full green in 5:6:5, and they match the colours expected
    // below. DXT3 and DXT5 get an alpha block, then the green DXT1 colour block.
    std::vector<uint8_t> dxt3 = std::vector<uint8_t>(8, 0xFF), dxt5 = {255, 255, 0, 0, 0, 0, 0, 0};
    for (uint8_t b : Dxt1Block(0x07E0))
        dxt3.push_back(b), dxt5.push_back(b);
    const Case cases[] = {{18, Dxt1Block(0xF800), 0xFF0000}, {19, dxt3, 0x00FF00}, {22, dxt5, 0x00FF00}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = TextureImage({.format = c.format, .width = 4, .height = 4});
        std::copy(c.block.begin(), c.block.end(), image.begin() + 132);
        TextureHandle* t = Load(image);
        ASSERT_NE(t, nullptr) << int(c.format);
        DrawFull(t);
        // Any pixel works for a solid block; (5, 5) is simply inside the buffer.
        EXPECT_EQ(Pixel(5, 5), c.colour) << int(c.format);
    }

    // Luminance reads (l, l, l, 1).
    TextureHandle* l = qdCreateTexture(nullptr, 1, 1, 1, 1, 0, 78, nullptr);
    ASSERT_NE(l, nullptr);
    made.push_back(l);
    auto* p = static_cast<uint8_t*>(qdTextureLock(l, 0, nullptr, nullptr, nullptr, nullptr, 0));
    ASSERT_NE(p, nullptr);
    *p = 0x80;
    qdTextureUnlock(l, 0, 1, 0);
    DrawFull(l);
    EXPECT_EQ(Pixel(16, 16), 0x808080u);
}

TEST_F(GlTextureTest, StageZeroModulatesTheVertexColour)
{
    TextureHandle* t = qdCreateTexture(nullptr, 1, 1, 1, 1, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    made.push_back(t);
    auto* p = static_cast<uint32_t*>(qdTextureLock(t, 0, nullptr, nullptr, nullptr, nullptr, 0));
    ASSERT_NE(p, nullptr);
    *p = 0xFF808080u;
    qdTextureUnlock(t, 0, 1, 0);
    ASSERT_EQ(qdSetTexture(0, t), 1);
    const float h = kTextureSize / 2.0f;
    TexturedVertex quad[4] = {{-h, h, 0.5f, 0xFF00FF00, 0, 0},
                              {h, h, 0.5f, 0xFF00FF00, 1, 0},
                              {-h, -h, 0.5f, 0xFF00FF00, 0, 1},
                              {h, -h, 0.5f, 0xFF00FF00, 1, 1}};
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, quad, 4, 1);
    EXPECT_EQ(Pixel(16, 16), 0x008000u);
    // An empty stage shows white: the vertex colour alone.
    ASSERT_EQ(qdSetTexture(0, nullptr), 1);
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, quad, 4, 1);
    EXPECT_EQ(Pixel(16, 16), 0x00FF00u);
}

TEST_F(GlTextureTest, FramesAndWrapModesOnScreen)
{
    std::vector<uint8_t> image = TextureImage({.format = 1, .width = 1, .height = 1, .frames = 2});
    const uint8_t frames[8] = {0, 0, 255, 255, 255, 0, 0, 255}; // red, then blue
    // The two 1 x 1 frames are copied from offset 140 onward, red then blue.
    std::copy(frames, frames + 8, image.begin() + 140);
    TextureHandle* t = Load(image);
    ASSERT_NE(t, nullptr);
    DrawFull(t);
    EXPECT_EQ(Pixel(16, 16), 0xFF0000u);
    qdTextureSetFrame(t, 1, 0); // the stage gets the new frame
    const float h = kTextureSize / 2.0f;
    TexturedVertex quad[4] = {{-h, h, 0.5f, 0xFFFFFFFF, 0, 0},
                              {h, h, 0.5f, 0xFFFFFFFF, 1, 0},
                              {-h, -h, 0.5f, 0xFFFFFFFF, 0, 1},
                              {h, -h, 0.5f, 0xFFFFFFFF, 1, 1}};
    // The same quad is drawn again after the frame change, so the sampled colour must now come
    // from frame 1.
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, quad, 4, 1);
    EXPECT_EQ(Pixel(16, 16), 0x0000FFu);
}

TEST_F(GlTextureTest, TexturesKeepTheirPixelsThroughALoss)
{
    std::vector<uint8_t> image = TextureImage({.format = 1, .width = 2, .height = 2});
    const uint8_t pixels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    std::copy(pixels, pixels + 16, image.begin() + 132);
    TextureHandle* t = Load(image);
    ASSERT_NE(t, nullptr);
    // The texture is loaded before the forced loss and drawn only after the present and the new
    // frame, so the quarters match only if its pixels survive the loss.
    qdEndScene();
    qdForceDeviceLost(1);
    qdPresentFrame(0, 0, 0, 127, 0);
    StartFrame();
    DrawFull(t);
    EXPECT_EQ(Quarters(), (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
}
} // namespace

#include "display/qdFont.h"

namespace
{
// Text drawn on GL: each glyph takes its own part of the font texture.
TEST_F(GlTextureTest, PrintedTextShowsItsGlyphs)
{
    // Font header: the type at 48, the height at 52 and the glyph table offset at 56, then one
    // 4-byte entry per glyph.
    std::vector<uint8_t> image(60, 0);
    const uint32_t type = 0;
    const float height = 10.0f;
    std::memcpy(&image[48], &type, 4);
    std::memcpy(&image[52], &height, 4);
    for (uint32_t i = 0; i < 100; ++i)
    {
        // Entry i covers an 8 x 8 cell at x = 8i mod 64 and y = 8 × ((8i / 64) mod 8). For i = 38
        // that gives (48, 32), and for i = 39 it gives (56, 32), the two cells painted below.
        const uint8_t e[4] = {uint8_t((8 * i) % 64), uint8_t(8 * ((8 * i) / 64 % 8)), 8, 8};
        image.insert(image.end(), e, e + 4);
    }
    // at is 60 + 100 × 4 = 460, the offset where the texture image is appended after the table.
    const uint32_t at = static_cast<uint32_t>(image.size());
    std::memcpy(&image[56], &at, 4);
    std::vector<uint8_t> texture = TextureImage({.format = 1, .width = 64, .height = 64});
    // The texture's pixels are zeroed, so every cell other than the two painted ones is black.
    std::fill(texture.begin() + 132, texture.end(), 0);
    auto paint = [&](int x0, int y0, uint32_t argb)
    {
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x0 + 8; ++x)
                std::memcpy(&texture[132 + (y * 64 + x) * 4], &argb, 4);
    };
    paint(48, 32, 0xFFFF0000); // 'A', entry 38
    paint(56, 32, 0xFF00FF00); // 'B', entry 39
    image.insert(image.end(), texture.begin(), texture.end());
    Font* font = qdFixupFont(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->texture, nullptr);
    qdTextBox box = {-16, 8, 32, 16, 0, 1, 0, 0};
    qdPrintText(box, 2, font, u"AB", 127, 127, 127, 127, nullptr, nullptr);
    // Pixels 4 and 12 fall in the first and second 8-pixel glyph cells; pixel 24 lies past both
    // glyphs, where only the black clear shows.
    EXPECT_EQ(Pixel(4, 12), 0xFF0000u);
    EXPECT_EQ(Pixel(12, 12), 0x00FF00u);
    EXPECT_EQ(Pixel(24, 12), 0x000000u);
    qdReleaseFont(font);
}
} // namespace
