// The actors' draw entry on the OpenGL device: an actor's pass draws its model's mesh where its owner
// places it, only for the groups the pass asks for; an instanced model's instances; and the pass kinds' group
// masks.
#include "actor/ActorTestModel.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorModule.h"
#include "actor/qActorModel.h"
#include "actor/qActorRender.h"
#include "display/qdGlTestDisplay.h"
#include "display/qdMaterial.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "render/ActorDraw.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "render/SkinnedSquareActor.h"
#include "support/ColourQuadActor.h"

#include <gtest/gtest.h>

#include <string>

TEST(ActorDrawGroups, EachPassKindDrawsItsGroups)
{
    struct Case
    {
        int passKind;
        uint32_t groups;
    } const cases[] = {{1, 0x1}, {2, 0x2}, {4, 0x4}, {6, 0x6}, {0, 0x7}, {3, 0x7}};
    for (const Case& c : cases)
        EXPECT_EQ(ActorDrawGroupMask(ActorBatchMaskForPass(c.passKind)), c.groups) << "pass " << c.passKind;
}

namespace
{
constexpr uint32_t kAdRed = 0xFFFF0000u;

class ActorDrawGl : public GlPixelTest
{
  protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the software GL driver's own threads are not instrumented";
#endif
        GlPixelTest::SetUp();
        if (IsSkipped())
            return;
        qActorModuleInit();
        InstallActorDrawing();
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
        qSetAmbientColour(127, 127, 127); // unlit meshes show their vertex colours
    }
    void TearDown() override
    {
        RemoveActorDrawing();
        if (qActorModuleStarted())
            qActorModuleShutdown();
        GlPixelTest::TearDown();
    }

    // An actor showing the model as its one level, drawn in the solid pass; with an instance of its own
    // when asked. The owner is set by the caller.
    static CFActorResource* AdActor(ActorModel* model, bool instance)
    {
        auto* actor = new CFActorResource(0, 0u, 0, ACTOR_IN_PASS1, 0);
        actor->m_models[0] = model;
        actor->m_lodCount = 1;
        if (instance)
            actor->m_instance = qActorCreate(nullptr, model, 1, 0, 0, 0);
        return actor;
    }
    static void AdRelease(CFActorResource* actor)
    {
        actor->m_models[0] = nullptr;
        actor->Release();
    }
};
} // namespace

TEST_F(ActorDrawGl, TheSolidPassDrawsTheMeshWhereItsOwnerStands)
{
    ActorTestModel loaded(ColourQuadActorImage(kAdRed, 2.0f));
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    struct Case
    {
        const char* name;
        bool instance;
        float x, z; // the owner's place
        int passKind;
        bool red; // the centre shows the square
    } const cases[] = {
        {"shared model before the camera", false, 0, 10, 1, true},
        {"own instance before the camera", true, 0, 10, 1, true},
        {"shared model moved aside", false, 50, 10, 1, false},
        {"own instance moved aside", true, 50, 10, 1, false},
        {"alpha pass of a solid-only model", false, 0, 10, 4, false},
    };
    for (const Case& c : cases)
    {
        qdClear(0, 0, 255, 127, 1.0f, 0, 0x3F);
        CFActorResource* actor = AdActor(loaded.model, c.instance);
        uint16_t ownerFlags = 0;
        Vec4 position = {c.x, 0.0f, c.z, 1.0f};
        actor->m_owner.flags = &ownerFlags;
        actor->m_owner.position = &position;
        actor->m_flags1 |= ACTOR_IN_PASS4;
        actor->m_flags1 |= ACTOR_DIRTY_B; // the owner's place is new
        EXPECT_EQ(actor->RenderPass(c.passKind, 0.0f, nullptr), 1) << c.name;
        EXPECT_EQ(Pixel(size / 2, size / 2), c.red ? 0xFF0000u : 0x0000FFu) << c.name;
        EXPECT_EQ(Pixel(1, 1), 0x0000FFu) << c.name;
        AdRelease(actor);
    }
}

TEST_F(ActorDrawGl, NothingIsDrawnWithoutTheEntry)
{
    ActorTestModel loaded(ColourQuadActorImage(kAdRed, 2.0f));
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    RemoveActorDrawing();
    qdClear(0, 0, 255, 127, 1.0f, 0, 0x3F);
    CFActorResource* actor = AdActor(loaded.model, false);
    uint16_t ownerFlags = 0;
    Vec4 position = {0.0f, 0.0f, 10.0f, 1.0f};
    actor->m_owner.flags = &ownerFlags;
    actor->m_owner.position = &position;
    actor->RenderPass(1, 0.0f, nullptr);
    EXPECT_EQ(Pixel(size / 2, size / 2), 0x0000FFu);
    AdRelease(actor);
}

TEST_F(ActorDrawGl, ASoftSkinStandsWhereItsBonesPoseIt)
{
    // Modelled 3 to the right of its bone: the stock skinned shader with the pose's palette brings it back
    // around its owner.
    ActorTestModel loaded(SkinnedSquareActorImage(1.0f, 3.0f), "ACTR", QA_RES_ACTOR,
                          {{"VTXD", kSkinnedSquareFormat, SkinnedSquareFormatImage()}});
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    qdClear(0, 0, 255, 127, 1.0f, 0, 0x3F);
    CFActorResource* actor = AdActor(loaded.model, true);
    ASSERT_NE(actor->Instance(), nullptr);
    uint16_t ownerFlags = 0;
    Vec4 position = {0.0f, 0.0f, 10.0f, 1.0f};
    actor->m_owner.flags = &ownerFlags;
    actor->m_owner.position = &position;
    actor->m_flags1 |= ACTOR_DIRTY_B;
    actor->UpdateNodeMatrices(0, 1);
    EXPECT_EQ(actor->RenderPass(1, 0.0f, nullptr), 1);
    std::string row;
    for (int x = 0; x < size; ++x)
    {
        const uint32_t p = Pixel(x, size / 2);
        row += p == 0xFFFFFFu ? 'w' : p == 0x0000FFu ? '.' : '?';
    }
    const size_t l = row.find('w'), r = row.rfind('w');
    ASSERT_NE(l, std::string::npos) << row;
    EXPECT_LT(l, size_t(size / 2)) << row;
    EXPECT_GT(r, size_t(size / 2)) << row;
    EXPECT_NEAR(double(l + r + 1), double(size), 1.0) << "centred: " << row;
    AdRelease(actor);
}

namespace
{
uint32_t g_adGroupDraws = 0, g_adListedObjects = 0;

// Stands in for the rigid routine: counts the group draws and the objects listed at each.
void AdCountGroupDraw(void*, uint32_t, uint8_t*, uint8_t*, uint32_t, uint32_t, IndexBuffer*, VertexBuffer*,
                      const ActorDrawParams*)
{
    uint32_t count = 0;
    qdGetInstancedObjects(&count);
    ++g_adGroupDraws;
    g_adListedObjects += count;
}

// Format 13 with the per-instance matrix stream after it, as a packaged vertex format.
std::vector<uint8_t> AdInstancedFormatImage()
{
    VertexFormatDesc d = *qdGetStockVertexFormatDesc(13);
    d.streamStride[1] = 64;
    for (uint8_t k = 0; k < 4; ++k)
        d.elements[d.elementCount++] = {1, uint8_t(16 * k), 4, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + k, 0};
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(d, image.data() + 48);
    image[576] = 13;
    return image;
}
} // namespace

TEST_F(ActorDrawGl, AnInstancedModelDrawsTheInstancesThatNameAMesh)
{
    // Three instances of a small square, left, middle and right; the middle one names no mesh.
    const uint32_t formatHash = qkNameHash("ad_instanced_format");
    struct Case
    {
        const char* name;
        uint32_t formatHash;
        uint32_t groupDraws, listedObjects; // one draw for the list, else one per instance
    } const cases[] = {{"plain format", 0, 2, 0}, {"instanced format", formatHash, 1, 2}};
    for (const Case& c : cases)
    {
        ActorImageBuilder b;
        const uint32_t mesh = AddColourQuad(b, kAdRed, 0.5f, 0.0f, true, 13, c.formatHash);
        b.SetInstances({{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2.5f, 0, 0, 1}, {mesh}},
                        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0}},
                        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.5f, 0, 0, 1}, {mesh}}},
                       1);
        std::vector<ActorTestModel::Extra> extras;
        if (c.formatHash)
            extras.push_back({"VTXD", c.formatHash, AdInstancedFormatImage()});
        ActorTestModel loaded(b.Build(), "ACTR", QA_RES_ACTOR, std::move(extras));
        ASSERT_NE(loaded.model, nullptr) << c.name << ": " << loaded.log;
        ASSERT_EQ(qActorGeometryRefs(loaded.model, loaded.model->image.base + mesh)->format != nullptr,
                  c.formatHash != 0)
            << c.name;

        qdClear(0, 0, 255, 127, 1.0f, 0, 0x3F);
        CFActorResource* actor = AdActor(loaded.model, false);
        uint16_t ownerFlags = 0;
        Vec4 position = {0.0f, 0.0f, 10.0f, 1.0f};
        actor->m_owner.flags = &ownerFlags;
        actor->m_owner.position = &position;
        actor->m_flags1 |= ACTOR_DIRTY_B;
        EXPECT_EQ(actor->RenderPass(1, 0.0f, nullptr), 1) << c.name;
        // Along the middle row: red on the left and on the right, the clear colour between and at the edges.
        std::string row;
        for (int x = 0; x < size; ++x)
        {
            const uint32_t p = Pixel(x, size / 2);
            row += p == 0xFF0000u ? 'r' : p == 0x0000FFu ? '.' : '?';
        }
        const size_t l0 = row.find('r'), l1 = row.find('.', l0), r0 = row.find('r', l1);
        ASSERT_NE(r0, std::string::npos) << c.name << ": " << row;
        const size_t r1 = row.find('.', r0);
        EXPECT_EQ(row.find('?'), std::string::npos) << c.name << ": " << row;
        EXPECT_GT(l0, 0u) << c.name << ": " << row;
        EXPECT_LT(l1, size_t(size / 2)) << c.name << ": " << row;
        EXPECT_GT(r0, size_t(size / 2)) << c.name << ": " << row;
        EXPECT_NE(r1, std::string::npos) << c.name << ": " << row;
        EXPECT_EQ(row.find('r', r1), std::string::npos) << c.name << ": " << row;
        EXPECT_NEAR(double(l0 + r1), double(size), 1.0)
            << c.name << ": the squares mirror each other: " << row;
        uint32_t left = 0;
        EXPECT_EQ(qdGetInstancedObjects(&left), nullptr) << c.name; // the list is given back
        EXPECT_EQ(left, 0u) << c.name;

        // The same pass through a counting routine: how many draws carried how many listed objects.
        g_adGroupDraws = g_adListedObjects = 0;
        qActorRenderModuleState().routineOverride = AdCountGroupDraw;
        actor->m_flags1 |= ACTOR_DIRTY_B;
        actor->RenderPass(1, 0.0f, nullptr);
        qActorRenderModuleState().routineOverride = nullptr;
        EXPECT_EQ(g_adGroupDraws, c.groupDraws) << c.name;
        EXPECT_EQ(g_adListedObjects, c.listedObjects) << c.name;
        AdRelease(actor);
    }
}
