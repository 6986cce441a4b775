// Cursor regions over overlay behaviours placed in the 3-D scene: the camera's ray through the cursor's
// point against the overlay's rectangle, from either side, on the null display.
#include <cmath>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "display/qdTestDisplay.h"
#include "display/qdTransform.h"
#include "framework/cursor/CCursor.h"
#include "framework/menu/MenuCursorRegions.h"

using tarsktech::framework::menu::MenuRegionOverlay;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::OVERLAY_SPACE_WORLD;

namespace
{
class PointCursor : public CCursor
{
  public:
    void GetPosition2(float* out) override
    {
        out[0] = x;
        out[1] = y;
    }
    float x = 0.0f, y = 0.0f;
};

class SceneRegions : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        if (HasFatalFailure())
            return;
        qdSetAspectSize(16.0f, 9.0f);
        qdSetNearFar(10.0f, 1000.0f);
        qdSetFieldOfView(1.2217305f, 0.0f);
        qdSetCameraPosition(0.0f, 0.0f, 0.0f);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
        overlay.space = OVERLAY_SPACE_WORLD;
        overlay.width = 40.0f;
        overlay.height = 20.0f;
    }
    // The overlay's plane at depth 100, turned about y by the angle (row-vector matrix).
    void Place(float turn)
    {
        const float c = std::cos(turn), s = std::sin(turn);
        const float m[4][4] = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 100, 1}};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                overlay.matrix.m[r][k] = m[r][k];
    }
    // The cursor over a point of the scene: its projection, normalised by half the screen.
    void PointAt(float x, float y, float z)
    {
        const Vec3 p = {x, y, z};
        Vec4 out;
        qdProjectPoints(&out, &p, 1);
        cursor->x = out.x / (float(width) * 0.5f);
        cursor->y = out.y / (float(height) * 0.5f);
    }
    void TearDown() override
    {
        cursor->Release();
        NullDisplayTest::TearDown();
    }

    BehaviourOverlay overlay{nullptr};
    MenuRegionOverlay binding{&overlay};
    PointCursor* cursor = new PointCursor();
};
} // namespace

TEST_F(SceneRegions, TheRayThroughTheCursorHitsTheOverlaysRectangleFromEitherSide)
{
    ASSERT_TRUE(binding.IsPlacedIn3D());
    const CursorRegion region = {0, &binding, {40.0f, 20.0f, 0.0f, 0.0f}};
    struct Case
    {
        const char* what;
        float turn; // about y, radians
        float x, y; // the scene point, on the unturned plane at depth 100
        bool hit;
    } cases[] = {
        {"centre", 0.0f, 0.0f, 0.0f, true},
        {"inside a corner", 0.0f, 19.0f, 9.0f, true},
        {"the other triangle", 0.0f, 19.0f, -9.0f, true},
        {"right of the rectangle", 0.0f, 25.0f, 0.0f, false},
        {"above the rectangle", 0.0f, 0.0f, 12.0f, false},
        {"seen from behind", 3.14159265f, 5.0f, 5.0f, true},
        {"turned 60 degrees: the edge moved in", 1.0471976f, 15.0f, 0.0f, false},
        {"turned 60 degrees: near the centre", 1.0471976f, 5.0f, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        Place(c.turn);
        PointAt(c.x, c.y, 100.0f);
        EXPECT_EQ(CursorHitsRegion(cursor, region, 0), c.hit) << c.what;
    }
    Place(0.0f);
    PointAt(0.0f, 0.0f, 100.0f);
    cursor->state &= uint8_t(~CURSOR_SHOWN);
    EXPECT_FALSE(CursorHitsRegion(cursor, region, 0)) << "a hidden cursor never hits";
}

TEST_F(SceneRegions, TheRayRunsFromTheNearPlaneToDepth200000)
{
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0); // as while overlays draw
    float origin[3], direction[3];
    ASSERT_TRUE(binding.GetCursorRay(0.0f, 0.0f, origin, direction));
    EXPECT_NEAR(origin[2], 10.0f, 1e-3f); // the near plane
    EXPECT_NEAR(origin[2] + direction[2], 200010.0f, 1.0f);
    EXPECT_EQ(qdDisplay.transforms.projectionMode, QD_PROJ_SCREEN_2D); // the view is restored
}
