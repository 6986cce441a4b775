// Shadow-map behaviours: when a projector may render, the projector camera's shape from its light, and
// the receiver's copy without its projector node.
#include <gtest/gtest.h>

#include "../actor/ActorTestModel.h"
#include "actor/qActorRender.h"
#include "app/contexts/CFCamera.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "display/qdDisplayState.h"
#include "display/qdDisplay.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "display/qdProjectedShadow.h"
#include "display/qdShader.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"
#include "world/SectorRenderArrays.h"
#include "world/SectorTestWorld.h"
#include "world/WorldRooms.h"

namespace
{
// Fixture for the shadow-map tests: it remembers the global CurrentCamera and puts it back in
// TearDown, so tests that point it at a stack camera, or at null, don't leave it dangling for
// later tests.
class ShadowMaps : public SectorWorld
{
  protected:
    void TearDown() override
    {
        CurrentCamera = savedCamera;
        SectorWorld::TearDown();
    }
    // Set when the fixture is constructed, which is before SetUp and before any test body changes
    // CurrentCamera.
    CFCamera* savedCamera = CurrentCamera;
};

// MayRender needs three things: the PROJECTOR_ON flag, an enabled node and a non-null
// CurrentCamera; the opening expectation shows all three together are enough.
TEST_F(ShadowMaps, ADisabledOrSwitchedOffProjectorMayNotRender)
{
    CFWorldNode* n = MakeNode("projector");
    CFBehaviourShadowMapProjector projector(n);
    CFCamera current;
    CurrentCamera = &current;
    EXPECT_TRUE(projector.MayRender());
    // Each step clears one condition and restores it before clearing the next, so each false
    // result has exactly one cause.
    projector.projectorFlags &= ~PROJECTOR_ON;
    EXPECT_FALSE(projector.MayRender());
    projector.projectorFlags |= PROJECTOR_ON;
    n->StateFlags() &= ~NODE_STATE_ENABLED;
    EXPECT_FALSE(projector.MayRender());
    n->StateFlags() |= NODE_STATE_ENABLED;
    CurrentCamera = nullptr;
    EXPECT_FALSE(projector.MayRender());
}

TEST_F(ShadowMaps, TheCameraTakesTheLightsShape)
{
    // One row per light kind: the light type written into the light, whether the node has fixed
    // bounds, and the camera shape expected after the stage runs.
    struct Case
    {
        const char* what;
        uint32_t type;
        bool fixedBounds;
        bool ortho;
        float fovH, fovV;
    };
    // In the fixed-bounds row, the expected 8 and 6 are twice the box's largest reach from the
    // origin on x (4, from -4) and on y (3).
    const Case cases[] = {
        {"directional, bounds not fixed", 1, false, true, 1000.0f, 1000.0f},
        {"directional, fixed bounds", 1, true, true, 8.0f, 6.0f},
        {"spot", 3, false, false, 57.29578f, 57.29578f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Created fresh on every pass, so each row starts with its own node and flags.
        CFWorldNode* n = MakeNode("light", 0, true);
        if (c.fixedBounds)
            n->StateFlags() |= LIGHT_NODE_FIXED_BOUNDS;
        // The node's box in its data slot, with corners (-4,-1,-1) and (2,3,1).
        n->data->box[n->slot] = {{-4, -1, -1, 1}, {2, 3, 1, 1}};
        CFBehaviourLight light(n);
        light.lightType = c.type;
        light.extent[1] = 1.0f;
        // The light must be among the node's behaviours before InitialiseStage runs. It is removed
        // at the end of the pass because the stack object dies with the iteration.
        ASSERT_TRUE(n->Behaviours().AddBehaviour(&light));
        CFBehaviourShadowMapProjector projector(n);
        projector.InitialiseStage(world, 2);
        // Only the orthographic bit is compared, since other camera flags may be set.
        EXPECT_EQ((projector.camera.flags & CAMERA_ORTHOGRAPHIC) != 0, c.ortho);
        EXPECT_FLOAT_EQ(projector.camera.fovH, c.fovH);
        EXPECT_FLOAT_EQ(projector.camera.fovV, c.fovV);
        n->Behaviours().RemoveBehaviour(&light);
    }
}

// Each m_flags1 bit suppresses one mark: 0x4000 drops ACTOR_OP_ROOT_APPLIED and 0x2000 drops
// ACTOR_OP_NODES_STALE. With both bits set, m_opFlags stays 0.
TEST_F(ShadowMaps, APropsActorIsBroughtUpToDateUnlessItKeepsItsRootOrMatrices)
{
    struct Case
    {
        const char* what;
        uint32_t keeps;
        uint32_t marks;
    };
    const Case cases[] = {{"keeps nothing", 0, ACTOR_OP_ROOT_APPLIED | ACTOR_OP_NODES_STALE},
                          {"keeps its root", 0x4000, ACTOR_OP_NODES_STALE},
                          {"keeps its matrices", 0x2000, ACTOR_OP_ROOT_APPLIED},
                          {"keeps both", 0x6000, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFWorldNode* n = MakeNode("prop");
        CFBehaviourProp prop(n);
        CFActorResource actor(RES_NO_PACKAGE, 0x78u, 0, 0, 0);
        actor.m_flags1 |= c.keeps;
        // Zeroed so that the comparison sees only the marks this call sets.
        actor.m_opFlags = 0;
        prop.actor = &actor;
        BringPropActorUpToDate(&prop);
        EXPECT_EQ(actor.m_opFlags, c.marks);
        // Unhooked because actor is declared after prop and is destroyed first at the end of the
        // pass.
        prop.actor = nullptr;
    }
    // A null prop must be accepted without a crash.
    BringPropActorUpToDate(nullptr); // nothing to do
}

// The engine's render-array hooks: a prop node drawn in two arrays prepares once per array draw, and its
// actor's root is refreshed there unless the actor keeps it.
TEST_F(ShadowMaps, ThePropsActorIsBroughtUpToDateInTheRenderArrays)
{
    // Installs the render-array hooks engine-wide; they are removed at the end of the test so
    // later tests draw without them.
    const SectorRenderArrayHooks hooks = {nullptr, ResetNodeRenderState, BringPropActorUpToDate};
    SetSectorRenderArrayHooks(&hooks);
    // Two arrays, and the same node goes into slot 0 of both.
    ASSERT_TRUE(root->AllocateRenderArrays(2));
    for (uint32_t keeps : {0u, 0x4000u})
    {
        SCOPED_TRACE(keeps ? "keeps its root" : "refreshed");
        CFWorldNode* n = MakeNode("prop");
        CFBehaviourProp prop(n);
        ASSERT_TRUE(n->Behaviours().AddBehaviour(&prop));
        // In view without a view test, so that no view is needed.
        n->FeatureFlags() =
            (n->FeatureFlags() & ~NODE_VIEW_TESTED) | NODE_IN_VIEW | NODE_HAS_PROP | NODE_PREPARE_RENDER;
        CFActorResource actor(RES_NO_PACKAGE, 0x78u, 0, 0, 0);
        actor.m_flags1 |= keeps;
        actor.m_opFlags = 0;
        prop.actor = &actor;
        root->renderArrays[0].nodes[0] = n;
        root->renderArrays[1].nodes[0] = n;
        // With keeps 0 the root must be applied; with 0x4000 it must not, even though the node was
        // drawn in two arrays.
        root->RenderArrays(nullptr, nullptr, 0, nullptr);
        EXPECT_EQ((actor.m_opFlags & ACTOR_OP_ROOT_APPLIED) != 0, keeps == 0);
        // Drawing the arrays also marks the node as prepared in the shadow pass.
        EXPECT_NE(n->FeatureFlags() & NODE_PREPARED_IN_SHADOW_PASS, 0u);
        // The slots are emptied before prop and its node go away, so the arrays keep no pointer to
        // a finished iteration.
        root->renderArrays[0].nodes[0] = root->renderArrays[1].nodes[0] = nullptr;
        n->Behaviours().RemoveBehaviour(&prop);
        prop.actor = nullptr;
    }
    SetSectorRenderArrayHooks(nullptr);
}

TEST_F(ShadowMaps, ACopiedReceiverHasNoProjectorNode)
{
    CFWorldNode* projectorNode = MakeNode("sun");
    CFBehaviourShadowMapReceiver receiver(MakeNode("crate"));
    // The projector is taken by name hash; the node pointer is set by hand below, as a resolved
    // projector would be.
    ShadowReceiverTakeProjector(&receiver, H("sun"));
    EXPECT_EQ(receiver.projectorHash, H("sun"));
    receiver.projectorNode = projectorNode;
    receiver.enabledFlags = 0;
    CFBehaviourShadowMapReceiver copy(MakeNode("crate copy"));
    // CopyTo must not carry projectorNode across, so the copy has to find its projector again.
    receiver.CopyTo(&copy, nullptr, copy.node, nullptr);
    EXPECT_EQ(copy.projectorNode, nullptr);
    // The source's enabled flags were zeroed, so the copy's low bit must be clear as well.
    EXPECT_EQ(copy.enabledFlags & 1u, 0u);
}

// ApplyProjectedShadow uses the receiver's own projector node. A copy without one falls back to
// the projector on the first light in the list. It reports whether a shadow was set, stamps the
// projector's lastUsedFrame and publishes the texture, the light and the matrix through
// qdProjectedShadow.
TEST_F(ShadowMaps, AReceiverTakesItsProjectorOrTheFirstLightsAndACopyFallsBack)
{
    // Two lit nodes, each with a projector that has a target: "sun" named by the receiver, "lamp" the
    // first light of the prop's list.
    RenderTarget sunTarget{}, lampTarget{};
    CFWorldNode* sunNode = MakeNode("sun");
    CFWorldNode* lampNode = MakeNode("lamp");
    CFBehaviourLight sunLight(sunNode), lampLight(lampNode);
    CFBehaviourShadowMapProjector sun(sunNode), lamp(lampNode);
    for (CFBehaviour* b : {static_cast<CFBehaviour*>(&sunLight), static_cast<CFBehaviour*>(&sun)})
        ASSERT_TRUE(sunNode->Behaviours().AddBehaviour(b));
    for (CFBehaviour* b : {static_cast<CFBehaviour*>(&lampLight), static_cast<CFBehaviour*>(&lamp)})
        ASSERT_TRUE(lampNode->Behaviours().AddBehaviour(b));
    sun.shadowTarget = &sunTarget;
    lamp.shadowTarget = &lampTarget;
    // A marker value, so that matrices[0] can be seen to come from the sun's view-projection.
    sun.viewProjection.m[0][0] = 7.0f;

    CFWorldNode* crate = MakeNode("crate");
    CFBehaviourShadowMapReceiver receiver(crate);
    ASSERT_TRUE(crate->Behaviours().AddBehaviour(&receiver));
    receiver.projectorNode = sunNode;
    CFWorldNode* copyNode = MakeNode("crate copy");
    CFBehaviourShadowMapReceiver copy(copyNode);
    ASSERT_TRUE(copyNode->Behaviours().AddBehaviour(&copy));
    receiver.CopyTo(&copy, nullptr, copyNode, nullptr);

    // A one-entry list that holds the lamp's light; none has a count of 0.
    LightList lit = {};
    lit.capacity = lit.count = 1;
    lit.entries[0].light = &lampLight;
    LightList none = {};
    // A recognisable frame number for the lastUsedFrame stamp; it is reset to 0 at the end.
    qdDisplay.frameCounter = 41;
    struct Case
    {
        const char* what;
        CFWorldNode* node;
        const LightList* lights;
        uint32_t sunFlags;
        RenderTarget* shadow; // null: none falls
        const void* light;
    };
    // The last row shows that a receiver whose own projector is off gets no shadow, and does not
    // fall back to the lamp in its light list.
    const Case cases[] = {
        {"the receiver's projector", crate, &lit, PROJECTOR_ON, &sunTarget, &sunLight},
        {"a copy: the first light's", copyNode, &lit, PROJECTOR_ON, &lampTarget, &lampLight},
        {"a copy without lights", copyNode, &none, PROJECTOR_ON, nullptr, nullptr},
        {"the receiver's projector switched off", crate, &lit, 0, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row starts with no projected shadow and with unstamped projectors.
        qdClearProjectedShadow();
        sun.lastUsedFrame = lamp.lastUsedFrame = 0;
        sun.projectorFlags = c.sunFlags;
        EXPECT_EQ(ApplyProjectedShadow(c.node, c.lights), c.shadow != nullptr);
        EXPECT_EQ(qdProjectedShadow().texture, c.shadow);
        EXPECT_EQ(qdProjectedShadow().light, c.light);
        if (c.shadow == &sunTarget)
        {
            EXPECT_EQ(sun.lastUsedFrame, 41u);
            EXPECT_FLOAT_EQ(qdProjectedShadow().matrices[0].m[0][0], 7.0f);
        }
        if (c.shadow == &lampTarget)
            EXPECT_EQ(lamp.lastUsedFrame, 41u);
    }
    lamp.shadowTarget = nullptr;
    // A copy lit by the lamp still gets no shadow once the lamp's projector has no target.
    EXPECT_FALSE(ApplyProjectedShadow(copyNode, &lit)) << "a projector without its target";
    // Ending the shadow clears the published texture.
    EndProjectedShadow();
    EXPECT_EQ(qdProjectedShadow().texture, nullptr);
    sunNode->Behaviours().RemoveBehaviour(&sunLight);
    sunNode->Behaviours().RemoveBehaviour(&sun);
    lampNode->Behaviours().RemoveBehaviour(&lampLight);
    lampNode->Behaviours().RemoveBehaviour(&lamp);
    crate->Behaviours().RemoveBehaviour(&receiver);
    copyNode->Behaviours().RemoveBehaviour(&copy);
    qdDisplay.frameCounter = 0;
}

} // namespace

namespace
{
// Shadow maps on the null display with the actor layer's built-in shaders.
class SkinnedCasters : public ShadowMaps
{
  protected:
    // Opens a 64x64 windowed display on the null backend with the default display parameters, then
    // starts the actor renderer. Both must succeed before the built-in shaders can be looked up.
    void SetUp() override
    {
        ShadowMaps::SetUp();
        qdSetDisplayBackend(plGfxBackend::Null);
        qdDisplayParams = DisplayParams{};
        ASSERT_EQ(qdInitDisplay(), 1);
        ASSERT_EQ(qdOpenDisplay(64, 64, 32, 24, QD_DISPLAY_WINDOWED), 1);
        ASSERT_EQ(qActorRenderInit(), 1);
    }
    // Shuts down in reverse order, then sets the backend back to OpenGL for later fixtures.
    void TearDown() override
    {
        qActorRenderShutdown();
        qdShutdownDisplay();
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        ShadowMaps::TearDown();
    }
};

// A one-mesh model in the stock format given.
std::vector<uint8_t> SkCasterImage(uint8_t format)
{
    ActorImageBuilder b{2};
    const uint32_t node = b.AddNode(2, "mesh", 0);
    ActorImageBuilder::Geometry g;
    g.stockFormat = format;
    g.vertexStride = 128; // room for any stock format's vertices
    g.batches = {{0, {}}};
    g.groups[0] = 1;
    b.AddMesh(node, g);
    return b.Build();
}

// A model with one soft skin whose vertices are in the stock format given (named by a packaged format).
std::vector<uint8_t> SkSoftSkinImage()
{
    // The mesh's vertex format is named by hash rather than a stock id; the test supplies a VTXD
    // resource of that name.
    ActorImageBuilder b{2};
    b.AddNode(1, "bone", 0);
    ActorImageBuilder::Geometry g;
    g.formatHash = qkNameHash("sk_soft_format");
    g.vertexStride = 128;
    g.batches = {{0, {}}};
    g.groups[0] = 1;
    g.boneSlots = {0};
    b.AddSoftSkin(g);
    return b.Build();
}

// A 580-byte, zero-filled vertex-format image: the stock format's description is encoded from
// offset 48, and the format id is stored at byte 576.
std::vector<uint8_t> SkFormatImage(uint8_t format)
{
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(*qdGetStockVertexFormatDesc(format), image.data() + 48);
    image[576] = format;
    return image;
}
} // namespace

// PrepareCaster swaps in built-in vertex shader 33 and pixel shader 32, and writes the projector's
// bias into cBias, only for skinned formats (9 and 31 here, and a soft skin in 9). A rigid mesh
// and a soft skin in format 10 leave the current shader alone. EndShadowPass always drops the
// overrides.
TEST_F(SkinnedCasters, SkinnedModelsDrawThroughTheSkinnedPairWithTheBias)
{
    ShaderRecord* skinnedVs = qdGetBuiltinVertexShader(33);
    ShaderRecord* skinnedPs = qdGetBuiltinPixelShader(32);
    ASSERT_NE(skinnedVs, nullptr);
    ASSERT_NE(skinnedPs, nullptr);
    struct Case
    {
        const char* what;
        uint8_t format;
        bool soft, skinned;
    };
    const Case cases[] = {{"format 9", 9, false, true},
                          {"format 31", 31, false, true},
                          {"a rigid mesh", 13, false, false},
                          {"a soft skin in format 9", 9, true, true},
                          {"a soft skin in format 10", 10, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A soft skin gets its format from the packaged VTXD resource; the other rows use a stock
        // format directly.
        ActorTestModel model = c.soft ? ActorTestModel(SkSoftSkinImage(), "ACTR", QA_RES_ACTOR,
                                                       {{"VTXD", qkNameHash("sk_soft_format"), SkFormatImage(c.format)}})
                                      : ActorTestModel(SkCasterImage(c.format));
        ASSERT_NE(model.model, nullptr) << model.log;
        CFWorldNode* n = MakeNode("caster");
        n->FeatureFlags() |= NODE_HAS_PROP;
        CFBehaviourProp prop(n);
        ASSERT_TRUE(n->Behaviours().AddBehaviour(&prop));
        // Heap-allocated and freed with Release at the end of each pass. The model, which belongs
        // to model, is unhooked first.
        auto* actor = new CFActorResource(0, 0u, 2, 0, 0);
        actor->m_models[0] = model.model;
        ASSERT_EQ(actor->OnBound(), 1);
        // Marked loaded after OnBound, before an instance is asked for.
        actor->m_flags |= RESF_LOADED;
        prop.actor = actor;
        ASSERT_NE(actor->Instance(), nullptr);

        // A projector without a node; only its caster preparation and pass end are exercised.
        CFBehaviourShadowMapProjector projector(nullptr);
        projector.bias = 7.0f;
        // In the non-skinned rows the vertex shader must still be this one after preparing.
        ShaderRecord* before = qdGetVertexShader();
        EXPECT_TRUE(projector.PrepareCaster(n));
        if (c.skinned)
        {
            EXPECT_EQ(qdGetVertexShader(), skinnedVs);
            EXPECT_EQ(qdGetPixelShader(), skinnedPs);
            EXPECT_EQ(qdVertexShaderOverrides(), 1u);
            ShaderConstantHandle h;
            qdShaderFindConstant(&h, skinnedVs, "cBias", 0);
            ASSERT_NE(h.blockKind, 0u);
            // The bias of 7 set above must appear at the cBias constant of the skinned vertex
            // shader.
            EXPECT_EQ(qdShaderConstantAddress(skinnedVs, h)[0], 7.0f);
        }
        else
        {
            EXPECT_EQ(qdGetVertexShader(), before);
            EXPECT_EQ(qdVertexShaderOverrides(), 0u);
        }
        projector.EndShadowPass();
        EXPECT_EQ(qdVertexShaderOverrides(), 0u);
        EXPECT_EQ(qdPixelShaderOverrides(), 0u);
        EXPECT_FALSE(projector.skinnedShaders);
        n->Behaviours().RemoveBehaviour(&prop);
        prop.actor = nullptr;
        actor->m_models[0] = nullptr;
        actor->Release();
    }
}
