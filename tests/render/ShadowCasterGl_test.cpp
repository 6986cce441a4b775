// A prop's actor as a shadow caster on the OpenGL device (headless): a soft skin of the skinned stock
// format, bound to its one bone, draws its depth into the projector's target where it stands, through the
// skinned caster pair with its bias and its pose's bone palette, and a rigid mesh of that format through the
// same pair at its node; the target keeps its clear value beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actor/ActorTestModel.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModule.h"
#include "app/contexts/CFCamera.h"
#include "app/support/Ease.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"
#include "render/ActorDraw.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "render/SkinnedSquareActor.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
constexpr int kScDisplaySize = 64;
constexpr uint16_t kScTargetSize = 32;

class ShadowCasterGl : public SectorWorld
{
  protected:
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the software GL driver's own threads are not instrumented";
#endif
        SectorWorld::SetUp();
        if (!OpenGlTestDisplay(kScDisplaySize, kScDisplaySize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        qActorModuleInit();
        InstallActorDrawing();
        root->flags |= SECTOR_SHOWN;
        projectorNode = Placed("sun", {0, 0, 0, 1}, 0);
        projector = new CFBehaviourShadowMapProjector(projectorNode);
        projector->camera.SetFieldOfView(90.0f, 90.0f, EASE_AT_ONCE, 0.0f);
        projector->camera.Update();
        projector->shadowTarget = qdCreateRenderTarget(kScTargetSize, kScTargetSize, 32, 24, QD_RT_OWN_DEPTH, 1,
                                                       nullptr);
        ASSERT_NE(projector->shadowTarget, nullptr);
        CurrentCamera = &viewer;
    }
    void TearDown() override
    {
        CurrentCamera = savedCamera;
        if (projector && projector->shadowTarget)
            qdDestroyRenderTarget(projector->shadowTarget);
        delete projector;
        RemoveActorDrawing();
        if (qActorModuleStarted())
            qActorModuleShutdown();
        for (CFWorldNode* n : placed)
        {
            delete n->CommittedTransform();
            n->CommittedTransform() = nullptr;
        }
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        SectorWorld::TearDown();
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

    // The target's pixel as 0xAARRGGBB.
    uint32_t TargetPixel(int x, int y)
    {
        uint16_t w = 0, h = 0;
        uint32_t pitch = 0;
        uint8_t bpp = 0, format = 0;
        const auto* bytes = static_cast<const uint8_t*>(
            qdLockRenderTarget(projector->shadowTarget, &w, &h, &pitch, &bpp, &format, 0, 0, 0));
        EXPECT_NE(bytes, nullptr);
        uint32_t p = 0;
        if (bytes && x < w && y < h)
            std::memcpy(&p, bytes + size_t(y) * pitch + size_t(x) * 4, 4);
        qdUnlockRenderTarget(projector->shadowTarget, 0, 0, 0);
        return p;
    }

    // A prop at `at` whose actor draws the loaded model.
    CFActorResource* Caster(ActorModel* model, const Vec4& at, CFBehaviourProp** propOut)
    {
        CFWorldNode* n = Placed("caster", at, NODE_VIEW_TESTED | NODE_HAS_PROP);
        auto* prop = new CFBehaviourProp(n);
        EXPECT_TRUE(n->Behaviours().AddBehaviour(prop));
        root->AddToCategory(n, 0);
        n->GetDrawRecord(false)->cullResult = 2;
        auto* actor = new CFActorResource(0, 0u, 1, ACTOR_IN_PASS1, 0);
        actor->m_models[0] = model;
        actor->m_lodCount = 1;
        EXPECT_EQ(actor->OnBound(), 1);
        actor->m_flags |= RESF_LOADED;
        actor->m_flags1 |= ACTOR_IN_PASS1 | ACTOR_DIRTY_B;
        actor->m_owner.flags = &n->CommittedTransform()->flags;
        actor->m_owner.position = &n->CommittedTransform()->position;
        prop->actor = actor;
        *propOut = prop;
        return actor;
    }

    void DropCaster(CFBehaviourProp* prop, CFActorResource* actor)
    {
        prop->node->Behaviours().RemoveBehaviour(prop);
        prop->actor = nullptr;
        actor->m_models[0] = nullptr;
        actor->Release();
        delete prop;
    }

    // Renders the map and checks the middle row: the caster's depth where a square of half-width `half`
    // centred at `at` stands, the clear value beside it.
    void ExpectSquareDepth(const Vec4& at, float half, const char* what)
    {
        // The bias brings the caster's clip depth into the target's colour range.
        projector->bias = -89.6f;
        projector->RenderShadowMap(world);
        const Matrix44& vp = projector->viewProjection;
        const float depth =
            at.x * vp.m[0][2] + at.y * vp.m[1][2] + at.z * vp.m[2][2] + vp.m[3][2] + projector->bias;
        ASSERT_GT(depth, 0.1f) << what;
        ASSERT_LT(depth, 0.9f) << what;
        const float edge = (half * vp.m[0][0] + at.z * vp.m[2][0] + vp.m[3][0]) /
                           (half * vp.m[0][3] + at.z * vp.m[2][3] + vp.m[3][3]); // the right edge, -1..1
        ASSERT_GT(edge, 0.1f) << what;
        ASSERT_LT(edge, 0.8f) << what;
        int covered = 0;
        for (int x = 0; x < kScTargetSize; ++x)
        {
            const float middle = (float(x) + 0.5f) / (kScTargetSize / 2) - 1.0f;
            if (std::fabs(std::fabs(middle) - edge) < 2.0f / kScTargetSize)
                continue; // on the edge
            const uint32_t p = TargetPixel(x, kScTargetSize / 2);
            if (std::fabs(middle) < edge)
            {
                ++covered;
                EXPECT_NEAR(double(p & 0xFF), double(depth) * 255.0, 2.0)
                    << what << ": column " << x << std::hex << " " << p;
            }
            else
                EXPECT_EQ(p & 0x00FFFFFFu, 0u) << what << ": column " << x;
        }
        EXPECT_GE(covered, 4) << what;
        EXPECT_EQ(qdVertexShaderOverrides(), 0u) << what << ": the pass gives its pair back";
        EXPECT_EQ(qdPixelShaderOverrides(), 0u) << what;
        EXPECT_FALSE(projector->skinnedShaders) << what;
    }

    CFCamera viewer;
    CFCamera* savedCamera = CurrentCamera;
    CFWorldNode* projectorNode = nullptr;
    CFBehaviourShadowMapProjector* projector = nullptr;
    std::vector<CFWorldNode*> placed;
};
} // namespace

// Unposed, the soft skin's square would stand to the right of the middle; with a zero palette it collapses.
TEST_F(ShadowCasterGl, ASkinnedCasterDrawsItsDepthWithItsPosesPalette)
{
    ActorTestModel loaded(SkinnedSquareActorImage(20.0f, 30.0f), "ACTR", QA_RES_ACTOR,
                          {{"VTXD", kSkinnedSquareFormat, SkinnedSquareFormatImage()}});
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    const Vec4 at = {0, 0, 100, 1};
    CFBehaviourProp* prop = nullptr;
    CFActorResource* actor = Caster(loaded.model, at, &prop);
    ASSERT_NE(actor->Instance(), nullptr);
    ExpectSquareDepth(at, 20.0f, "soft skin");
    DropCaster(prop, actor);
}

// A rigid mesh of the skinned format on a node is forced through the skinned caster pair too: its node is its
// one bone, so it casts where it stands, whatever palette an earlier skinned caster left behind.
TEST_F(ShadowCasterGl, ARigidMeshOfASkinnedFormatCastsWhereItStands)
{
    const float half = 20.0f;
    ActorTestModel loaded(RigidSkinnedSquareActorImage(half));
    ASSERT_NE(loaded.model, nullptr) << loaded.log;

    // A palette left far away: a draw that keeps it misses the map.
    ShaderRecord* skinned = qdGetBuiltinVertexShader(33);
    ASSERT_NE(skinned, nullptr);
    ShaderConstantHandle palette;
    qdShaderFindConstant(&palette, skinned, "cBoneMatrix", 0);
    float* slots = qdShaderConstantAddress(skinned, palette);
    ASSERT_NE(slots, nullptr);
    for (uint32_t i = 0; i < palette.count; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            slots[i * 4 + k] = (i % 3 == k) ? 1.0f : (k == 3 ? 5000.0f : 0.0f);
    qdShaderConstantChanged(skinned, palette);

    const Vec4 at = {0, 0, 100, 1};
    CFBehaviourProp* prop = nullptr;
    CFActorResource* actor = Caster(loaded.model, at, &prop);
    ASSERT_NE(actor->Instance(), nullptr);
    ExpectSquareDepth(at, half, "rigid mesh");
    DropCaster(prop, actor);
}
