// A prop's actor as a shadow caster on the OpenGL device (headless): a soft skin of the skinned stock
// format, bound to its one bone, draws its depth into the projector's target where it stands, through the
// skinned caster pair with its bias and its pose's bone palette; the target keeps its clear value beside it.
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
#include "support/ActorImageBuilder.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
constexpr int kScDisplaySize = 64;
constexpr uint16_t kScTargetSize = 32;
constexpr uint32_t kScStride = 60; // the skinned stock format's vertex
constexpr float kScBindOffset = 30.0f;

// A square 40 wide around its owner as a soft skin of the skinned stock format: every vertex wholly on
// bone index 0 (the first palette slot), which the model's one bone (slot 0, identity inverse bind) fills.
std::vector<uint8_t> ScSkinnedSquareImage()
{
    ActorImageBuilder b{1};
    const uint32_t bone = b.AddNode(QA_KIND_BONE, "bone", 0);
    b.Put32(bone + QA_NODE_BONE_SLOT, 0);
    for (uint32_t i = 0; i < 4; ++i)
        b.PutF(bone + QA_NODE_INVERSE_BIND + i * 20, 1.0f);
    b.PutF(bone + QA_NODE_INVERSE_BIND + 48, -kScBindOffset); // the skin was modelled aside the bone
    ActorImageBuilder::Geometry g;
    g.vertexCount = 4;
    g.vertexStride = kScStride;
    g.formatHash = qkNameHash("sc_skinned_format");
    g.indexCount = 6;
    g.batches = {ActorImageBuilder::Batch{}};
    g.groups[0] = 1;
    g.boneSlots = {0};
    const uint32_t skin = b.AddSoftSkin(g);
    b.SetFlags(b.Flags() | QA_MF_SOLID_PRIMS);
    const uint32_t data = b.Get32(skin + 4);
    const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        const uint32_t at = data + v * kScStride;
        for (uint32_t k = 0; k < kScStride; ++k)
            b.Put8(at + k, 0);
        b.PutF(at + 0, corners[v][0] + kScBindOffset), b.PutF(at + 4, corners[v][1]), b.PutF(at + 8, 0.0f);
        b.PutF(at + 12, 1.0f); // weights: all on the first index
        // indices (0, 0, 0) at 24 stay zero
        b.PutF(at + 44, -1.0f);       // normal
        b.Put32(at + 48, 0xFFFFFFFFu); // colour
    }
    const uint32_t indices = b.Get32(skin + QA_SKIN_INDICES);
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2};
    for (uint32_t i = 0; i < 6; ++i)
        b.Put16(indices + i * 2, order[i]);
    const uint32_t prim = b.Get32(skin + 16);
    b.Put8(prim + 0, 4);   // triangle list
    b.Put16(prim + 2, 4);  // vertices
    b.Put16(prim + 6, 2);  // triangles
    b.Put32(prim + 68, 0); // first index
    b.Put16(prim + 72, 0); // lowest vertex index
    return b.Build();
}

// The skinned stock format as a packaged vertex format.
std::vector<uint8_t> ScSkinnedFormatImage()
{
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(*qdGetStockVertexFormatDesc(9), image.data() + 48);
    image[576] = 9;
    return image;
}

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

    CFCamera viewer;
    CFCamera* savedCamera = CurrentCamera;
    CFWorldNode* projectorNode = nullptr;
    CFBehaviourShadowMapProjector* projector = nullptr;
    std::vector<CFWorldNode*> placed;
};
} // namespace

TEST_F(ShadowCasterGl, ASkinnedCasterDrawsItsDepthWithItsPosesPalette)
{
    ActorTestModel loaded(ScSkinnedSquareImage(), "ACTR", QA_RES_ACTOR,
                          {{"VTXD", qkNameHash("sc_skinned_format"), ScSkinnedFormatImage()}});
    ASSERT_NE(loaded.model, nullptr) << loaded.log;

    const Vec4 at = {0, 0, 100, 1};
    CFWorldNode* n = Placed("caster", at, NODE_VIEW_TESTED | NODE_HAS_PROP);
    CFBehaviourProp prop(n);
    ASSERT_TRUE(n->Behaviours().AddBehaviour(&prop));
    root->AddToCategory(n, 0);
    n->GetDrawRecord(false)->cullResult = 2;
    auto* actor = new CFActorResource(0, 0u, 1, ACTOR_IN_PASS1, 0);
    actor->m_models[0] = loaded.model;
    actor->m_lodCount = 1;
    ASSERT_EQ(actor->OnBound(), 1);
    actor->m_flags |= RESF_LOADED;
    actor->m_flags1 |= ACTOR_IN_PASS1 | ACTOR_DIRTY_B;
    actor->m_owner.flags = &n->CommittedTransform()->flags;
    actor->m_owner.position = &n->CommittedTransform()->position;
    prop.actor = actor;
    ASSERT_NE(actor->Instance(), nullptr);

    // The bias brings the caster's clip depth into the target's colour range.
    projector->bias = -89.6f;
    projector->RenderShadowMap(world);
    const Matrix44& vp = projector->viewProjection;
    const float depth = at.x * vp.m[0][2] + at.y * vp.m[1][2] + at.z * vp.m[2][2] + vp.m[3][2] + projector->bias;
    ASSERT_GT(depth, 0.1f);
    ASSERT_LT(depth, 0.9f);
    // Across the middle row: the caster's depth where the posed square stands (0.4 of the map around its
    // middle), the clear value beside it. Unposed, the square would stand to the right of the middle.
    const float edge = (20.0f * vp.m[0][0] + at.z * vp.m[2][0] + vp.m[3][0]) /
                       (20.0f * vp.m[0][3] + at.z * vp.m[2][3] + vp.m[3][3]); // the right edge, -1..1
    ASSERT_GT(edge, 0.1f);
    ASSERT_LT(edge, 0.8f);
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
            EXPECT_NEAR(double(p & 0xFF), double(depth) * 255.0, 2.0) << "column " << x << std::hex << " " << p;
        }
        else
            EXPECT_EQ(p & 0x00FFFFFFu, 0u) << "column " << x;
    }
    EXPECT_GE(covered, 4);
    EXPECT_EQ(qdVertexShaderOverrides(), 0u) << "the pass gives its pair back";
    EXPECT_EQ(qdPixelShaderOverrides(), 0u);
    EXPECT_FALSE(projector->skinnedShaders);

    n->Behaviours().RemoveBehaviour(&prop);
    prop.actor = nullptr;
    actor->m_models[0] = nullptr;
    actor->Release();
}
