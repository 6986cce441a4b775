// The exam timer shows digit d from the 64-pixel cell at column d mod 4, row d / 4 of its 256-pixel
// texture: each digit lies wholly inside its cell, clear of the cell's edges, and no two digits look alike.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SvgRender.h"
#include "TextureSource.h"

TEST(ContentcTimerDigits, EachDigitLiesInsideItsOwnCell)
{
    std::string path = CONTENT_SOURCE_DIR;
    path.append("/pictures/IQTest/timer_digits.svg");
    std::vector<uint8_t> png;
    TexturePixels pixels;
    SourceError error;
    ASSERT_TRUE(RenderSvg(path, &png, &error)) << error.Text();
    ASSERT_TRUE(ReadPngPixels(path, png, &pixels, &error)) << error.Text();
    ASSERT_EQ(pixels.width, 256u);
    ASSERT_EQ(pixels.height, 256u);
    auto inked = [&](uint32_t x, uint32_t y) { return pixels.bgra[(y * 256 + x) * 4 + 3] != 0; };
    constexpr uint32_t kCell = 64, kMargin = 2;
    std::set<std::vector<bool>> shapes;
    for (uint32_t cell = 0; cell < 16; ++cell)
    {
        SCOPED_TRACE("cell " + std::to_string(cell));
        const uint32_t left = cell % 4 * kCell, top = cell / 4 * kCell;
        std::vector<bool> shape;
        size_t ink = 0, edgeInk = 0;
        for (uint32_t y = 0; y < kCell; ++y)
            for (uint32_t x = 0; x < kCell; ++x)
            {
                const bool on = inked(left + x, top + y);
                shape.push_back(on);
                ink += on;
                const bool edge = x < kMargin || y < kMargin || x >= kCell - kMargin || y >= kCell - kMargin;
                edgeInk += on && edge;
            }
        EXPECT_EQ(edgeInk, 0u) << "ink at the cell's edge runs into the next cell";
        if (cell < 10)
        {
            EXPECT_GT(ink, 200u) << "digit " << cell << " is drawn";
            EXPECT_TRUE(shapes.insert(shape).second) << "digit " << cell << " looks like another";
        }
        else
            EXPECT_EQ(ink, 0u) << "no digit after 9";
    }
}
