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
#include "display/qdBuffers.h"
#include "display/qdGlTestDisplay.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "support/ActorImageBuilder.h"
#include "support/DisplaySkip.h"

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
        SKIP_WITHOUT_DISPLAY("no stencil buffer");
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

namespace
{
// A closed volume seen from the camera: the same triangle at depth 100 and, twice as large (the same
// footprint on screen), at depth 200 with the opposite winding.
std::vector<uint8_t> ClosedVolumeModel()
{
    B b(2);
    B::Geometry g;
    g.batches = {B::Batch{}};
    g.groups[0] = 1;
    g.shadowVertices = 6;
    const uint32_t mesh = b.AddMesh(b.AddNode(2, "slab", 0), g);
    const uint32_t volume = b.Get32(mesh + QA_MESH_SHADOW);
    const uint32_t vertices = b.Get32(volume + QA_SHADOW_VERTICES);
    const uint32_t indices = b.Alloc(12, 2);
    b.Put32(volume + QA_SHADOW_INDICES, indices);
    b.Put32(volume + QA_SHADOW_INDEX_COUNT, 6);
    const float corners[3][2] = {{-60, -60}, {60, -60}, {0, 60}};
    const uint16_t order[6] = {0, 1, 2, 3, 5, 4};
    for (uint32_t v = 0; v < 6; ++v)
    {
        const float scale = v < 3 ? 1.0f : 2.0f;
        b.PutF(vertices + v * 24 + 0, corners[v % 3][0] * scale);
        b.PutF(vertices + v * 24 + 4, corners[v % 3][1] * scale);
        b.PutF(vertices + v * 24 + 8, 100.0f * scale);
        b.Put16(indices + v * 2, order[v]);
    }
    return b.Build();
}

struct SceneVertex // stock format 13: position and packed colour
{
    float x, y, z;
    uint32_t colour;
};
} // namespace

// The volume pass tests depth with greater-or-equal: only volume faces behind the visible surface count, so
// a surface inside the volume ends away from 128 (shadowed) and one in front of it at 128 (lit).
TEST_F(ActorShadowGl, VolumeFacesBehindTheSurfaceDecideTheShadow)
{
    if (!qdDisplay.stencilBits)
        SKIP_WITHOUT_DISPLAY("no stencil buffer");
    qActorModuleInit();
    {
        ActorTestModel loaded(ClosedVolumeModel());
        ASSERT_NE(loaded.model, nullptr) << loaded.log;
        ActorInstance* actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        qActorUpdateNodeMatrices(actor);
        ActorLight* light = qActorCreateLight(nullptr, 0);
        qActorSetDirectionalLight(light, {0, 0, 1, 0});
        qActorEnableLight(light, 1);

        // The scene: the left half at depth 150 (inside the volume), the right half at 50 (in front).
        qdClear(255, 255, 255, 127, 1.0f, 0, 0x3F);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
        qdSetWorldIdentity();
        const uint32_t white = 0xFFFFFFFFu;
        for (float z : {150.0f, 50.0f})
        {
            const float x0 = z > 100.0f ? -1000.0f : 0.0f, x1 = x0 + 1000.0f;
            const SceneVertex quad[6] = {{x0, -1000, z, white}, {x1, -1000, z, white}, {x1, 1000, z, white},
                                         {x0, -1000, z, white}, {x1, 1000, z, white},  {x0, 1000, z, white}};
            qdDrawVerticesOfFormat(QD_PRIM_TRIANGLES, quad, 6, 13);
        }

        ASSERT_EQ(qActorShadowPassStart(), 1);
        qActorShadowVolumeStates();
        qActorRenderModuleState().shadowMode = true;
        EXPECT_EQ(qActorRender(actor, nullptr, nullptr, 0), 1);
        qActorRenderModuleState().shadowMode = false;
        for (uint32_t state : {QD_RS_COLOUR_WRITE, QD_RS_DEPTH_TEST})
        {
            qdUnlockRenderState(state);
            qdPopRenderState(state);
        }
        qActorSetShadowColour(0, 0, 0);
        qActorShadowPassFill(127);
        qActorShadowPassStop();

        const int mid = size / 2;
        EXPECT_NE(Pixel(mid - 4, mid), 0xFFFFFFu) << "far " << qdDisplay.transforms.farDistance; // inside
        EXPECT_EQ(Pixel(mid + 4, mid), 0xFFFFFFu); // in front of the volume
        EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);         // beside it
        qActorDestroyLight(light);
        qActorDestroy(actor);
    }
    qActorModuleShutdown();
}
