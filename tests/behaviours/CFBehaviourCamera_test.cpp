// Camera behaviours: their camera, and the world viewport they set up before converting a point.
#include <gtest/gtest.h>

#include "app/contexts/CFCamera.h"
#include "behaviours/CFBehaviourCamera.h"
#include "display/qdTransform.h"
#include "world/SectorTestWorld.h"

#include <vector>

namespace
{
// Records the viewports the world is asked to set up.
class ViewportWorld : public CFMode_World
{
  public:
    // Keeps each request instead of setting up a viewport, so the test can check which index and
    // camera were used.
    void ApplyViewport(int32_t index, CFCamera* camera, int32_t flag) override
    {
        applied.push_back({index, camera, flag});
    }
    struct Applied
    {
        int32_t index;
        CFCamera* camera;
        int32_t flag;
    };
    std::vector<Applied> applied;
};

class CameraBehaviourTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The base world is replaced by the recording one before its sectors are made, so every
        // ApplyViewport call lands in views.
        delete world;
        world = views = new ViewportWorld();
        world->CreateCodeSectors(3);
        node = MakeNode("Lens");
        // The node sits in sector 1 as a top-level sibling.
        node->LinkAsSibling(SectorAt(1), nullptr);
        qdResetTransforms(); // the display's projection state, as a running display has it
    }
    ViewportWorld* views = nullptr;
    CFWorldNode* node = nullptr;
};
} // namespace

TEST_F(CameraBehaviourTest, ConvertsThroughTheViewportThatShowsIt)
{
    // Both behaviours share one node; other only supplies a second camera for viewport 1.
    CFBehaviourCamera lens(node), other(node);
    Vec4 out{7, 7, 7, 7};
    EXPECT_FALSE(lens.ScreenToWorld(&out, 1, 2, 3));
    EXPECT_FALSE(lens.WorldToViewport(&out, {0, 0, 10, 1}));
    EXPECT_FLOAT_EQ(out.x, 7.0f) << "no camera: nothing written";
    EXPECT_FALSE(lens.WorldToScreen(&out, {3, 4, 10, 1}));
    EXPECT_FLOAT_EQ(out.x, 3.0f) << "no camera: the point itself";
    EXPECT_FLOAT_EQ(out.y, 4.0f);
    EXPECT_EQ(CameraOfCameraBehaviour(&lens), nullptr);
    // None of the failed calls touched a viewport.
    EXPECT_TRUE(views->applied.empty());

    lens.camera = lens.CreateCamera();
    other.camera = other.CreateCamera();
    ASSERT_NE(lens.camera, nullptr);
    EXPECT_EQ(CameraOfCameraBehaviour(&lens), lens.camera);
    // No viewport shows lens yet, so this call applies viewport 0.
    EXPECT_TRUE(lens.WorldToViewport(&out, {0, 0, 10, 1}));
    // Viewport 1 shows other and viewport 2 shows lens; ScreenToWorld then picks index 2 and
    // passes lens's camera with flag 0.
    world->viewports[1].camera = &other;
    world->viewports[2].camera = &lens;
    EXPECT_TRUE(lens.ScreenToWorld(&out, 1, 2, 3));
    ASSERT_EQ(views->applied.size(), 2u);
    EXPECT_EQ(views->applied[0].index, 0) << "shown by no viewport: viewport 0";
    EXPECT_EQ(views->applied[1].index, 2);
    EXPECT_EQ(views->applied[1].camera, lens.camera);
    EXPECT_EQ(views->applied[1].flag, 0);
    // Cleared so the world holds no pointers to the stack behaviours after the test.
    world->viewports[1].camera = world->viewports[2].camera = nullptr;
    // Camera behaviours carry kind 5.
    EXPECT_EQ(lens.kind, 5);
}
