// Viewports, the 2D mapping, safe areas and the small display queries.
#include "display/qdViewport.h"

#include "qdTestDisplay.h"

using ViewportTest = NullDisplayTest;

// Each row gives a safe-area kind and the rectangle expected for it, and the call's return value
// is expected to equal the height. Every kind except 2 is centred: x is minus half the width and y
// is half the height, so for kind 5, x is -1152 / 2 = -576 and y is 648 / 2 = 324.
TEST_F(ViewportTest, SafeAreas)
{
    struct Case
    {
        int32_t kind, x, y, w, h;
    } cases[] = {
        {0, -640, 360, 1280, 720}, {5, -576, 324, 1152, 648}, {11, -576, 324, 1152, 648},
        {4, -544, 306, 1088, 612}, {2, -600, 300, 90, 105},   {14, -180, 108, 360, 216},
    };
    for (const Case& c : cases)
    {
        int32_t x, y, w, h;
        EXPECT_EQ(qdGetSafeArea(c.kind, &x, &y, &w, &h), c.h) << c.kind;
        EXPECT_EQ(x, c.x) << c.kind;
        EXPECT_EQ(y, c.y) << c.kind;
        EXPECT_EQ(w, c.w) << c.kind;
        EXPECT_EQ(h, c.h) << c.kind;
    }
    int32_t w = 0;
    // Null output pointers are accepted. Here only the width pointer is passed, for kind 0, and
    // the result is expected to be 1280.
    EXPECT_EQ(qdGetSafeArea(0, nullptr, nullptr, &w, nullptr), 1280);
}

// A rectangle starting at x 2000 lies wholly past the 1280-wide target. The screen mapping drops
// to width 1 at origin 0, and the device viewport keeps the 100, 400 set just before.
TEST_F(ViewportTest, RectangleOutsideTheTargetLeavesTheDeviceAlone)
{
    qdSetViewport(100, 50, 400, 300);
    plGfxViewport before = device->GetViewport();
    EXPECT_EQ(before.x, 100u);
    EXPECT_EQ(before.width, 400u);
    qdSetViewport(2000, 0, 100, 100);
    EXPECT_EQ(qdDisplay.screen.screenWidth, 1.0f);
    EXPECT_EQ(qdDisplay.screen.originX, 0.0f);
    EXPECT_EQ(device->GetViewport().x, before.x);
    EXPECT_EQ(device->GetViewport().width, before.width);
}

TEST_F(ViewportTest, OverhangIsCutNotSqueezed)
{
    // The request runs from x -100 to 500. Only 0 to 500 is on the target, so the device gets x 0
    // and width 500. The centre, -100 + 600 / 2 = 200, is still taken from the full request.
    qdSetViewport(-100, 0, 600, 400);
    plGfxViewport v = device->GetViewport();
    EXPECT_EQ(v.x, 0u);
    EXPECT_EQ(v.width, 500u);
    EXPECT_EQ(v.height, 400u);
    EXPECT_EQ(qdDisplay.screen.centreX, 200.0f); // the centre of the request
    EXPECT_EQ(qdDisplay.screen.screenWidth, 500.0f);
    // A point at the request's right edge still maps to the right edge of what is seen.
    const Matrix44& c = qdDisplay.transforms.viewportCorrection;
    EXPECT_FLOAT_EQ(c.m[0][0], 1.2f);
    // The request spans 600 pixels and 500 are seen, so clip x is stretched by 600 / 500 = 1.2.
    // The shift must then be 1 - 1.2 = -0.2 for the request's right edge (+1) to land on +1.
    float clipRightOfRequest = 1.0f * c.m[0][0] + c.m[3][0];
    EXPECT_FLOAT_EQ(clipRightOfRequest, 1.0f);
}

TEST_F(ViewportTest, ScaleBelowOneIsOne)
{
    qdSetViewportScale(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(qdDisplay.screen.viewportScale, 1.0f);
    // With a scale of 2, the 1280 by 720 rectangle doubles to 2560 by 1440. The origin moves back
    // by half the growth, 640 and 360.
    qdSetViewportScale(2.0f, 0.5f, 0.5f);
    int32_t x = 0, y = 0, w = 1280, h = 720;
    qdScaleViewportRect(&x, &y, &w, &h);
    EXPECT_EQ(x, -640);
    EXPECT_EQ(y, -360);
    EXPECT_EQ(w, 2560);
    EXPECT_EQ(h, 1440);
    // The scale lives in the shared qdDisplay state, so it is put back to 1 for later tests.
    qdSetViewportScale(1.0f, 0.5f, 0.5f);
}

TEST_F(ViewportTest, SaveRestoreAndInfo)
{
    qdSetViewport(10, 20, 300, 200);
    qdSaveViewport();
    qdSetFullViewport();
    EXPECT_EQ(device->GetViewport().width, 1280u);
    qdRestoreViewport();
    EXPECT_EQ(device->GetViewport().x, 10u);
    EXPECT_EQ(device->GetViewport().height, 200u);
    uint16_t w = 0;
    uint8_t depth = 0;
    qdGetDisplayInfo(&w, nullptr, nullptr, &depth);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(depth, 24);
}

TEST(DisplayHelpers, SmallOperations)
{
    EXPECT_EQ(qdIsPowerOfTwo(0), 0u);
    EXPECT_EQ(qdIsPowerOfTwo(64), 1u);
    EXPECT_EQ(qdIsPowerOfTwo(96), 0u);
    EXPECT_EQ(qdFloatToInt(-2.7f), -2);
    EXPECT_FLOAT_EQ(qdColourGetRed(0x80FF4000u), 1.0f);
    EXPECT_FLOAT_EQ(qdColourGetAlpha(0x80FF4000u), 128.0f / 255.0f);
    uint32_t c = 0x11223344u;
    // Channels are packed with alpha in the top byte. Green 2.0 clamps to FF, blue -1.0 clamps to
    // 00, and red 0.5 gives 7F. Alpha 11 is untouched, so the result is 0x117FFF00.
    qdColourSetGreen(&c, 2.0f);
    qdColourSetBlue(&c, -1.0f);
    qdColourSetRed(&c, 0.5f);
    EXPECT_EQ(c, 0x117FFF00u);
    uint8_t a[3] = {1, 2, 3}, b[3] = {1, 2, 4};
    // The arrays differ only in their last byte, and the result is 1. After the copy they match.
    EXPECT_EQ(qdDiffBytes3(a, b), 1u);
    qdCopyBytes3(b, a);
    EXPECT_EQ(qdDiffBytes3(a, b), 0u);
    EXPECT_EQ(qdDiffByte(a, b), 0u);
}
