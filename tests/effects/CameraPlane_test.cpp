// The camera plane: its quad, visibility from behind, the render variant its class asks for, a static
// node's single matrix, the world's off-screen flag and a declined request.
#include <gtest/gtest.h>

#include "EffectClassDouble.h"
#include "EffectTestWorld.h"
#include "display/qdRenderState.h"
#include "effects/CFBehaviourCameraPlane.h"
#include "world/CFMode_World.h"

namespace
{
class CameraPlane : public EffectWorld
{
  protected:
    // Runs the two initialise stages in order, 0 then 9. The world's off-screen flag is set only
    // at stage 9.
    void Start(CFBehaviourCameraPlane& p, float width = 200.0f, float height = 100.0f)
    {
        p.width = width;
        p.height = height;
        p.InitialiseStage(world, 0);
        p.InitialiseStage(world, 9);
    }
    // Moves the camera along the y axis by writing the shared display transforms. The plane's
    // normal is +y, so a positive y is in front of it.
    void CameraAt(float y) { qdDisplay.transforms.cameraPosition = Vec4{0.0f, y, 0.0f, 1.0f}; }
};
} // namespace

// Width 200 and height 100 put the corners at x ±100 and z ±50, offset 0.5 along the normal y. The
// order is top-left, top-right, bottom-left, bottom-right, and the last corner takes uv (1, 1).
TEST_F(CameraPlane, TheQuadSpansWidthAndHeightAboutTheNodeOffsetAlongItsNormal)
{
    CFBehaviourCameraPlane p(Placed("screen", {0, 0, 0, 1}));
    Start(p);
    const float want[4][3] = {{-100, 0.5f, 50}, {100, 0.5f, 50}, {-100, 0.5f, -50}, {100, 0.5f, -50}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(p.vertices[i].x, want[i][0], 1e-4f) << i;
        EXPECT_NEAR(p.vertices[i].y, want[i][1], 1e-4f) << i;
        EXPECT_NEAR(p.vertices[i].z, want[i][2], 1e-4f) << i;
        EXPECT_EQ(p.vertices[i].ny, 1.0f);
    }
    EXPECT_EQ(p.vertices[3].u, 1.0f);
    EXPECT_EQ(p.vertices[3].v, 1.0f);
    EXPECT_EQ(p.vertices[0].colour, 0xFFFFFFFFu);
}

// A camera at y -100 is on the back side, so the plane is hidden unless the drawBehind value is
// set. From the front, y 100, it is visible either way.
TEST_F(CameraPlane, ACameraBehindThePlaneHidesItUnlessDrawBehindIsSet)
{
    struct Case
    {
        float cameraY;
        bool drawBehind, visible;
    } cases[] = {{100.0f, false, true}, {-100.0f, false, false}, {-100.0f, true, true}, {100.0f, true, true}};
    for (const Case& c : cases)
    {
        EffectClassDouble data;
        data.Bool(0x4A956024u, c.drawBehind);
        CFBehaviourCameraPlane p(Placed("screen", {0, 0, 0, 1}));
        LentClass<CFBehaviourCameraPlane> lent(p, &data);
        Start(p);
        CameraAt(c.cameraY);
        EXPECT_EQ(p.CameraPlaneIsVisible(), c.visible) << c.cameraY << " " << c.drawBehind;
    }
}

// Only an alpha of 127 with blend 0 or 4 selects variant one. Lowering alpha or picking another
// blend moves the plane to the second render phase.
TEST_F(CameraPlane, OpaqueColourAndBlendModeZeroDrawInVariantOneOthersInVariantTwo)
{
    struct Case
    {
        uint8_t alpha;
        int32_t blend;
        bool variantOne;
    } cases[] = {{127, 0, true}, {127, 4, true}, {100, 0, false}, {127, 1, false}, {0, 4, false}};
    for (const Case& c : cases)
    {
        EffectClassDouble data;
        data.Colour(0x30EDDDA8u, 127, 127, 127, c.alpha).Int(0x68830339u, c.blend);
        CFBehaviourCameraPlane p(Placed("screen", {0, 0, 0, 1}));
        LentClass<CFBehaviourCameraPlane> lent(p, &data);
        Start(p);
        EXPECT_EQ((p.phaseFlags & PHASE_RENDER1) != 0, c.variantOne) << int(c.alpha) << " " << c.blend;
        EXPECT_EQ((p.phaseFlags & PHASE_RENDER2) != 0, !c.variantOne) << int(c.alpha) << " " << c.blend;
        EXPECT_NE(p.phaseFlags & PHASE_PREPARE_RENDER, 0) << "a moving node draws its view";
        // Variant 1 writes depth; the blended variant does not.
        CameraAt(100.0f);
        // The depth-write value is set to 7 first, so the test can see that the draw itself set
        // it.
        qdSetRenderState(QD_RS_DEPTH_WRITE, 7, 0);
        p.CameraPlaneDraw();
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), c.variantOne ? 1u : 0u);
        // Blend state is turned off only for blend mode 4.
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), c.blend == 4 ? 0u : 1u);
    }
}

// Turning the depth test off forces the bias off and the offset to zero, even when bias is asked
// for. Turning the bias on zeroes the offset. Otherwise the offset stays at 0.5, the same distance
// the quad sits along its normal in the first test.
TEST_F(CameraPlane, DepthTestOffClearsBiasAndOffsetAndBiasClearsTheOffset)
{
    struct Case
    {
        bool depthTest, bias;
        bool biasAfter;
        float offsetAfter;
    } cases[] = {{true, false, false, 0.5f}, {true, true, true, 0.0f}, {false, true, false, 0.0f}};
    for (const Case& c : cases)
    {
        EffectClassDouble data;
        data.Bool(0xD97420FFu, c.depthTest).Bool(0x49CCEABDu, c.bias);
        CFBehaviourCameraPlane p(Placed("screen", {0, 0, 0, 1}));
        LentClass<CFBehaviourCameraPlane> lent(p, &data);
        Start(p);
        EXPECT_EQ(p.params.depthBias, c.biasAfter);
        EXPECT_EQ(p.params.offset, c.offsetAfter);
    }
}

// Over three rounds of visibility checks and quad builds, a static node refreshes its matrix once.
// A moving node refreshes it more than once per round.
TEST_F(CameraPlane, AStaticNodeComputesItsMatrixOnce)
{
    for (bool statik : {true, false})
    {
        CFWorldNode* n = Placed("screen", {0, 0, 0, 1});
        if (statik)
            n->StateFlags() |= kEffectNodeStatic;
        CFBehaviourCameraPlane p(n);
        Start(p);
        CameraAt(100.0f);
        for (int i = 0; i < 3; ++i)
        {
            p.CameraPlaneIsVisible();
            p.CameraPlaneComputeQuad();
        }
        if (statik)
            EXPECT_EQ(p.matrixRefreshes, 1u);
        else
            EXPECT_GT(p.matrixRefreshes, 3u);
        n->StateFlags() &= ~kEffectNodeStatic;
    }
}

TEST_F(CameraPlane, TheWorldGetsOffscreenViewsAtItsMainStage)
{
    world->worldFlags &= ~WORLD_OFFSCREEN_VIEWS;
    CFBehaviourCameraPlane p(Placed("screen", {0, 0, 0, 1}));
    p.InitialiseStage(world, 0);
    EXPECT_EQ(world->worldFlags & WORLD_OFFSCREEN_VIEWS, 0u);
    p.InitialiseStage(world, 9);
    EXPECT_EQ(world->worldFlags & WORLD_OFFSCREEN_VIEWS, uint32_t(WORLD_OFFSCREEN_VIEWS));
}

// Only one off-screen request can be open at a time. A declined request is left with open at 0,
// and ending a request that is not the open one changes nothing.
TEST_F(CameraPlane, OneOffscreenRequestAtATimeADeclinedOneLeavesTheTargetAlone)
{
    OffscreenSceneRequest first, second;
    ASSERT_TRUE(world->BeginOffscreenSceneRender(&first, 3, 1));
    EXPECT_EQ(first.open, 1);
    EXPECT_EQ(first.kind, 3);
    EXPECT_FALSE(world->BeginOffscreenSceneRender(&second, 3, 1));
    EXPECT_EQ(second.open, 0);
    // A plane without a target and camera never opens its request.
    CFBehaviourCameraPlane p(Placed("screen", {0, 0, 0, 1}));
    Start(p);
    CameraAt(100.0f);
    // With no render target or camera, the plane never opens its own request, and the first
    // request stays open.
    p.CameraPlaneRenderView();
    EXPECT_EQ(p.open, 0);
    EXPECT_EQ(CFMode_World::OpenOffscreenRequest(), &first);
    world->EndOffscreenSceneRender(&second); // not the open one: nothing
    EXPECT_EQ(CFMode_World::OpenOffscreenRequest(), &first);
    world->EndOffscreenSceneRender(&first);
    EXPECT_EQ(CFMode_World::OpenOffscreenRequest(), nullptr);
    // Once the first request ends, a new one can be opened. It is ended again so that no request
    // stays open past the test.
    EXPECT_TRUE(world->BeginOffscreenSceneRender(&second, 3, 2));
    world->EndOffscreenSceneRender(&second);
}
