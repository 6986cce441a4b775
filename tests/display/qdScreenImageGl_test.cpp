// Screen images, ping-pong passes and full-screen tiled images on GL, read back pixel by pixel.
#include "display/qdImmediate.h"
#include "display/qdRenderTarget.h"
#include "display/qdScreenImage.h"
#include "display/qdSplash.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "qdGlTestDisplay.h"

#include <vector>

namespace
{
// Fixture for drawing textures straight to the screen and comparing read-back pixels with the
// texels they should show.
class ScreenImageGlTest : public GlPixelTest
{
  protected:
    // A texture whose texel (x, y) is (x * 4, y * 4, 0x80).
    TextureHandle* Gradient(uint16_t w, uint16_t h)
    {
        // A failed create returns null so the caller's ASSERT_NE stops the test; a failed lock
        // still returns the texture, unfilled, so the caller can release it.
        TextureHandle* t = qdCreateTexture(nullptr, w, h, 1, 1, 0, 1, nullptr);
        if (!t)
            return nullptr;
        uint32_t row = 0;
        // Rows are stepped by the pitch returned in row, not by w * 4, so any padding at the end
        // of a row is skipped.
        auto* p = static_cast<uint8_t*>(qdTextureLock(t, 0, nullptr, nullptr, &row, nullptr, 0));
        if (!p)
            return t;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // Example: x = 10, y = 3 writes 0xFF280C80 (40 = 0x28, 12 = 0x0C); x * 4 and y * 4
                // stay inside their bytes only while x and y are below 64, as in every 64 x 64
                // texture here.
                auto* px = reinterpret_cast<uint32_t*>(p + y * row) + x;
                *px = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | 0x80;
            }
        qdTextureUnlock(t, 0, 1, 0);
        return t;
    }
    // The same packing without the alpha byte, since the pixels read back in these tests are
    // compared as RGB only.
    static uint32_t Expected(int x, int y) { return static_cast<uint32_t>(x * 4) << 16 | (y * 4) << 8 | 0x80; }
};

// Exact equality is checked on both diagonals and at the corners; neighbouring texels differ by 4
// per channel, so any shift or blend between texels would change the value read.
TEST_F(ScreenImageGlTest, ImageIsPixelAlignedAndRestoresItsStates)
{
    TextureHandle* t = Gradient(64, 64);
    ASSERT_NE(t, nullptr);
    qdSetSamplerState(0, QD_SAMPLER_FILTER, 1, 0);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    qdSetRenderState(QD_RS_CULL, 2, 0);
    // All 31 render states are recorded after blend and cull are set, so the draw must put back
    // every state it changes, not only the defaults.
    uint32_t before[31];
    for (uint32_t id = 0; id < 31; ++id)
        before[id] = qdGetRenderStateValue(id, nullptr);
    qdDrawScreenImage(t, 1, 1, 0.5f, 0, 127, 127, 127, 127, nullptr);
    for (int xy : {0, 13, 40, 63})
    {
        EXPECT_EQ(Pixel(xy, xy), Expected(xy, xy)) << xy;
        EXPECT_EQ(Pixel(63 - xy, xy), Expected(63 - xy, xy)) << xy;
    }
    for (uint32_t id = 0; id < 31; ++id)
        EXPECT_EQ(qdGetRenderStateValue(id, nullptr), before[id]) << id;
    EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_CAMERA_3D);
    // Flipped in v: the bottom row shows texel row 0.
    qdDrawScreenImage(t, 1, 1, 0.5f, QD_SCREEN_FLIP_V | QD_SCREEN_QUAD, 127, 127, 127, 127, nullptr);
    // Texel (5, 0) packs to 0x140080: 5 * 4 = 20 = 0x14 in red, 0 in green.
    EXPECT_EQ(Pixel(5, 63), Expected(5, 0));
    qdReleaseTexture(t);
}

TEST_F(ScreenImageGlTest, TriangleAndQuadShowTheSameRange)
{
    TextureHandle* t = Gradient(64, 64);
    ASSERT_NE(t, nullptr);
    qdSetSamplerState(0, QD_SAMPLER_FILTER, 1, 0);
    qdSetSamplerState(0, QD_SAMPLER_ADDRESS, 0, 0); // wrap
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    // Both the triangle path (flags 0) and the quad path must sample the same texel range.
    for (uint32_t flags : {0u, QD_SCREEN_QUAD})
    {
        // Clearing before each draw keeps the second pass from passing on the first pass's pixels.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        // u offset 0.25: the left edge shows texel 16, the right edge wraps round to texel 15.
        qdDrawScreenQuad(t, 1, 1, 0.5f, flags, 0.25f, 0, -0.5f, 0.5f, 127, 127, 127, 127);
        EXPECT_EQ(Pixel(0, 0), Expected(16, 0)) << flags;
        // Pixel 47 plus the 16-texel offset (0.25 * 64) lands on texel 63, the last one before the
        // wrap.
        EXPECT_EQ(Pixel(47, 10), Expected(63, 10)) << flags;
        EXPECT_EQ(Pixel(63, 10), Expected(15, 10)) << flags;
    }
    qdReleaseTexture(t);
}

TEST_F(ScreenImageGlTest, TwoPassesLeaveTheImageWhereItBegan)
{
    RenderTarget* a = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    RenderTarget* b = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    // Both targets are 64 x 64 at 32 bits, so the final checks can read p[64 * 64 - 1] as the last
    // pixel.
    ASSERT_TRUE(a && b);
    // The scene is ended for the target switches and passes, and reopened before the targets are
    // destroyed.
    qdEndScene();
    ASSERT_EQ(qdSetRenderTarget(a, 0, 0, 127, 127, 1.0f, 0, QD_RTCLEAR_COLOUR), 1);
    auto first = [](RenderTarget* t)
    {
        auto* p = static_cast<const uint32_t*>(
            qdLockRenderTarget(t, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
        // The mask drops alpha; 0xDEAD stands in when the lock fails, and the unlock still runs.
        const uint32_t v = p ? p[0] & 0xFFFFFF : 0xDEAD;
        qdUnlockRenderTarget(t, 0, 0, 0);
        return v;
    };
    const uint32_t blue = first(a);
    // A black reference could match a target that was never written, so the first pixel must have
    // some blue.
    ASSERT_NE(blue & 0xFF, 0u);
    // current starts at 0, naming a as the source; each pass swaps it, so two passes take the
    // image from a to b and back.
    ScreenPass pass = {{a, b}, 0};
    qdRunScreenPass(&pass, 0, 0);
    EXPECT_EQ(pass.current, 1u);
    qdRunScreenPass(&pass, 1, 0);
    EXPECT_EQ(pass.current, 0u);
    // Both targets hold the blue image now, over every pixel.
    for (RenderTarget* t : {a, b})
    {
        auto* p = static_cast<const uint32_t*>(
            qdLockRenderTarget(t, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
        ASSERT_NE(p, nullptr);
        // First and last pixels both compared, so a partial copy fails.
        EXPECT_EQ(p[0] & 0xFFFFFF, blue);
        EXPECT_EQ(p[64 * 64 - 1] & 0xFFFFFF, blue);
        qdUnlockRenderTarget(t, 0, 0, 0);
    }
    qdBeginScene();
    qdDestroyRenderTarget(a);
    qdDestroyRenderTarget(b);
}

// A 128 x 96 picture in tiles of 64 x 64: 2 x 2 tiles, the bottom ones 32 high.
class SplashGlTest : public ScreenImageGlTest
{
  protected:
    void SetUp() override
    {
        ScreenImageGlTest::SetUp();
        if (IsSkipped())
            return;
        const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        for (int i = 0; i < 4; ++i)
        {
            tiles[i] = qdCreateTexture(nullptr, 64, i < 2 ? 64 : 32, 1, 1, 0, 1, nullptr);
            ASSERT_NE(tiles[i], nullptr);
            uint32_t row = 0;
            auto* p = static_cast<uint8_t*>(qdTextureLock(tiles[i], 0, nullptr, nullptr, &row, nullptr, 0));
            ASSERT_NE(p, nullptr);
            for (uint32_t y = 0; y < tiles[i]->height; ++y)
                for (uint32_t x = 0; x < 64; ++x)
                    reinterpret_cast<uint32_t*>(p + y * row)[x] = colours[i];
            qdTextureUnlock(tiles[i], 0, 1, 0);
            image.tiles[i] = tiles[i];
        }
        image.width = 128, image.height = 96, image.tileWidth = 64, image.tileHeight = 64;
        image.tileCount = 4;
    }
    void TearDown() override
    {
        for (TextureHandle* t : tiles)
            if (t)
                qdReleaseTexture(t);
        ScreenImageGlTest::TearDown();
    }
    TextureHandle* tiles[4] = {};
    SplashImage image;
};

TEST_F(SplashGlTest, StretchedTilesAndTheirShares)
{
    qdDrawFullScreenImage(&image, -1, 0, 1, 127, 127, 127, 127);
    // The top row takes two thirds of the height.
    EXPECT_EQ(Pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(50, 40), 0x00FF00u);
    EXPECT_EQ(Pixel(10, 46), 0x0000FFu);
    EXPECT_EQ(Pixel(50, 60), 0xFFFFFFu);
    EXPECT_EQ(qdDisplay.inScene, 1u); // drawn inside the frame's scene: no scene of its own
}

TEST_F(SplashGlTest, OwnSizeAtAPlaceAndOutsideAScene)
{
    qdEndScene();
    qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    image.width = 32, image.height = 24, image.tileWidth = 16, image.tileHeight = 16; // scaled tiles
    qdDrawFullScreenImage(&image, 10, 20, 0, 127, 127, 127, 127);
    EXPECT_EQ(qdDisplay.inScene, 0u);
    // Tile 0 is 64 wide in a 32-wide picture drawn at its own size: it spans 64 pixels from x = 10.
    EXPECT_EQ(Pixel(9, 21), 0x000000u);
    EXPECT_EQ(Pixel(11, 21), 0xFF0000u);
    EXPECT_EQ(Pixel(11, 19), 0x000000u);
    qdBeginScene();
    // A missing tile draws nothing.
    image.tiles[3] = nullptr;
    qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    qdDrawFullScreenImage(&image, -1, 0, 1, 127, 127, 127, 127);
    EXPECT_EQ(Pixel(10, 10), 0x000000u);
}
} // namespace
