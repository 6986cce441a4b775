// Full-screen image fix-up checks and drawn sizes on the null device.
#include "display/qdSplash.h"
#include "kernel/qkNameHash.h"
#include "qdTestDisplay.h"

#include <cstring>

namespace
{
using SplashTest = NullDisplayTest;

std::vector<uint8_t> Image(uint32_t w, uint32_t h, uint32_t tw, uint32_t th, uint32_t count)
{
    std::vector<uint8_t> image(132, 0);
    const uint32_t fields[5] = {w, h, tw, th, count};
    std::memcpy(&image[48], fields, sizeof(fields));
    return image;
}

TEST_F(SplashTest, DamagedImagesAreRefused)
{
    struct Case
    {
        uint32_t w, h, tw, th, count;
    };
    const Case cases[] = {
        {1024, 768, 512, 512, 3},   // 2 x 2 tiles, 3 counted
        {1024, 768, 512, 512, 0},   // empty
        {4096, 4096, 512, 512, 64}, // over 16 tiles
        {1024, 768, 0, 512, 4},     // no tile width
        {0, 768, 512, 512, 4},      // no picture
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = Image(c.w, c.h, c.tw, c.th, c.count);
        EXPECT_EQ(qdFixupSplash(image.data(), static_cast<uint32_t>(image.size())), nullptr) << c.count;
    }
    std::vector<uint8_t> shortImage = Image(1024, 768, 512, 512, 4);
    EXPECT_EQ(qdFixupSplash(shortImage.data(), 100), nullptr);
    // 2 x 2 is the right count, but its tiles are not loaded.
    EXPECT_EQ(qdFixupSplash(shortImage.data(), static_cast<uint32_t>(shortImage.size())), nullptr);
}

TEST_F(SplashTest, DrawnSizesByFitMode)
{
    SplashImage s;
    s.width = 1024, s.height = 768;
    struct Case
    {
        uint32_t fit;
        float w, h;
    };
    const Case cases[] = {{1, 1280, 720}, {2, 960, 720}, {3, 1280, 960}, {0, 1024, 768}, {7, 1024, 768}};
    for (const Case& c : cases)
    {
        float w = 0, h = 0;
        qdSplashDrawnSize(&s, c.fit, &w, &h);
        EXPECT_FLOAT_EQ(w, c.w) << c.fit;
        EXPECT_FLOAT_EQ(h, c.h) << c.fit;
    }
}
} // namespace
