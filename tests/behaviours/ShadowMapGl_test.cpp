// The shadow-map projector's pass on the OpenGL device (headless: SDL's offscreen driver and a software
// GL): a square in front of the projector lands in the shadow target, a caster behind it does not, and
// the target, states and camera the pass found come back; a projector that may not render leaves all of
// it alone.
#include <gtest/gtest.h>

#include <cstring>

#include "app/contexts/CFCamera.h"
#include "app/support/Ease.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdProjectedShadow.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/CFMode_World.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Size of the window; the fixture's shadow target is 32 square.
constexpr int kShadowGlSize = 64;
constexpr uint16_t kShadowSize = 32;

// Vertex layout passed to qdDrawVertices: position, normal, packed colour, texture coordinates.
struct ShadowGlVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Draws a white square 40 wide, centred on its node, in the alternate draw; counts its draws.
class SquareCaster : public CFBehaviour
{
  public:
    // Built without a node; Caster attaches it afterwards.
    SquareCaster() : CFBehaviour(nullptr, BK_USER) {}
    void RenderAlternate(CFDisplayContext*) override
    {
        ++draws;
        const Vec4 at = node->CommittedTransform()->position;
        // With an identity world transform, the corners below are world positions, offset by 20
        // from the node's committed position.
        qdSetWorldIdentity();
        const uint32_t white = 0xFFFFFFFFu;
        // Strip order: top-left, top-right, bottom-left, bottom-right. The normals are zero
        // because only colour is checked.
        const ShadowGlVertex quad[4] = {{at.x - 20, at.y + 20, at.z, 0, 0, 0, white, 0, 0},
                                     {at.x + 20, at.y + 20, at.z, 0, 0, 0, white, 1, 0},
                                     {at.x - 20, at.y - 20, at.z, 0, 0, 0, white, 0, 1},
                                     {at.x + 20, at.y - 20, at.z, 0, 0, 0, white, 1, 1}};
        qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, quad, 4);
    }
    int draws = 0;
};

class ShadowMapGl : public SectorWorld
{
  protected:
    // A member, so the driver variable is set before SetUp opens the display and stays set for the
    // fixture's life.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        SectorWorld::SetUp();
        if (!OpenGlTestDisplay(kShadowGlSize, kShadowGlSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        // Clears to black; the pixel checks mask alpha away, so the 127 alpha does not matter.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        root->flags |= SECTOR_SHOWN;

        // The projector sits at the origin with a 90 by 90 degree field of view, applied at once
        // and committed by Update. Its 32-square target has its own depth buffer.
        projectorNode = Placed("sun", {0, 0, 0, 1}, 0);
        projector = new CFBehaviourShadowMapProjector(projectorNode);
        projector->camera.SetFieldOfView(90.0f, 90.0f, EASE_AT_ONCE, 0.0f);
        projector->camera.Update();
        projector->shadowTarget = qdCreateRenderTarget(kShadowSize, kShadowSize, 32, 24, QD_RT_OWN_DEPTH, 1, nullptr);
        ASSERT_NE(projector->shadowTarget, nullptr);
        // Front is at z 100 and behind at z -100; only front is expected to fall inside the
        // projector's view.
        front = Caster("front", {0, 0, 100, 1});
        behind = Caster("behind", {0, 0, -100, 1});
        // A non-null current camera is one of the conditions for MayRender.
        CurrentCamera = &viewer;
    }
    void TearDown() override
    {
        CurrentCamera = savedCamera;
        // The target is destroyed here only when the projector does not own it. A test that
        // deletes the projector itself sets the pointer to null, and then this step is skipped.
        if (projector && projector->shadowTarget && !projector->ownsTarget)
            qdDestroyRenderTarget(projector->shadowTarget);
        delete projector;
        for (CFWorldNode* n : placed)
        {
            // Placed allocates a Transform for each node, so each one is freed here.
            delete n->CommittedTransform();
            n->CommittedTransform() = nullptr;
        }
        // The display may be closed if SetUp skipped, so the scene is ended only while it is open.
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        SectorWorld::TearDown();
        // Casters are freed after the world's teardown, while their nodes are gone.
        for (SquareCaster* c : casters)
            delete c;
    }

    CFWorldNode* Placed(const char* name, const Vec4& at, uint32_t features)
    {
        CFWorldNode* n = MakeNode(name, features, true);
        n->NodeSector() = root;
        auto* t = new Transform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        n->data->radius[n->slot] = 25.0f;
        n->data->box[n->slot] = {{-20, -20, -1, 1}, {20, 20, 1, 1}};
        placed.push_back(n);
        return n;
    }
    SquareCaster* Caster(const char* name, const Vec4& at)
    {
        CFWorldNode* n = Placed(name, at, NODE_VIEW_TESTED);
        auto* c = new SquareCaster();
        c->node = n;
        casters.push_back(c);
        EXPECT_TRUE(n->Behaviours().AddBehaviour(c));
        root->AddToCategory(n, 0);
        // Set to a known cull result, so the pass can be checked to leave it as it was.
        n->GetDrawRecord(false)->cullResult = 2;
        return c;
    }

    // The shadow target's pixel as 0xAARRGGBB.
    uint32_t ShadowPixel(int x, int y)
    {
        uint16_t w = 0, h = 0;
        uint32_t pitch = 0;
        uint8_t bpp = 0, format = 0;
        // Four bytes are read per pixel at the locked row pitch. Coordinates outside the target,
        // or a failed lock, give 0.
        const auto* bytes =
            static_cast<const uint8_t*>(qdLockRenderTarget(projector->shadowTarget, &w, &h, &pitch, &bpp, &format, 0, 0, 0));
        EXPECT_NE(bytes, nullptr);
        uint32_t p = 0;
        if (bytes && x < w && y < h)
            memcpy(&p, bytes + size_t(y) * pitch + size_t(x) * 4, 4);
        qdUnlockRenderTarget(projector->shadowTarget, 0, 0, 0);
        return p;
    }

    CFCamera viewer;
    CFCamera* savedCamera = CurrentCamera;
    CFWorldNode* projectorNode = nullptr;
    CFBehaviourShadowMapProjector* projector = nullptr;
    SquareCaster* front = nullptr;
    SquareCaster* behind = nullptr;
    std::vector<CFWorldNode*> placed;
    std::vector<SquareCaster*> casters;
};
} // namespace

TEST_F(ShadowMapGl, TheCasterInViewLandsInTheShadowTarget)
{
    // The target and cull state found before the pass; the pass must restore both.
    RenderTarget* before = qdDisplay.currentTarget;
    const uint32_t cull = qdGetRenderStateValue(QD_RS_CULL, nullptr);
    projector->RenderShadowMap(world);

    EXPECT_EQ(front->draws, 1);
    EXPECT_EQ(behind->draws, 0) << "behind the projector";
    EXPECT_EQ(behind->node->GetDrawRecord(false)->cullResult, 2) << "the culled caster keeps its result";
    EXPECT_EQ(front->node->GetDrawRecord(false)->cullResult, 2);
    // The square covers the middle of the map (40 wide at 100 in a right angle: 0.4 of it); the clear
    // colour is left around it.
    EXPECT_EQ(ShadowPixel(kShadowSize / 2, kShadowSize / 2) & 0x00FFFFFFu, 0x00FFFFFFu);
    EXPECT_EQ(ShadowPixel(1, 1) & 0x00FFFFFFu, 0u);
    // What the pass found came back.
    EXPECT_EQ(qdDisplay.currentTarget, before);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), cull);
    EXPECT_FALSE(qdProjectedShadow().generating);
    EXPECT_EQ(CurrentCamera, &viewer);
    // The projector's camera must be inactive once the pass is over.
    EXPECT_EQ(projector->camera.activeCount, 0);
}

TEST_F(ShadowMapGl, AProjectorThatMayNotRenderLeavesTargetAndStatesAlone)
{
    struct Case
    {
        const char* what;
        bool enabled, on, camera;
    };
    // Each row turns off exactly one of the three MayRender conditions.
    const Case cases[] = {
        {"node disabled", false, true, true},
        {"projector off", true, false, true},
        {"no current camera", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The target holds red; the frame's target stays current.
        RenderTarget* before = qdDisplay.currentTarget;
        // Fills the shadow target with red and switches back, so a skipped pass can be told apart
        // from a cleared one.
        qdSetRenderTarget(projector->shadowTarget, 255, 0, 0, 255, 1.0f, 0, 0xE0000000u);
        qdSetRenderTarget(before, 0, 0, 0, 0, 1.0f, 0, 0);
        const uint32_t red = ShadowPixel(kShadowSize / 2, kShadowSize / 2);
        ASSERT_NE(red & 0x00FFFFFFu, 0u);
        const uint32_t cull = qdGetRenderStateValue(QD_RS_CULL, nullptr);
        projectorNode->StateFlags() = c.enabled ? NODE_STATE_ENABLED | NODE_STATE_VISIBLE : NODE_STATE_VISIBLE;
        // PROJECTOR_CLEAR stays set in every row, so a pass that did run would have cleared the
        // red.
        projector->projectorFlags = c.on ? PROJECTOR_ON | PROJECTOR_CLEAR : PROJECTOR_CLEAR;
        CurrentCamera = c.camera ? &viewer : nullptr;
        projector->RenderShadowMap(world);
        EXPECT_EQ(front->draws, 0);
        EXPECT_EQ(ShadowPixel(kShadowSize / 2, kShadowSize / 2), red) << "the target was not cleared";
        EXPECT_EQ(qdDisplay.currentTarget, before);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), cull);
        EXPECT_EQ(projector->camera.activeCount, 0);
    }
}

// With RenderSectorShadowProjectors as the pre-render hook, a projector listed in its sector gets
// a 512-square target on its first enabled frame and keeps it afterwards. A disabled projector
// gets no target and draws nothing. Deleting the projector takes the target away.
TEST_F(ShadowMapGl, TheFramesCallerMakesTheTargetOnceAndDrawsEachFrame)
{
    // The projector lists in its sector; the target the fixture supplied is taken away.
    qdDestroyRenderTarget(projector->shadowTarget);
    projector->shadowTarget = nullptr;
    root->AddToKindList(projector);
    CFMode_World::SetSectorPreRenderHook(RenderSectorShadowProjectors);
    struct Case
    {
        const char* what;
        bool enabled;
        int draws;
    };
    const Case cases[] = {{"disabled: nothing made or drawn", false, 0}, {"enabled", true, 1}};
    // The count before any target is made; an enabled projector adds exactly one.
    const uint32_t targets = qdRenderTargetCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        projectorNode->StateFlags() = c.enabled ? NODE_STATE_ENABLED | NODE_STATE_VISIBLE : NODE_STATE_VISIBLE;
        RenderTarget* made = nullptr;
        for (int frame = 1; frame <= 2; ++frame)
        {
            front->draws = 0;
            world->RunPreRenderBehaviours();
            EXPECT_EQ(front->draws, c.draws) << frame;
            if (!c.enabled)
            {
                EXPECT_EQ(projector->shadowTarget, nullptr);
                continue;
            }
            ASSERT_NE(projector->shadowTarget, nullptr);
            if (frame == 1)
                made = projector->shadowTarget;
            EXPECT_EQ(projector->shadowTarget, made) << "made once";
            EXPECT_EQ(qdRenderTargetCount(), targets + 1);
            EXPECT_EQ(projector->shadowTarget->width, 512);
            EXPECT_EQ(projector->shadowTarget->height, 512);
            // The front square covers the middle of the 512 map, while a pixel near the corner
            // keeps the black clear colour.
            EXPECT_EQ(ShadowPixel(256, 256) & 0x00FFFFFFu, 0x00FFFFFFu) << frame;
            EXPECT_EQ(ShadowPixel(4, 4) & 0x00FFFFFFu, 0u) << frame;
        }
    }
    CFMode_World::SetSectorPreRenderHook(nullptr);
    root->RemoveFromKindList(projector);
    delete projector;
    // Set to null so that TearDown does not free it a second time.
    projector = nullptr;
    EXPECT_EQ(qdRenderTargetCount(), targets) << "the target goes with the projector";
}
