// The OpenGL device's textures, programs and surfaces on their own: level layouts, locks and uploads, program
// sources that fail, texture targets drawn mirrored and read back top row first.
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// Expected row pitch, row count and bytes for one mip level. DXT1 8x8 at level 0 is 2x2 blocks of
// 8 bytes, giving pitch 16, 2 rows and 32 bytes. At level 3 it is 1x1 pixels, which still fills
// one block of 8 bytes. DXT5 12x4 is 3 blocks of 16 bytes, giving 48. A16B16G16R16F 2x2x4 has a
// pitch of 16 and 2 rows, times a depth of 4, giving 128.
TEST(GfxLevelLayout, BlocksAndPixels)
{
    struct Case
    {
        plGfxFormat format;
        uint32_t width, height, depth, level;
        uint32_t rowPitch, rows, bytes;
    };
    const Case cases[] = {
        {plGfxFormat::A8R8G8B8, 4, 2, 1, 0, 16, 2, 32},
        {plGfxFormat::A8R8G8B8, 4, 2, 1, 2, 4, 1, 4},
        {plGfxFormat::DXT1, 8, 8, 1, 0, 16, 2, 32},
        {plGfxFormat::DXT1, 8, 8, 1, 3, 8, 1, 8},
        {plGfxFormat::DXT5, 12, 4, 1, 0, 48, 1, 48},
        {plGfxFormat::L8, 3, 3, 1, 0, 3, 3, 9},
        {plGfxFormat::A16B16G16R16F, 2, 2, 4, 0, 16, 2, 128},
        {plGfxFormat::A32B32G32R32F, 1, 1, 1, 0, 16, 1, 16},
    };
    for (const Case& c : cases)
    {
        plGfxLevelLayout l;
        ASSERT_TRUE(plGfxLevelLayoutOf(c.format, c.width, c.height, c.depth, c.level, &l)) << int(c.format);
        EXPECT_EQ(l.rowPitch, c.rowPitch) << int(c.format);
        EXPECT_EQ(l.rows, c.rows) << int(c.format);
        EXPECT_EQ(l.bytes, c.bytes) << int(c.format);
    }
    plGfxLevelLayout l;
    // An index format has no texel layout, so it is refused.
    EXPECT_FALSE(plGfxLevelLayoutOf(plGfxFormat::Index16, 4, 4, 1, 0, &l));
    // 65535 x 65535 x 2048 texels of 16 bytes is far past the limit. The call answers false
    // instead of a wrapped size.
    EXPECT_FALSE(plGfxLevelLayoutOf(plGfxFormat::A32B32G32R32F, 65535, 65535, 2048, 0, &l)); // past 2 GiB
}

class GfxGlResourceTest : public ::testing::Test
{
  protected:
    // Off-screen unless the run names a driver; put back when the test ends.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    // An 8x8 back buffer. The test is skipped when no device or no OpenGL 3.3 context can be made.
    void SetUp() override
    {
        device.reset(plGfxCreateGlDevice());
        if (!device)
            SKIP_WITHOUT_DISPLAY("no video");
        plGfxPresentParams p;
        p.width = 8;
        p.height = 8;
        p.backFormat = plGfxFormat::X8R8G8B8;
        if (device->Create(0, plGfxDeviceType::Hardware, PL_GFX_CREATE_MIXED_VP, p) != plGfxResult::Ok)
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3");
    }

    std::unique_ptr<plGfxDevice> device;
};

TEST_F(GfxGlResourceTest, ManagedLevelsLockAndKeepTheirBytes)
{
    plGfxTextureDesc d;
    d.width = 4, d.height = 4, d.levels = 3, d.format = plGfxFormat::A8R8G8B8;
    plGfxHandle t = device->CreateTexture(d);
    ASSERT_NE(t, 0u);
    plGfxLevelLayout l;
    auto* p = static_cast<uint8_t*>(device->LockTexture(t, 0, 1, &l));
    ASSERT_NE(p, nullptr);
    // Level 1 of a 4x4 texture is 2x2; at 4 bytes a texel that is 16 bytes.
    EXPECT_EQ(l.width, 2u);
    EXPECT_EQ(l.bytes, 16u);
    // A level that is already locked cannot be locked again until it is unlocked.
    EXPECT_EQ(device->LockTexture(t, 0, 1, nullptr), nullptr); // locked already
    p[5] = 0x77;
    EXPECT_EQ(device->UnlockTexture(t, 0, 1), plGfxResult::Ok);
    // A second unlock of the same level is an InvalidCall.
    EXPECT_EQ(device->UnlockTexture(t, 0, 1), plGfxResult::InvalidCall);
    // Locking again shows that the byte written before the unlock was kept.
    p = static_cast<uint8_t*>(device->LockTexture(t, 0, 1, nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[5], 0x77);
    device->UnlockTexture(t, 0, 1);
    EXPECT_EQ(device->LockTexture(t, 1, 0, nullptr), nullptr); // no face 1 on a plain texture
    // Only levels 0 to 2 exist for three levels, so level 3 is refused.
    EXPECT_EQ(device->LockTexture(t, 0, 3, nullptr), nullptr);

    plGfxTextureDesc cube = d;
    cube.kind = plGfxTextureKind::Cube;
    // Cube faces must be square; a 4x2 cube is not created.
    cube.height = 2; // not square
    EXPECT_EQ(device->CreateTexture(cube), 0u);
    plGfxTextureDesc target = d;
    target.pool = plGfxPool::Default;
    plGfxHandle rt = device->CreateTexture(target);
    ASSERT_NE(rt, 0u);
    EXPECT_EQ(device->LockTexture(rt, 0, 0, nullptr), nullptr); // default-pool textures have no copy
    device->ReleaseTexture(rt);
    device->ReleaseTexture(t);
    // Once released, the handle no longer locks.
    EXPECT_EQ(device->LockTexture(t, 0, 0, nullptr), nullptr);
}

TEST_F(GfxGlResourceTest, ProgramsThatFailSayWhy)
{
    char log[512] = {};
    const std::string bad = "void main() { oColour = nothingHere; }";
    EXPECT_EQ(device->CreateShader(plGfxShaderStage::Pixel, bad.data(), static_cast<uint32_t>(bad.size()),
                                   log, sizeof(log)),
              0u);
    // The log receives the compiler's message, which names the undefined identifier.
    EXPECT_NE(std::string(log).find("nothingHere"), std::string::npos) << log;
    // The text before the zero byte is a valid shader, yet the source is refused because the given
    // length reaches past the zero.
    const char withZero[] = "void main() {}\0 tail";
    EXPECT_EQ(
        device->CreateShader(plGfxShaderStage::Vertex, withZero, sizeof(withZero) - 1, log, sizeof(log)), 0u);
    const std::string good = "void main() { gl_Position = aPosition; vColour0 = aColour0; }";
    // A null log with size 0 is accepted when compiling succeeds.
    plGfxHandle vs = device->CreateShader(plGfxShaderStage::Vertex, good.data(),
                                          static_cast<uint32_t>(good.size()), nullptr, 0);
    EXPECT_NE(vs, 0u);
    device->ReleaseShader(vs);
}

TEST_F(GfxGlResourceTest, TextureTargetsReadBackTopRowFirst)
{
    plGfxTextureDesc d;
    d.width = 4, d.height = 4, d.format = plGfxFormat::A8R8G8B8, d.pool = plGfxPool::Default;
    d.usage = PL_GFX_USAGE_RENDERTARGET;
    plGfxHandle t = device->CreateTexture(d);
    ASSERT_NE(t, 0u);
    plGfxHandle s = device->GetTextureSurface(t, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(device->SetRenderTarget(0, s), plGfxResult::Ok);
    // Binding a texture's surface as the target sets the viewport to that surface's 4x4 size.
    EXPECT_EQ(device->GetViewport().width, 4u);
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // The top row in green: a clear of a one-row viewport at y 0.
    device->SetViewport({0, 0, 4, 1, 0.0f, 1.0f});
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    uint32_t pixels[16] = {};
    ASSERT_TRUE(device->ReadSurface(s, pixels, sizeof(pixels)));
    // ReadSurface returns the top row first: pixels[0] is row 0 (green) and pixels[4] starts row 1
    // (blue).
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    EXPECT_EQ(pixels[4], 0xFF0000FFu);
    // Back to the back buffer: a copy of it flips into the texture's row order.
    ASSERT_EQ(device->SetRenderTarget(0, 0), plGfxResult::Ok);
    device->SetViewport({0, 0, 8, 8, 0.0f, 1.0f});
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetViewport({0, 0, 8, 4, 0.0f, 1.0f});
    device->Clear(PL_GFX_CLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    // The whole 8x8 back buffer is copied into the 4x4 surface. Its white top half lands in rows 0
    // and 1, so pixels[0] is white and pixels[15] is black.
    ASSERT_EQ(device->StretchRect(0, s, false), plGfxResult::Ok);
    ASSERT_TRUE(device->ReadSurface(s, pixels, sizeof(pixels)));
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);  // the back buffer's top half
    EXPECT_EQ(pixels[15], 0xFF000000u); // and its bottom half
    plGfxHandle depth = device->CreateDepthStencilSurface(4, 4, plGfxFormat::D24S8, 0);
    EXPECT_NE(depth, 0u);
    // A depth surface cannot be bound as a colour target.
    EXPECT_EQ(device->SetRenderTarget(0, depth), plGfxResult::InvalidCall); // not a colour surface
    device->ReleaseSurface(depth);
    device->ReleaseSurface(s);
    device->ReleaseTexture(t);
}
} // namespace
