// The screen view over the null display: its projection, where points land in pixels and normalised,
// its prop list with props that went away, and the game camera's matrix taken at each update.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/contexts/CFCamera.h"
#include "display/qdTestDisplay.h"
#include "display/qdTransform.h"
#include "game/play/GameCamera.h"
#include "game/play/ModelProp.h"
#include "game/play/ScreenView.h"

namespace
{
// A prop without a node that counts the view's calls.
class CountedProp : public ModelProp
{
  public:
    CountedProp(ScreenViewInterface* view, int* updates, int* draws)
        : ModelProp(-1, "no such node", view), m_updates(updates), m_draws(draws)
    {
    }
    void Update() override { ++*m_updates; }
    void Draw() override { ++*m_draws; }

  private:
    int* m_updates;
    int* m_draws;
};

class ScreenViewTest : public NullDisplayTest
{
  protected:
    ScreenViewTest()
    {
        width = 800;
        height = 600;
    }
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        // The display's camera at the origin looking along +z.
        qdSetAspectSize(800.0f, 600.0f);
        qdSetNearFar(10.0f, 1000.0f);
        qdSetFieldOfView(1.2217305f, 0.0f);
        qdSetCameraPosition(0.0f, 0.0f, 0.0f);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    }
    void TearDown() override
    {
        SetGameCamera(nullptr);
        NullDisplayTest::TearDown();
    }
};
} // namespace

TEST_F(ScreenViewTest, ProjectionIsPiOverThreeWidenedByTheViewsAspect)
{
    ScreenView view(0, 0, 800, 600);
    const Matrix44& p = view.GetProjection();
    EXPECT_NEAR(p.m[1][1], 1.0471976f, 1e-6f);
    EXPECT_NEAR(p.m[0][0] / p.m[1][1], 800.0f / 600.0f, 1e-6f);
    EXPECT_EQ(p.m[2][2], 1.0f) << "near 0: far / (far - near)";
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(view.GetAspect(), 800.0f / 600.0f);
    EXPECT_EQ(view.GetKind(), -1);
    EXPECT_EQ(view.GetViewAngle(), 2147483648.0f);
    const ScreenBounds b = view.GetDefaultBounds();
    for (const Vec3& v : {b.centre, b.minimum, b.maximum})
    {
        EXPECT_EQ(v.x, 2147483648.0f);
        EXPECT_EQ(v.y, 2147483648.0f);
        EXPECT_EQ(v.z, 2147483648.0f);
    }
}

TEST_F(ScreenViewTest, TheCentreLandsMidViewAndNormalisesOverTheViewsSizeOriginIncluded)
{
    struct Case
    {
        uint32_t x, y;
        float wantNx, wantNy;
    } cases[] = {
        {0, 0, 0.0f, 0.0f},
        {0, 100, 0.0f, 1.0f / 3.0f}, // (100 + 300) / 600 x 2 - 1
    };
    const Vec3 ahead = {0.0f, 0.0f, 100.0f};
    for (const Case& c : cases)
    {
        ScreenView view(c.x, c.y, 800, 600);
        Vec3 pixels, normalised;
        view.ProjectToPixels(&pixels, ahead);
        EXPECT_NEAR(pixels.x, float(c.x) + 400.0f, 1e-3f);
        EXPECT_NEAR(pixels.y, float(c.y) + 300.0f, 1e-3f);
        view.ProjectNormalised(&normalised, ahead);
        EXPECT_NEAR(normalised.x, c.wantNx, 1e-5f) << c.y;
        EXPECT_NEAR(normalised.y, c.wantNy, 1e-5f) << c.y;
    }
    // Up is up on the screen: a point above the axis lands above the centre.
    ScreenView view(0, 0, 800, 600);
    Vec3 pixels;
    view.ProjectToPixels(&pixels, {0.0f, 10.0f, 100.0f});
    EXPECT_LT(pixels.y, 300.0f);
}

TEST_F(ScreenViewTest, APropIsListedOnceAndOneThatWentAwayIsSkippedThenDropped)
{
    ScreenView view(0, 0, 800, 600);
    int updates[2] = {}, draws[2] = {};
    auto kept = std::make_unique<CountedProp>(&view, &updates[0], &draws[0]);
    auto gone = std::make_unique<CountedProp>(&view, &updates[1], &draws[1]);
    EXPECT_EQ(view.GetPropCount(), 2u) << "a prop made with a view joins it";
    EXPECT_EQ(view.AddProp(kept.get()), 0) << "already listed: its index";
    EXPECT_EQ(view.EnsureProp(kept.get()), 0);
    EXPECT_EQ(view.GetPropCount(), 2u);

    gone.reset(); // destroyed without leaving the view
    EXPECT_FALSE(view.HasProp(nullptr));
    view.Update();
    EXPECT_EQ(updates[0], 1);
    EXPECT_EQ(updates[1], 0) << "a dead prop is not updated";
    EXPECT_EQ(view.GetPropCount(), 2u) << "only drawing drops it";
    view.DrawProps();
    EXPECT_EQ(view.GetPropCount(), 1u);
    EXPECT_EQ(draws[0], 1);
    EXPECT_EQ(draws[1], 0);

    kept->Detach();
    EXPECT_EQ(view.GetPropCount(), 0u);
    EXPECT_FALSE(view.HasProp(kept.get()));
}

TEST_F(ScreenViewTest, UpdateTakesTheGameCamerasMatrixRecomputedWhenItChanged)
{
    ScreenView view(0, 0, 800, 600);
    view.Update();
    EXPECT_EQ(view.GetCameraMatrix().m[3][0], 0.0f) << "no game camera: the identity stays";

    auto* camera = new CFCamera();
    camera->Transform()->position = {5.0f, 6.0f, 7.0f, 1.0f};
    camera->flags |= CAMERA_DIRTY;
    SetGameCamera(camera);
    view.Update();
    const Matrix44& m = view.GetCameraMatrix();
    EXPECT_EQ(m.m[3][0], 5.0f);
    EXPECT_EQ(m.m[3][1], 6.0f);
    EXPECT_EQ(m.m[3][2], 7.0f);
    EXPECT_FALSE(camera->flags & CAMERA_DIRTY);
    SetGameCamera(nullptr);
    camera->Release();
}

TEST_F(ScreenViewTest, PointsGoThroughTheViewsCameraWhateverTheDisplayHoldsAndTheDisplayIsLeftAsItWas)
{
    // The view's camera stands back along -z; the display holds the camera of whatever drew last, at the origin.
    auto* camera = new CFCamera();
    camera->Transform()->position = {0.0f, 0.0f, -400.0f, 1.0f};
    camera->flags |= CAMERA_DIRTY;
    SetGameCamera(camera);
    ScreenView view(0, 0, 800, 600);
    const Vec3 point = {50.0f, 20.0f, 100.0f};
    Vec3 through;
    view.ProjectToPixels(&through, point);
    // What the display gives with the view's camera applied, as its props are drawn.
    camera->Apply(nullptr);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    Vec4 drawn;
    qdProjectPoints(&drawn, &point, 1);
    EXPECT_NEAR(through.x, 400.0f + drawn.x, 1e-3f);
    EXPECT_NEAR(through.y, 300.0f - drawn.y, 1e-3f);
    // Back to the other camera: the view's answer does not change, and the display keeps that camera.
    qdSetCameraPosition(0.0f, 0.0f, 0.0f);
    Vec3 again;
    view.ProjectToPixels(&again, point);
    EXPECT_NEAR(again.x, through.x, 1e-3f);
    EXPECT_NEAR(again.y, through.y, 1e-3f);
    EXPECT_EQ(qdGetCameraPosition().z, 0.0f);
    Vec4 fromOrigin;
    qdProjectPoints(&fromOrigin, &point, 1);
    EXPECT_GT(std::abs(fromOrigin.x), std::abs(drawn.x)) << "nearer the display's own camera the point spreads";
    SetGameCamera(nullptr);
    camera->Release();
}
