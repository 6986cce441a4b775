// A stencil shadow on the OpenGL device: a volume triangle drawn from the shadow light moves the stencil
// away from 128 and the fill darkens just those pixels.
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorModule.h"
#include "actor/qActorNodes.h"
#include "actor/qActorRender.h"
#include "actor/qActorShadow.h"
#include "actor/qActorDraw.h"
#include "display/qdGlTestDisplay.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

namespace
{
using B = ActorImageBuilder;

// A mesh node whose shadow volume is one large triangle across the middle of the view at depth 100.
std::vector<uint8_t> VolumeModel()
{
    B b(2);
    B::Geometry g;
    g.batches = {B::Batch{}};
    g.groups[0] = 1;
    g.shadowVertices = 3;
    const uint32_t mesh = b.AddMesh(b.AddNode(2, "wall", 0), g);
    const uint32_t volume = b.Get32(mesh + QA_MESH_SHADOW);
    const uint32_t vertices = b.Get32(volume + QA_SHADOW_VERTICES),
                   indices = b.Get32(volume + QA_SHADOW_INDICES);
    const float corners[3][3] = {{-60, -60, 100}, {60, -60, 100}, {0, 60, 100}};
    for (uint32_t v = 0; v < 3; ++v)
    {
        for (uint32_t c = 0; c < 3; ++c)
            b.PutF(vertices + v * 24 + c * 4, corners[v][c]);
        b.Put16(indices + v * 2, uint16_t(v));
    }
    return b.Build();
}

class ActorShadowGl : public GlPixelTest
{
  protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the software GL driver's own threads are not instrumented";
#endif
        GlPixelTest::SetUp();
    }
};
} // namespace

TEST_F(ActorShadowGl, TheFillDarkensWhereTheVolumeMovedTheStencil)
{
    if (!qdDisplay.stencilBits)
        GTEST_SKIP() << "no stencil buffer";
    qActorModuleInit();
    {
        ActorTestModel loaded(VolumeModel());
        ASSERT_NE(loaded.model, nullptr) << loaded.log;
        ActorInstance* actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        qActorUpdateNodeMatrices(actor);
        ActorLight* light = qActorCreateLight(nullptr, 0);
        qActorSetDirectionalLight(light, {0, 0, 1, 0});
        qActorEnableLight(light, 1);

        qdClear(255, 255, 255, 127, 1.0f, 0, 0x3F);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
        ASSERT_EQ(qActorShadowPassStart(), 1);
        // The volume without colour writes (the pass's depth state is left to the scene).
        qdPushRenderState(QD_RS_COLOUR_WRITE, 0, 0);
        qActorRenderModuleState().shadowMode = true;
        EXPECT_EQ(qActorRender(actor, nullptr, nullptr, 0), 1);
        qActorRenderModuleState().shadowMode = false;
        qdPopRenderState(QD_RS_COLOUR_WRITE);
        qActorSetShadowColour(0, 0, 0);
        qActorShadowPassFill(127);
        qActorShadowPassStop();

        const uint32_t centre = Pixel(size / 2, size / 2), corner = Pixel(1, 1);
        EXPECT_EQ(corner, 0xFFFFFFu);                       // outside the volume: untouched
        EXPECT_NE(centre, 0xFFFFFFu) << std::hex << centre; // inside: darkened
        qActorDestroyLight(light);
        qActorDestroy(actor);
    }
    qActorModuleShutdown();
}
