// Texture sheets: frame rectangles, aspect, growth, refusal of sheets whose frame count overflows.
#include <gtest/gtest.h>

#include "effects/TextureSheet.h"

TEST(TextureSheet, ConstructedAsOneFrame)
{
    // A default sheet is one valid frame at 30 frames per second covering the whole texture.
    TextureSheet s;
    EXPECT_EQ(s.frameCount, 1);
    EXPECT_EQ(s.sheetFlags, SHEET_VALID);
    EXPECT_FLOAT_EQ(s.framesPerSecond, 30.0f);
    const FrameRect r = s.GetFrame(0);
    EXPECT_FLOAT_EQ(r.uMax, 1.0f);
    EXPECT_FLOAT_EQ(r.vMax, 1.0f);
}

TEST(TextureSheet, FramesRowByRowTopFirstAndIntegerAspect)
{
    TextureSheet s;
    // A 256 × 512 texture cut into 4 columns and 2 rows, with the loop argument 1, 12 frames per
    // second and 3 sub-images.
    s.Setup(256, 512, 4, 2, 1, 12.0f, 3);
    ASSERT_EQ(s.Count(), 8u);
    EXPECT_FLOAT_EQ(s.aspect, 0.0f) << "256 / 512 is 0 as an integer";
    // Worked: frame 5 in a four-column sheet is row 5 / 4 = 1 and column 5 % 4 = 1, so u runs from
    // 0.25 to 0.5 and v from 0.5 to 1.
    const FrameRect f5 = s.GetFrame(5); // row 1, column 1
    EXPECT_FLOAT_EQ(f5.uMin, 0.25f);
    EXPECT_FLOAT_EQ(f5.vMin, 0.5f);
    EXPECT_FLOAT_EQ(f5.uMax, 0.5f);
    EXPECT_FLOAT_EQ(f5.vMax, 1.0f);
    EXPECT_EQ(s.sheetFlags, SHEET_LOOP | SHEET_VALID);
    EXPECT_EQ(s.subImageCount, 3);
    s.Setup(512, 256, 2, 1, 0, 30.0f, 1);
    EXPECT_FLOAT_EQ(s.aspect, 1.0f) << "2 x 1 / 2";
    EXPECT_EQ(s.sheetFlags, SHEET_VALID) << "loop only for 1";
    // Clear drops the valid flag, and GetFrame then falls back to the whole texture.
    s.Clear();
    const FrameRect whole = s.GetFrame(0);
    EXPECT_EQ(s.sheetFlags & SHEET_VALID, 0);
    EXPECT_FLOAT_EQ(whole.uMin, 0.0f);
    EXPECT_FLOAT_EQ(whole.uMax, 1.0f);
}

TEST(TextureSheet, CapacityGrowsAndShrinksExactly)
{
    TextureSheet s;
    // Growing the capacity keeps the existing frame; shrinking it to 0 empties the sheet and
    // releases the rectangle array.
    EXPECT_EQ(s.SetCapacity(4), 4u);
    EXPECT_EQ(s.Count(), 1u) << "the frame is kept";
    EXPECT_EQ(s.SetCapacity(0), 0u);
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Rects(), nullptr);
    s.Setup(1, 1, 3, 3, 0, 30.0f, 1);
    // Setup with 3 × 3 grows the capacity straight to 9 rather than in steps.
    EXPECT_EQ(s.Capacity(), 9u) << "grown to the frame count at once";
    EXPECT_EQ(s.Count(), 9u);
}

TEST(TextureSheet, OverflowingSheetIsRefusedAsOneFrame)
{
    // The frame counts are 256, 288 and 0; each is refused, and the sheet stays a single frame.
    const int32_t sizes[][2] = {{16, 16}, {32, 9}, {0, 4}};
    for (const auto& size : sizes)
    {
        testing::internal::CaptureStderr();
        TextureSheet s;
        s.Setup(64, 64, size[0], size[1], 0, 30.0f, 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("is refused"), std::string::npos) << size[0] << " by " << size[1];
        EXPECT_EQ(s.frameCount, 1);
        // The sub-image count passed here is 0 and is raised to 1.
        EXPECT_EQ(s.subImageCount, 1) << "below 1 counts as 1";
    }
}

TEST(TextureSheet, FrameForLifeAnimatesWithinTheGroup)
{
    TextureSheet s;
    s.Setup(64, 64, 4, 2, 0, 10.0f, 2); // two groups of four frames
    struct Case
    {
        uint32_t start, group;
        float lifeAtBirth, life;
        uint8_t loop;
        uint32_t index;
    };
    const Case cases[] = {
        {0, 0, 2.0f, 2.0f, 0, 0}, {0, 1, 2.0f, 1.0f, 0, 6}, {3, 1, 2.0f, 1.0f, 0, 5},
        {1, 0, 2.0f, 1.65f, 1, 0}, // 10 fps x 0.35 s = 3 frames past 1, wrapping in 4
        {2, 1, 2.0f, 2.0f, 2, 2}, // looping at no rate: the start frame itself
    };
    // Only uMin and vMin are compared, which is enough to tell the frames of this grid apart.
    for (const Case& c : cases)
    {
        // A loop value of 2 marks the zero-rate case: frames per second become 0 while the loop
        // flag is set.
        s.framesPerSecond = c.loop == 2 ? 0.0f : 10.0f;
        s.sheetFlags = uint8_t(SHEET_VALID | (c.loop ? SHEET_LOOP : 0));
        const FrameRect r = s.GetFrameForLife(c.start, c.group, c.lifeAtBirth, c.life);
        const FrameRect want = s.Rects()[c.index];
        EXPECT_FLOAT_EQ(r.uMin, want.uMin) << c.index;
        EXPECT_FLOAT_EQ(r.vMin, want.vMin) << c.index;
    }
    // With 8 sub-images over 8 frames, each group holds a single frame and the result is the whole
    // texture.
    s.subImageCount = 8; // one frame a group: the whole texture
    const FrameRect whole = s.GetFrameForLife(0, 3, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(whole.uMax, 1.0f);
    EXPECT_FLOAT_EQ(whole.vMax, 1.0f);
}
