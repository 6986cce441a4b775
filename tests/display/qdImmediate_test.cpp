// Immediate quads and sprites: colours, sprite corners, rejections and the projection mode on the null
// device; fills, rectangles and sprites on screen with OpenGL.
#include "display/qdBuffers.h"
#include "display/qdImmediate.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "qdGlTestDisplay.h"
#include "qdTestDisplay.h"

#include <cstring>

namespace
{
// Laid out as the test reads the four corners qdDrawSprite writes to its vertex output: position,
// packed colour, then texture coordinates.
struct SpriteVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class ImmediateTest : public NullDisplayTest
{
  protected:
    // Camera at the origin with near 1 and far 100, in camera mode. This lets a point at z 10
    // project, while z 1000 or z -10 is rejected.
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        qdSetNearFar(1.0f, 100.0f);
        qdSetCameraPosition(0.0f, 0.0f, 0.0f);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    }
    // Counts the device's recorded calls of one kind since the last ClearCalls.
    size_t Count(plGfxCallKind kind) const
    {
        size_t n = 0;
        for (const plGfxCall& c : device->calls)
            n += c.kind == kind;
        return n;
    }
};

// Alpha goes to the top byte and red, green and blue follow: 0x44 then 112233.
TEST(ImmediateColour, MakeColourPacksArgb)
{
    uint32_t c = 0;
    qdMakeColour(&c, 0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c, 0x44112233u);
}

TEST_F(ImmediateTest, SpriteCornersGoToTheCallerWithoutDeviceCalls)
{
    SpriteVertex v[4];
    std::memset(v, 0, sizeof(v));
    // The point lies on the view axis at z 10, with half sizes 8 by 4 and no rotation. Passing a
    // vertex output makes the sprite hand back its corners instead of drawing.
    ASSERT_EQ(qdDrawSprite({0, 0, 10}, 8, 4, 0, nullptr, 0, 0, 64, 127, 200, 0, v, 0.0f), 1);
    EXPECT_TRUE(device->calls.empty());
    // An on-axis point projects to the screen centre.
    const float X = qdDisplay.screen.centreX, Y = qdDisplay.screen.centreY;
    // The half sizes are scaled by the screen's pixel ratios to get the corner offsets.
    const float tx = 8 * qdDisplay.screen.pixelRatios[0], ty = 4 * qdDisplay.screen.pixelRatios[1];
    const struct
    {
        float x, y, u, v;
    } expect[4] = {{X + tx, Y - ty, 1, 0}, {X + tx, Y + ty, 1, 1}, {X - tx, Y - ty, 0, 0}, {X - tx, Y + ty, 0, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].x, expect[i].x) << i;
        EXPECT_FLOAT_EQ(v[i].y, expect[i].y) << i;
        EXPECT_EQ(v[i].u, expect[i].u) << i;
        EXPECT_EQ(v[i].v, expect[i].v) << i;
        EXPECT_EQ(v[i].colour, 0x0080FFFFu); // 64 -> 128, 127 and 200 -> 255, alpha 0
        // z 10 lies between the near plane at 1 and the far plane at 100, so its depth falls
        // strictly inside 0 to 1.
        EXPECT_GT(v[i].z, 0.0f);
        EXPECT_LT(v[i].z, 1.0f);
    }
    // Flips swap the coordinates.
    ASSERT_EQ(qdDrawSprite({0, 0, 10}, 8, 4, 0, nullptr, 1, 1, 0, 0, 0, 0, v, 0.5f), 1);
    // With both flips set, the first corner's texture coordinates become (0, 1) instead of (1, 0).
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 1.0f);
}

TEST_F(ImmediateTest, RejectedSpritesDrawNothingAndKeepTheMode)
{
    SpriteVertex v[4];
    const struct
    {
        const char* name;
        Vec3 point;
    } cases[] = {{"beyond the far plane", {0, 0, 1000}}, {"behind the camera", {0, 0, -10}},
                 {"off to the right", {500, 0, 10}}};
    for (const auto& c : cases)
    {
        // The mode is set to 2D before each case so the check below shows a rejected sprite leaves
        // it unchanged.
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
        device->ClearCalls();
        // Rejected both with and without a vertex output.
        EXPECT_EQ(qdDrawSprite(c.point, 4, 4, 0, nullptr, 0, 0, 127, 127, 127, 127, nullptr, 0.0f), 0) << c.name;
        EXPECT_EQ(qdDrawSprite(c.point, 4, 4, 0, nullptr, 0, 0, 127, 127, 127, 127, v, 0.0f), 0) << c.name;
        EXPECT_EQ(Count(plGfxCallKind::DrawPrimitiveUP), 0u) << c.name;
        EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_SCREEN_2D) << c.name;
    }
}

TEST_F(ImmediateTest, DrawnSpriteRestoresTheCallersMode)
{
    // The camera mode is needed to project; the sprite draws in mode 2 and puts the caller's mode back.
    for (uint32_t mode : {QD_PROJ_CAMERA_3D, QD_PROJ_SCREEN_PIXELS})
    {
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
        Vec4 p;
        const Vec3 point = {0, 0, 10};
        // Projects the point while in camera mode. The result is not checked; the call just
        // precedes the mode switch.
        qdProjectPoints(&p, &point, 1);
        // The mode is switched before the sprite draws, so the draw has to restore this mode
        // afterward.
        qdSetProjectionMode(mode, 0);
        device->ClearCalls();
        ASSERT_EQ(qdDrawSprite(point, 4, 4, 0.5f, nullptr, 0, 0, 127, 127, 127, 127, nullptr, 0.0f), 1);
        EXPECT_EQ(Count(plGfxCallKind::DrawPrimitiveUP), 1u);
        EXPECT_EQ(qdDisplay.transforms.projectionMode, mode);
    }
    // A world sprite of one unit at 10 units.
    SpriteRecord r = {};
    r.point = {0, 0, 10};
    r.sizeX = r.sizeY = 1.0f;
    r.red = r.green = r.blue = r.alpha = 127;
    SpriteVertex v[4];
    r.verticesOut = v;
    ASSERT_EQ(qdDrawWorldSprite(&r), 1);
    // The world sprite's corners come out in the same order as the screen sprite's: the first
    // corner lies to the right of the third.
    EXPECT_GT(v[0].x, v[2].x);
    r.angle = 0.25f;
    ASSERT_EQ(qdDrawWorldSprite(&r), 1);
    r.point = {0, 0, 500};
    // z 500 is beyond the far plane at 100, so the world sprite is rejected like a screen sprite.
    EXPECT_EQ(qdDrawWorldSprite(&r), 0);
}

TEST_F(ImmediateTest, FillScreenEmptiesStageZero)
{
    // A 1 by 1 texture, bound to stage 0 only to see the fill clear it.
    TextureHandle* t = qdCreateTexture(nullptr, 1, 1, 1, 1, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    qdSetTexture(0, t);
    device->ClearCalls();
    qdFillScreen(1, 1, 1, 1, 0, 0, 0, 0);
    // After a fill, stage 0 holds no texture.
    EXPECT_EQ(qdGetStageTexture(0), nullptr);
    EXPECT_EQ(Count(plGfxCallKind::DrawPrimitiveUP), 1u);
    qdReleaseTexture(t);
}

class ImmediateGlTest : public GlPixelTest
{
};

TEST_F(ImmediateGlTest, FillAndRectangles)
{
    // Depth testing is on, so the fill and the shapes below draw under that state.
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    qdFillScreen(1, 1, 1, 1, 0.5f, 0, 0, 0);
    uint32_t p = 0;
    ASSERT_TRUE(qdGetDevice()->ReadBackBuffer(1, 1, 1, 1, &p));
    // The raw read includes the alpha byte. Pixel masks it off, which is why the next check has
    // six digits.
    EXPECT_EQ(p, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(63, 63), 0xFFFFFFu);
    // A red rectangle over the lower-left quarter (2D screen space, y up).
    qdDrawRectAt0(nullptr, -32, -32, 32, 32, 127, 0, 0, 127, 1, 1);
    // Row 56 counts from the top, so (8, 56) is in the lower-left quarter and (56, 8) is in the
    // upper right.
    EXPECT_EQ(Pixel(8, 56), 0xFF0000u);
    EXPECT_EQ(Pixel(56, 8), 0xFFFFFFu);
    // Turned a quarter round about its centre it covers the same square.
    qdDrawRotatedRect(nullptr, 0, 0, 32, 32, 1.5707964f, 0, 127, 0, 127, 1, 1);
    EXPECT_EQ(Pixel(48, 16), 0x00FF00u);
    EXPECT_EQ(Pixel(16, 48), 0xFF0000u);
}

TEST_F(ImmediateGlTest, SpriteOnScreen)
{
    qdSetNearFar(1.0f, 100.0f);
    qdSetCameraPosition(0.0f, 0.0f, 0.0f);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    // Half sizes of 8 pixels: a 16-pixel square around the centre.
    ASSERT_EQ(qdDrawSprite({0, 0, 10}, 8, 8, 0, nullptr, 0, 0, 0, 0, 127, 127, nullptr, 0.0f), 1);
    // The centre pixel and one 6 pixels off on each axis are blue.
    EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
    EXPECT_EQ(Pixel(26, 38), 0x0000FFu);
    // Pixels 12 away from the centre fall outside the 8-pixel half size and keep the black clear.
    EXPECT_EQ(Pixel(20, 32), 0x000000u);
    EXPECT_EQ(Pixel(32, 44), 0x000000u);
    // Drawing the sprite leaves the camera mode the test set.
    EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_CAMERA_3D);
}
} // namespace
