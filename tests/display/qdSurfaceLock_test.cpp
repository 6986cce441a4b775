// Read-only surface locks on the null device: the bits each format reports, the pixels of a colour
// surface, and the log lines of a failed describe, lock or unlock.
#include "display/qdScreenshot.h"
#include "display/qdSurfaceLock.h"
#include "kernel/qkMemory.h"
#include "qdTestDisplay.h"

#include <cstring>

namespace
{
// Checks the read-only surface lock against the null device. It covers the bits and flags reported
// for each format, the bytes a colour surface hands back, and the log lines written when a
// describe, lock or unlock fails. The fixture fills a 2 x 2 texture so that byte i holds i and
// wraps its level-0 surface in a QdSurface. The tests then call qLockSurface and qUnlockSurface on
// it in sequence. A test that releases the texture itself must zero the texture member, because
// TearDown releases whatever that member still holds.
class SurfaceLockTest : public NullDisplayTest
{
  protected:
    // A 2 x 2 texture of the format whose level holds 0, 1, 2... and its level-0 surface.
    QdSurface MakeSurface(plGfxFormat format, uint32_t pixelBytes)
    {
        // The texture is 2 x 2 so the whole level fits in a handful of bytes that can be checked
        // one by one.
        plGfxTextureDesc desc;
        desc.width = desc.height = 2;
        desc.format = format;
        texture = device->CreateTexture(desc);
        EXPECT_NE(texture, 0u);
        plGfxLevelLayout layout{};
        auto* level = static_cast<uint8_t*>(device->LockTexture(texture, 0, 0, &layout));
        EXPECT_NE(level, nullptr);
        // The fill is guarded so a failed lock is reported by the EXPECT above instead of crashing
        // on a null pointer.
        if (level)
        {
            // Four pixels with no padding, for example 16 bytes for a 4-byte format.
            EXPECT_EQ(layout.bytes, 4 * pixelBytes);
            for (uint32_t i = 0; i < layout.bytes; ++i)
                level[i] = uint8_t(i);
            device->UnlockTexture(texture, 0, 0);
        }
        QdSurface s;
        // The surface handle refers to level 0 of the filled texture, so locking it should return
        // those same bytes.
        s.handle = device->GetTextureSurface(texture, 0);
        s.format = format;
        s.width = s.height = 2;
        return s;
    }
    void TearDown() override
    {
        // A test that released the texture itself has already reset it to 0, so it is not released
        // twice.
        if (texture)
            device->ReleaseTexture(texture);
        NullDisplayTest::TearDown();
    }
    plGfxHandle texture = 0;
};

// This test uses no fixture: qdSurfaceFormatBits is checked as a pure function of the format.
TEST(SurfaceLockFormats, BitsAndFlagsByFormat)
{
    struct Case
    {
        plGfxFormat format;
        uint32_t bits, is555, isFloat;
    } cases[] = {
        {plGfxFormat::R8G8B8, 24, 0, 0},     {plGfxFormat::D24S8, 24, 0, 0},
        {plGfxFormat::R5G6B5, 16, 0, 0},     {plGfxFormat::D16Lockable, 16, 0, 0},
        {plGfxFormat::D16, 16, 0, 0},        {plGfxFormat::X1R5G5B5, 16, 1, 0},
        {plGfxFormat::A1R5G5B5, 16, 1, 0},   {plGfxFormat::D32FLockable, 32, 0, 1},
        {plGfxFormat::A8R8G8B8, 32, 0, 0},   {plGfxFormat::X8R8G8B8, 32, 0, 0},
        {plGfxFormat::D32, 32, 0, 0},        {plGfxFormat::L8, 0, 0, 0},
        {plGfxFormat::A2R10G10B10, 0, 0, 0}, {plGfxFormat::D24X8, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The 7s are sentinels, so each case proves that both flags are written, including for
        // formats that report 0 bits.
        uint32_t is555 = 7, isFloat = 7;
        EXPECT_EQ(qdSurfaceFormatBits(c.format, &is555, &isFloat), c.bits) << int(c.format);
        EXPECT_EQ(is555, c.is555) << int(c.format);
        EXPECT_EQ(isFloat, c.isFloat) << int(c.format);
    }
}

TEST_F(SurfaceLockTest, ColourSurfaceLocksItsPixelsAndUnlocksOnce)
{
    struct Case
    {
        plGfxFormat format;
        uint32_t pixelBytes, bits, is555;
    } cases[] = {
        {plGfxFormat::A8R8G8B8, 4, 32, 0},
        {plGfxFormat::R5G6B5, 2, 16, 0},
        {plGfxFormat::A1R5G5B5, 2, 16, 1},
        {plGfxFormat::L8, 1, 99, 0}, // no bits of its own: the caller's value stays
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.format));
        QdSurface s = MakeSurface(c.format, c.pixelBytes);
        ASSERT_NE(s.handle, 0u);
        // bits starts at 99 so the L8 case can show that a format with no bits of its own leaves
        // the caller's value alone.
        uint32_t w = 0, h = 0, bits = 99, is555 = 7, pitch = 0, isFloat = 7;
        auto* pixels = static_cast<const uint8_t*>(qLockSurface(&s, &w, &h, &bits, &is555, &pitch, &isFloat));
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(h, 2u);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(is555, c.is555);
        EXPECT_EQ(isFloat, 0u);
        // Two pixels per row, so the pitch is 8 bytes for A8R8G8B8 and 4 for the 16-bit formats.
        EXPECT_EQ(pitch, 2 * c.pixelBytes);
        for (uint32_t i = 0; i < 4 * c.pixelBytes; ++i)
            ASSERT_EQ(pixels[i], uint8_t(i)) << i;

        // A second lock is refused; the unlock ends the one lock and a second unlock is a failure.
        testing::internal::CaptureStderr();
        // The surface is still locked from the first call, so this second lock must fail and log.
        EXPECT_EQ(qLockSurface(&s, &w, &h, &bits, &is555, &pitch, &isFloat), nullptr);
        qUnlockSurface(&s);
        // One unlock is enough to clear the locked flag.
        EXPECT_FALSE(s.locked);
        qUnlockSurface(&s);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("qLockSurface: Lock failed ("), std::string::npos) << log;
        const std::string unlockFailed = "qUnlockSurface: *** Unlock surface FAILED (";
        EXPECT_NE(log.find(unlockFailed), std::string::npos) << log;
        // If the first and last matches sit at the same place, the failure line appears exactly
        // once, so only the second unlock logged a failure.
        EXPECT_EQ(log.find(unlockFailed), log.rfind(unlockFailed)) << "the first unlock succeeded\n" << log;
        // Both the surface and the texture are released here and the member is zeroed, so the next
        // case, and TearDown, start from no texture.
        device->ReleaseSurface(s.handle);
        device->ReleaseTexture(texture);
        texture = 0;
    }
}

TEST_F(SurfaceLockTest, FailuresLogAndAnswerNull)
{
    struct Case
    {
        const char* what;
        plGfxHandle handle;
        plGfxFormat format;
        uint32_t width;
        const char* line;
    } cases[] = {
        {"no format", 5, plGfxFormat::Unknown, 2, "qLockSurface: GetDesc failed ("},
        {"no size", 5, plGfxFormat::A8R8G8B8, 0, "qLockSurface: GetDesc failed ("},
        {"not a surface", 0x7777, plGfxFormat::A8R8G8B8, 2, "qLockSurface: Lock failed ("},
        {"compressed", 5, plGfxFormat::DXT1, 4, "qLockSurface: Lock failed ("},
        {"back buffer the null device cannot read", 0, plGfxFormat::A8R8G8B8, 2,
         "qLockSurface: Lock failed ("},
    };
    // Each case builds a surface that the lock must reject, and checks which log line that
    // rejection produces.
    for (const Case& c : cases)
    {
        QdSurface s;
        s.handle = c.handle;
        s.format = c.format;
        s.width = c.width;
        s.height = 2;
        uint32_t w = 0;
        testing::internal::CaptureStderr();
        // Every out-pointer except the width is null, so any case that reached the point of
        // writing them would show up as a crash instead of a clean refusal.
        EXPECT_EQ(qLockSurface(&s, &w, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
        EXPECT_FALSE(s.locked) << c.what;
        // The width stays 0, so the refusal comes before any output is written.
        EXPECT_EQ(w, 0u) << c.what;
    }
}

// The screenshot path locks the back buffer through the lock: on a device that cannot read it back the
// capture fails with both the lock's line and its own.
TEST_F(SurfaceLockTest, CaptureOfAnUnreadableBackBufferLogsTheLockFailure)
{
    // No surface is set up by hand here: the capture reaches the back buffer through the lock by
    // itself.
    testing::internal::CaptureStderr();
    uint16_t w = 0, h = 0;
    // The capture answers null, and the log must then hold both the lock's failure line and the
    // capture's own.
    EXPECT_EQ(qScreenshotToBuffer(&w, &h, QD_CAPTURE_COLOUR), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("qLockSurface: Lock failed ("), std::string::npos) << log;
    EXPECT_NE(log.find("qScreenshotToBuffer: Could not lock/describe buffer"), std::string::npos) << log;
}
} // namespace
