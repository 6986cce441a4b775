// The actors' draw entry on the OpenGL device: an actor's pass draws its model's mesh where its owner
// places it, only for the groups the pass asks for; and the pass kinds' group masks.
#include "actor/ActorTestModel.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorModule.h"
#include "display/qdGlTestDisplay.h"
#include "render/ActorDraw.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ColourQuadActor.h"

#include <gtest/gtest.h>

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
        float x, z;  // the owner's place
        int passKind;
        bool red;    // the centre shows the square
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
