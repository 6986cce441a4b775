// A camera plane on the OpenGL device (headless: SDL's offscreen driver and a software GL): the view of
// another camera is drawn into its render target, and the plane's quad shows it.
#include <gtest/gtest.h>

#include "EffectTestWorld.h"
#include "app/contexts/CFCamera.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTransform.h"
#include "effects/CFBehaviourCameraPlane.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/WorldFrame.h"

namespace
{
constexpr int kGlSize = 64;

// A camera behaviour (kind 5) holding a camera the test owns.
class EyeBehaviour : public CFBehaviour
{
  public:
    explicit EyeBehaviour(CFCamera* c) : CFBehaviour(nullptr, BK_CAMERA), camera(c) {}
    CFCamera* camera;
};

CFCamera* EyeOf(CFBehaviour* b)
{
    return b && b->kind == BK_CAMERA ? static_cast<EyeBehaviour*>(b)->camera : nullptr;
}

// A world whose off-screen view is a red square before the eye camera at x 1000.
class RedWorld : public CFMode_World
{
  public:
    void RenderOffscreenView(const Frustum&) override
    {
        ++views;
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
        qdSetWorldIdentity();
        qdSetRenderState(QD_RS_BLEND, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdSetRenderState(QD_RS_CULL, 0, 0);
        const uint32_t red = 0xFFFF0000u;
        const EffectVertex quad[4] = {{900, 100, 50, 0, 0, 0, red, 0, 0},
                                      {1100, 100, 50, 0, 0, 0, red, 1, 0},
                                      {900, -100, 50, 0, 0, 0, red, 0, 1},
                                      {1100, -100, 50, 0, 0, 0, red, 1, 1}};
        qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, quad, 4);
    }
    int views = 0;
};

class CameraPlaneGl : public EffectWorld
{
  protected:
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        EffectWorld::SetUp();
        if (!OpenGlTestDisplay(kGlSize, kGlSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        SetCameraBehaviourReader(EyeOf);
    }
    void TearDown() override
    {
        SetCameraBehaviourReader(nullptr);
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        EffectWorld::TearDown();
    }
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }
};
} // namespace

TEST_F(CameraPlaneGl, ThePlaneShowsWhatItsCameraSees)
{
    // The scene's camera at z -100 looking along +z.
    qdSetCameraPosition(0, 0, -100);
    qdSetCameraRotation(qmIdentityMatrix);
    qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle each way
    qdSetNearFar(1.0f, 1000.0f);
    qdUpdateCameraView();

    // The eye: at x 1000, looking along +z at the red square.
    CFCamera eye;
    eye.position = {1000, 0, -50, 1};
    eye.ownPose.position = eye.position;
    CFWorldNode* eyeNode = Placed("eye", {1000, 0, -50, 1});
    EyeBehaviour eyeBehaviour(&eye);
    eyeBehaviour.node = eyeNode;
    eyeNode->AddBehaviour(&eyeBehaviour);

    // The plane at the origin, its normal (local y) turned towards the scene's camera.
    CFWorldNode* n = Placed("screen", {0, 0, 0, 1});
    const float h = 0.70710677f;
    n->CommittedTransform()->SetRotation(Quaternion{h, 0.0f, 0.0f, h});
    CFBehaviourCameraPlane plane(n);
    plane.width = plane.height = 80.0f;
    RedWorld red;
    red.loadState = 4;
    plane.InitialiseStage(&red, 0);
    plane.params.camera.nameHash = qkNameHash("eye");
    plane.params.blendMode = 4;
    plane.params.depthTest = false;
    RenderTarget* target = qdCreateRenderTarget(32, 32, 32, 24, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    plane.ownTarget = target;
    plane.InitialiseStage(&red, 9);
    ASSERT_TRUE(plane.CameraPlaneIsVisible());
    EXPECT_NE(red.worldFlags & WORLD_OFFSCREEN_VIEWS, 0u);

    plane.PrepareRender();
    EXPECT_EQ(red.views, 1);
    EXPECT_EQ(CFMode_World::OpenOffscreenRequest(), nullptr) << "the request ended";
    plane.Render1(nullptr);
    EXPECT_EQ(Pixel(kGlSize / 2, kGlSize / 2), 0xFF0000u) << "red inside the quad";
    EXPECT_EQ(Pixel(1, 1), 0x000000u) << "nothing outside it";

    eyeNode->RemoveBehaviour(&eyeBehaviour, false, false);
    qdDestroyRenderTarget(target);
}
