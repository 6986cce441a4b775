// A reflecting floor on the OpenGL device (headless: SDL's offscreen driver and a software GL): its group
// renders the scene mirrored in the floor into the pool's source target, and the group's screen quad
// shows the mirrored red square where the floor reflects it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/contexts/CFCamera.h"
#include "behaviours/CFBehaviourReflectionPlane.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/NodeReferences.h"
#include "world/ReflectionViews.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
constexpr int kPlaneGlSize = 64;

struct PlaneGlVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A world whose off-screen view is a red square standing on the floor, 300 ahead of the origin.
class RedSquareWorld : public CFMode_World
{
  public:
    void RenderOffscreenView(const Frustum&) override
    {
        ++views;
        eyeSeen = qdDisplay.transforms.cameraPosition;
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
        qdSetWorldIdentity();
        qdSetRenderState(QD_RS_BLEND, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdSetRenderState(QD_RS_CULL, cull, 0);
        const uint32_t red = 0xFFFF0000u;
        const PlaneGlVertex quad[4] = {{-100, 180, 300, 0, 0, 0, red, 0, 0},
                                     {100, 180, 300, 0, 0, 0, red, 1, 0},
                                     {-100, 20, 300, 0, 0, 0, red, 0, 1},
                                     {100, 20, 300, 0, 0, 0, red, 1, 1}};
        qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, quad, 4);
    }
    int views = 0;
    Vec4 eyeSeen = {};
    uint32_t cull = 0; // the square's culling code
};

class ReflectionPlaneGl : public SectorWorld
{
  protected:
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The fixture's world becomes one that draws the red square in its off-screen views.
        delete world;
        red = new RedSquareWorld();
        world = red;
        world->CreateCodeSectors(3);
        root = world->mainSector;
        if (!OpenGlTestDisplay(kPlaneGlSize, kPlaneGlSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    }
    void TearDown() override
    {
        plane.reset(); // the last group gone releases the pools' targets
        if (floor)
        {
            floor->CommittedTransform()->Release(0);
            floor->CommittedTransform() = nullptr;
            floor->Unlink();
            floor->Release();
        }
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        SectorWorld::TearDown();
    }
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }

    // The scene's camera 100 above the floor, looking along +z; the floor: normal +y, 400 wide (x), 400
    // deep (z 0 .. 400), its group staged and given the pool's target.
    void Stage()
    {
        qdSetCameraPosition(0, 100, -200);
        qdSetCameraRotation(qmIdentityMatrix);
        qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle each way
        qdSetNearFar(1.0f, 1000.0f);
        qdUpdateCameraView();
        camera.position = {0, 100, -200, 1};
        camera.ownPose.position = camera.position;
        camera.farDistance = 1000.0f;
        red->viewCamera = &camera;
        red->loadState = 4;

        floor = MakeNode("floor");
        auto* t = new Transform();
        t->SetPosition({0, 0, 200, 1});
        floor->CommittedTransform() = t;
        floor->LinkAsSibling(SectorAt(1), nullptr);
        plane = std::make_unique<CFBehaviourReflectionPlane>(floor);
        plane->width = plane->height = 400.0f;
        for (int32_t stage : {0, 2, 4, 5, 6})
            plane->InitialiseStage(world, stage);
        ASSERT_NE(plane->record, nullptr);
        EXPECT_NE(world->worldFlags & WORLD_OFFSCREEN_VIEWS, 0u);
        AllocateReflectionSlots(world);
        ASSERT_EQ(ReflectionSourcePool().count, 1);
        ASSERT_NE(ReflectionSourcePool().slots[0].target, nullptr);
    }

    CFCamera camera;
    RedSquareWorld* red = nullptr;
    CFWorldNode* floor = nullptr;
    std::unique_ptr<CFBehaviourReflectionPlane> plane;
};
} // namespace

TEST_F(ReflectionPlaneGl, TheFloorShowsTheMirroredSquare)
{
    Stage();
    plane->PrepareRender();
    EXPECT_EQ(red->views, 1) << "the mirrored scene was drawn once";
    EXPECT_EQ(CFMode_World::OpenOffscreenRequest(), nullptr) << "the request ended";
    EXPECT_EQ(plane->record->sourceSlot, &ReflectionSourcePool().slots[0]);
    EXPECT_NE(plane->record->groupFlags & REFLECTION_GROUP_SEEN, 0u);
    // The camera came back.
    EXPECT_FLOAT_EQ(qdDisplay.transforms.cameraPosition.y, 100.0f);

    plane->Render1(nullptr);
    // The square's reflection: 20 .. 180 below the floor at z 300 lies 0.24 .. 0.56 below the centre.
    EXPECT_EQ(Pixel(kPlaneGlSize / 2, 45), 0xFF0000u) << "the mirrored red in the floor";
    EXPECT_EQ(Pixel(kPlaneGlSize / 2, 20), 0x000000u) << "nothing above the floor";
    EXPECT_EQ(Pixel(10, 45), 0x000000u) << "the floor beside the reflection";
}

// A one-sided square seen from its front is seen from its front in the mirror too: the mirrored view
// swaps the culled side while it draws, and the culling comes back afterwards.
TEST_F(ReflectionPlaneGl, CullingFollowsTheMirroredWinding)
{
    Stage();
    // The culling code that keeps the square, as the camera sees it directly.
    uint32_t front = 0;
    Frustum direct{};
    for (uint32_t code : {1u, 2u})
    {
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        red->cull = code;
        red->RenderOffscreenView(direct);
        if (Pixel(kPlaneGlSize / 2, kPlaneGlSize / 2) == 0xFF0000u)
            front = code;
    }
    ASSERT_NE(front, 0u) << "one culling code keeps the square";
    qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    red->cull = front;
    qdSetRenderState(QD_RS_CULL, 3 - front, 0);
    plane->PrepareRender();
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), 3 - front) << "the culling came back";
    qdSetRenderState(QD_RS_CULL, 0, 0); // the group quad itself is not in question
    plane->Render1(nullptr);
    EXPECT_EQ(Pixel(kPlaneGlSize / 2, 45), 0xFF0000u) << "the mirrored square kept its front";
}

// A blurred group draws its mirrored scene into the blurred target as the grid's added copies, and the
// floor shows that target: the red stays red (each of the four copies adds a quarter of it).
TEST_F(ReflectionPlaneGl, ABlurredFloorShowsTheBlurredTarget)
{
    Stage();
    plane->PrepareRender(); // this frame's slots handed out once already
    ASSERT_EQ(plane->record->sourceSlot, &ReflectionSourcePool().slots[0]);
    plane->blurred = true;
    ReflectionGroupPrepare(*plane->record);
    ASSERT_NE(plane->record->groupFlags & REFLECTION_GROUP_BLURRED, 0u);
    ASSERT_NE(plane->record->blurBuffer, nullptr);
    EXPECT_FALSE(ReflectionBlurInto(*plane->record)) << "no blurred target handed out yet";
    AllocateReflectionSlots(world);
    ASSERT_EQ(ReflectionBlurredPool().count, 1);
    ASSERT_NE(ReflectionBlurredPool().slots[0].target, nullptr);

    plane->PrepareRender(); // the pools were made again: the same frame hands out anew
    ASSERT_EQ(plane->record->blurredSlot, &ReflectionBlurredPool().slots[0]);
    EXPECT_FALSE(plane->record->blurRefill) << "the grid was written";
    plane->Render1(nullptr);
    const uint32_t p = Pixel(kPlaneGlSize / 2, 45);
    EXPECT_GE(p >> 16, 0xE0u) << std::hex << p;
    EXPECT_EQ(p & 0xFFFF, 0u) << std::hex << p;
    EXPECT_EQ(Pixel(kPlaneGlSize / 2, 20), 0x000000u) << "nothing above the floor";
}

// A floor whose class names a target node shows the scene from there: the view's inverse, the mirror
// matrix and the target transform place the camera; the scene's camera comes back afterwards.
TEST_F(ReflectionPlaneGl, ALinkedFloorSeesFromItsTarget)
{
    Stage();
    CFWorldNode* target = MakeNode("floorTarget");
    auto* t = new Transform();
    t->SetPosition({1000, 0, 0, 1});
    target->CommittedTransform() = t;
    target->LinkAsSibling(SectorAt(1), nullptr);
    NodeReferenceSet(&plane->target, target);
    ReflectionGroupBuild(*plane->record);
    ASSERT_EQ(plane->record->groupFlags & REFLECTION_GROUP_NO_TARGET, 0u);
    plane->PrepareRender();
    EXPECT_EQ(red->views, 1);
    // The camera at (0, 100, -200) seen from the floor at z 200 lands at (0, -400, -100) in the floor's
    // turned frame, and the target stands 1000 along x.
    EXPECT_NEAR(red->eyeSeen.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(red->eyeSeen.y, -400.0f, 1e-3f);
    EXPECT_NEAR(red->eyeSeen.z, -100.0f, 1e-3f);
    EXPECT_FLOAT_EQ(qdDisplay.transforms.cameraPosition.y, 100.0f);
    plane->target = {0, 0, kNoNodeHandle, 0, nullptr};
    target->CommittedTransform() = nullptr;
    t->Release(0);
    target->Unlink();
    target->Release();
}

// Each frame a seen group's tinted cross-generation members take their view key from the camera.
TEST_F(ReflectionPlaneGl, TheFrameGivesTintedMembersTheirViewKeys)
{
    Stage();
    plane->planeFlags |= REFLECTION_CROSS_GEN_CLASS | REFLECTION_TINTED;
    plane->PrepareRender();
    // From (0, 100, -200) to the floor's middle at (0, 0, 200): 100 down over a reach of sqrt(170000).
    EXPECT_NEAR(plane->viewKey, 100.0f / std::sqrt(170000.0f), 1e-6f);
}
