// The own vertex buffer ("_particles") drawn inside the bound material: the mesh and its first material
// begin before the draw and end after it, also when there is nothing to draw.
#include <gtest/gtest.h>

#include "GPUParticleTestWorld.h"
#include "display/qdMaterial.h"
#include "effects/LightingModuleCounter.h"
#include "display/qdBuffers.h"
#include "display/qdRenderState.h"

namespace
{
class ParticleMaterial : public NullDisplayWorld
{
  protected:
    void SetUp() override
    {
        NullDisplayWorld::SetUp();
        qdFillColourTables();
        mesh.type = QD_RES_MATERIAL;
        mesh.sets.push_back(MaterialSet{});
        mesh.sets[0].materials.push_back(Material{});
        mesh.sets[0].materials[0].states.push_back(RenderStateEntry{QD_RS_FOG, 1, 0});
        CurrentCamera = &camera;
        camera.position = {0, 0, -100, 1};
    }
    void TearDown() override
    {
        CurrentCamera = nullptr;
        NullDisplayWorld::TearDown();
    }
    static void Live(CFBehaviourParticleSystem& s)
    {
        ParticleRecord* p = s.EmitParticle(true);
        ASSERT_NE(p, nullptr);
        p->size = 1.0f;
        p->life = 1.0f;
        p->lifeAtBirth = 2.0f;
        s.particleFlags |= PARTICLES_LIVE;
        qdVertexBufferMarkDirty(s.vertexBuffer, 1);
    }
    CFCamera camera;
    int Draws() const
    {
        int n = 0;
        for (const plGfxCall& c : device->calls)
            n += c.kind == plGfxCallKind::DrawPrimitive;
        return n;
    }
    Mesh mesh;
};
} // namespace

TEST_F(ParticleMaterial, TheOwnBufferDrawsBetweenTheMaterialsBeginAndEnd)
{
    ASSERT_EQ(LightingModuleCounter, 0);
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    s.params.material = &mesh;
    Start(s);
    ASSERT_NE(s.vertexBuffer, nullptr);
    Material& m = mesh.sets[0].materials[0];

    // Nothing to draw: the material is still begun (its state set) and ended, and nothing is drawn.
    qdSetRenderState(QD_RS_FOG, 0, 0);
    device->ClearCalls();
    s.DrawVertexBuffer();
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_FOG, nullptr), 1u) << "begun";
    EXPECT_FALSE(m.flags & QD_MAT_APPLIED) << "ended";
    EXPECT_EQ(Draws(), 0);

    // A pushing material gives its states back at the end; the quad is drawn in between.
    Live(s);
    qdSetRenderState(QD_RS_FOG, 0, 0);
    m.flags = QD_MAT_PUSH_STATES;
    device->ClearCalls();
    s.DrawVertexBuffer();
    EXPECT_EQ(s.vertexCount, 4);
    EXPECT_EQ(Draws(), 1);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_FOG, nullptr), 0u) << "ended";
    s.ReleaseBuffers();
}

TEST_F(ParticleMaterial, AnUnboundMaterialLeavesTheDrawAlone)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    Mesh other;
    other.type = QD_RES_MATERIAL + 1; // not a material record
    s.params.material = &other;
    Start(s);
    ASSERT_NE(s.vertexBuffer, nullptr);
    Live(s);
    qdSetRenderState(QD_RS_FOG, 0, 0);
    device->ClearCalls();
    s.DrawVertexBuffer();
    EXPECT_EQ(Draws(), 1);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_FOG, nullptr), 0u);
    s.ReleaseBuffers();
}
