// Transforms: projection modes and their stack, lens changes, frustum and clip tests, point projection.
#include "display/qdTransform.h"
#include "display/qdViewport.h"

#include "qdTestDisplay.h"

#include <cmath>

using TransformTest = NullDisplayTest;

TEST_F(TransformTest, ScreenPixelModeShortcut)
{
    // Two switch sequences check where SCREEN_PIXELS with 0 leaves t.projection. After a camera
    // mode it stays on cameraProjection, and after SCREEN_2D it stays on screen2D. Going back to
    // CAMERA_3D with 0 lands on cameraProjection in both cases.
    TransformState& t = qdDisplay.transforms;
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    qdSetProjectionMode(QD_PROJ_SCREEN_PIXELS, 0);
    EXPECT_EQ(t.projection, &t.cameraProjection);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0); // the shortcut back
    EXPECT_EQ(t.projection, &t.cameraProjection);
    EXPECT_EQ(t.projectionMode, QD_PROJ_CAMERA_3D);

    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0);
    qdSetProjectionMode(QD_PROJ_SCREEN_PIXELS, 0);
    EXPECT_EQ(t.projection, &t.screen2D);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    EXPECT_EQ(t.projection, &t.cameraProjection);
}

TEST_F(TransformTest, PushesPastFifteenAreCountedOnly)
{
    // Fifteen pushes, at depths 0 to 14, each save the mode that was current before them. The
    // sixteenth push only raises the depth, so its pop restores nothing and SCREEN_2D stays. The
    // pop at depth 14 then restores the SCREEN_2D saved there. The thirteen pops for depths 13 to
    // 1 end on the CAMERA_3D saved at depth 1, and the last pop gives back the SCREEN_2D set
    // first.
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    qdPushProjectionMode(QD_PROJ_CAMERA_3D, 0); // saves 0
    for (int i = 0; i < 13; ++i)
        qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0); // depths 1..13
    qdPushProjectionMode(QD_PROJ_CAMERA_3D, 0);     // depth 14: saves 0
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);     // depth 15: saves nothing
    qdPopProjectionMode();
    EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_SCREEN_2D); // nothing restored
    qdPopProjectionMode();
    EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_SCREEN_2D);
    for (int i = 0; i < 13; ++i)
        qdPopProjectionMode();
    EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_CAMERA_3D);
    qdPopProjectionMode();
    EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_SCREEN_2D);
}

TEST_F(TransformTest, FieldOfViewFromAspect)
{
    // With a 4:3 aspect and only the horizontal angle given (vertical 0), the expected vertical
    // angle equals 2·atan(tan(fovH/2)·3/4): tan(0.6109) = 0.7002, times 0.75 is 0.5252, atan gives
    // 0.4836, and doubled that is 0.9671.
    qdSetAspectSize(4.0f, 3.0f);
    qdSetFieldOfView(1.2217305f, 0.0f);
    EXPECT_NEAR(qdDisplay.transforms.fovV, 0.96714f, 1e-4f);
    qdSetFieldOfView(3.2f, 0.5f); // ignored
    // fovH still holds the earlier value to within 1e-7, so nothing of the refused call was taken.
    EXPECT_NEAR(qdDisplay.transforms.fovH, 1.2217305f, 1e-7f);
}

// Every camera test starts from the same lens: 4:3, near 10, far 1000, the horizontal angle above
// and the camera at the origin. The worked numbers below rely on these values.
class CameraTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        qdSetAspectSize(4.0f, 3.0f);
        qdSetNearFar(10.0f, 1000.0f);
        qdSetFieldOfView(1.2217305f, 0.0f);
        qdSetCameraPosition(0.0f, 0.0f, 0.0f);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    }
};

TEST_F(CameraTest, SphereAgainstTheFrustum)
{
    // Half-widths grow by 0.7002 and half-heights by 0.5252 per unit of depth. Along the axis a
    // sphere counts while any part lies between near 10 and far 1000: centre 1005 with radius 5
    // reaches 1000 exactly and is in, while 1006 is out. Centre 4 reaches only 9 and is out;
    // centre 5 touches 10 and is in. At depth 100 the half-width is 70 and the half-height about
    // 52.5, so spheres at x 900 or y −900 are out.
    struct Case
    {
        Vec3 centre;
        float radius;
        int inside;
    } cases[] = {
        {{0, 0, 500}, 1, 1}, {{0, 0, 1005}, 5, 1},   {{0, 0, 1006}, 5, 0},    {{0, 0, 4}, 5, 0},
        {{0, 0, 5}, 5, 1},   {{900, 0, 100}, 10, 0}, {{0, -900, 100}, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdSphereInFrustum(c.centre, c.radius), c.inside)
            << c.centre.x << "," << c.centre.y << "," << c.centre.z;
}

TEST_F(CameraTest, ClipBoxes)
{
    // With an identity matrix the box bounds are tested as they stand. The result is 0 for a box
    // outside, 1 for a box inside and 2 for a box across the near plane.
    Matrix44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(qdClipBox(identity, -1, 1, -1, 1, 5, 20), 2);    // straddles the near plane
    EXPECT_EQ(qdClipBox(identity, -1, 1, -1, 1, -50, -20), 0); // behind the camera
    EXPECT_EQ(qdClipBox(identity, -1, 1, -1, 1, 100, 200), 1);
    // The two-corner form keeps the same rule: at depth 200 the half-width is only 140, so x from
    // 2000 to 2100 is out.
    EXPECT_EQ(qdClipBoxVec(identity, {2000, -1, 100}, {2100, 1, 200}), 0);
}

TEST_F(CameraTest, ProjectAndUnproject)
{
    // A point on the near plane projects to depth 0 and one on the far plane to depth 1.
    Vec3 onAxis = {0, 0, 10};
    Vec4 out;
    qdProjectPoints(&out, &onAxis, 1);
    EXPECT_NEAR(out.x, 0.0f, 1e-4f);
    EXPECT_NEAR(out.y, 0.0f, 1e-4f);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
    Vec3 far = {0, 0, 1000};
    qdProjectPoints(&out, &far, 1);
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);

    Vec3 p = {30, 20, 100};
    qdProjectPoints(&out, &p, 1);
    Vec3 back;
    // The depth given here is measured past the near plane: 100 − 10 = 90 brings back z 100, with
    // x and y back within 0.05.
    qdUnprojectToDepth(out.x, out.y, 100.0f - 10.0f, back, 1);
    EXPECT_NEAR(back.x, 30.0f, 0.05f);
    EXPECT_NEAR(back.y, 20.0f, 0.05f);
    EXPECT_NEAR(back.z, 100.0f, 0.05f);
    EXPECT_GT(out.x, 0.0f); // right and up stay right and up
    EXPECT_GT(out.y, 0.0f);
}

TEST_F(CameraTest, ProjectedScaleOfALengthAtAPoint)
{
    // Inside the planes: the depth, and the length's size agrees with two projected points that far apart.
    const Vec3 p = {0, 0, 200};
    // Seeded with −1 so the check below proves the call wrote it.
    float scale = -1.0f;
    EXPECT_NEAR(qdProjectedScale(p, 10.0f, &scale), 200.0f, 1e-3f);
    Vec4 a, b;
    const Vec3 right = {10, 0, 200};
    qdProjectPoints(&a, &p, 1);
    qdProjectPoints(&b, &right, 1);
    EXPECT_NEAR(scale, b.x - a.x, 1e-3f);
    // Outside the near and far planes: 0 and nothing written.
    struct Case
    {
        Vec3 point;
    } outside[] = {{{0, 0, 5}}, {{0, 0, 1000}}, {{0, 0, -50}}};
    // z 5 lies before the near plane, z 1000 sits exactly on the far plane and still counts as
    // outside, and z −50 is behind the camera.
    for (const Case& c : outside)
    {
        float untouched = 123.0f;
        EXPECT_EQ(qdProjectedScale(c.point, 10.0f, &untouched), 0.0f);
        EXPECT_EQ(untouched, 123.0f);
    }
}

TEST_F(CameraTest, LookAtFacesTheTarget)
{
    // From z −100 looking at the origin, the origin lies 100 ahead and z −200 lies 100 behind. The
    // second view looks from x 100 along −x, so x 200 is behind it. Each pair therefore checks the
    // facing, not only the position.
    qdCameraLookAt({0, 0, -100}, {0, 0, 0}, 0.0f);
    EXPECT_EQ(qdSphereInFrustum({0, 0, 0}, 1.0f), 1);
    EXPECT_EQ(qdSphereInFrustum({0, 0, -200}, 1.0f), 0);
    qdCameraLookAt({100, 0, 0}, {0, 0, 0}, 0.0f);
    EXPECT_EQ(qdSphereInFrustum({0, 0, 0}, 1.0f), 1);
    EXPECT_EQ(qdSphereInFrustum({200, 0, 0}, 1.0f), 0);
}

TEST(FastMaths, Accuracy)
{
    // The sweep compares about 55 angles, stepping 0.37 from −10, against std::sin to 0.0012,
    // which covers several turns on either side of zero; the inverse square root of 4 must be 0.5
    // to 1e-5.
    EXPECT_NEAR(qdFastSin(1.5707964f), 1.0f, 0.0011f);
    EXPECT_NEAR(qdFastCos(0.0f), 1.0f, 0.0011f);
    EXPECT_NEAR(qdFastInverseSqrt(4.0f), 0.5f, 1e-5f);
    for (float x = -10.0f; x < 10.0f; x += 0.37f)
        EXPECT_NEAR(qdFastSin(x), std::sin(x), 0.0012f) << x;
}

TEST_F(TransformTest, RectToTargetFrame)
{
    // Each case gives the four values before and after the call with no target (nullptr). The full
    // 1280 × 720 rectangle comes back one larger in its last two values.
    struct Case
    {
        int32_t in[4], out[4];
    } cases[] = {
        {{0, 0, 1280, 720}, {0, 0, 1281, 721}},
        {{640, 360, 640, 360}, {-1280, -720, 2561, 1441}},
        {{0, 0, 0, 720}, {0, 0, 0, 720}}, // zero size: unchanged
    };
    for (const Case& c : cases)
    {
        // The values are copied to a mutable array because the call rewrites all four through
        // pointers.
        int32_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        qdRectToTargetFrame(nullptr, &v[0], &v[1], &v[2], &v[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], c.out[i]) << c.in[0] << "," << c.in[1] << " item " << i;
    }
}

TEST_F(CameraTest, UpdateCameraViewRunsTheInstalledApplier)
{
    // The serial is noted first so the test can prove the rebuild advanced it with no applier
    // installed.
    uint32_t serial = qdDisplay.transforms.transformSerial;
    qdUpdateCameraView(); // none installed: the view is rebuilt only
    EXPECT_GT(qdDisplay.transforms.transformSerial, serial);
    qdSetCameraRecordApplier(
        []
        {
            qdSetCameraPosition(0, 0, -50);
            return 1;
        });
    qdUpdateCameraView();
    // The applier is removed before the checks so it is not left installed for later tests.
    qdSetCameraRecordApplier(nullptr);
    EXPECT_EQ(qdDisplay.transforms.cameraPosition.z, -50.0f);
    // The applier moved the camera to z −50 before the view was built, so the view's translation
    // term holds +50, the negated position.
    EXPECT_FLOAT_EQ(qdDisplay.transforms.view.m[3][2], 50.0f);
}

TEST_F(CameraTest, DepthBiasShiftsTheDepthTermsOnce)
{
    // A bias replaces the previous one rather than adding to it: a second 0.25 leaves the term at
    // before + 0.25, and 0 brings back the unbiased value. screenToClip's term equals the bias
    // alone, so its unbiased value is 0.
    float before = qdDisplay.transforms.cameraProjection.m[3][2];
    qdSetDepthBias(0.25f);
    EXPECT_FLOAT_EQ(qdDisplay.transforms.cameraProjection.m[3][2], before + 0.25f);
    EXPECT_FLOAT_EQ(qdDisplay.transforms.screenToClip.m[3][2], 0.25f);
    qdSetDepthBias(0.25f);
    EXPECT_FLOAT_EQ(qdDisplay.transforms.cameraProjection.m[3][2], before + 0.25f);
    qdSetDepthBias(0.0f);
    EXPECT_FLOAT_EQ(qdDisplay.transforms.cameraProjection.m[3][2], before);
}

TEST_F(CameraTest, ViewDepthToBufferDepth)
{
    // View depth 0 lies in front of the near plane and still gives exactly 0, checked with plain
    // equality; the near plane 10 maps to 0 and the far plane 1000 maps to 1.
    EXPECT_EQ(qdViewDepthToBufferDepth(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(qdViewDepthToBufferDepth(10.0f), 0.0f);
    EXPECT_FLOAT_EQ(qdViewDepthToBufferDepth(1000.0f), 1.0f);
}

TEST(EngineColours, TablesDoubleBelow127AndSaturateFrom127)
{
    // Packing runs alpha, red, green, blue from the top byte. Channels of 126, 64, 32 and 1 double
    // to 0xFC, 0x80, 0x40 and 0x02, and any channel of 127 or more becomes 0xFF.
    qdFillColourTables();
    struct Case
    {
        uint32_t r, g, b, a, packed;
    } cases[] = {{0, 0, 0, 0, 0}, {64, 32, 1, 126, 0xFC804002u}, {127, 200, 255, 127, 0xFFFFFFFFu}};
    for (const Case& c : cases)
        EXPECT_EQ(qdEngineColour(c.r, c.g, c.b, c.a), c.packed) << c.r;
    EXPECT_FLOAT_EQ(qdDisplay.signedUnit[0], -1.0f);
    EXPECT_FLOAT_EQ(qdDisplay.unit[255], 1.0f);
}
