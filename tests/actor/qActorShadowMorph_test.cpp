// Bone palettes, stencil shadow volumes, morph targets, processor skinning into the shared buffer and morph
// buffer copies, on the null device.
#include "ActorDisplayTest.h"
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorDraw.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorModule.h"
#include "actor/qActorMorph.h"
#include "actor/qActorNodes.h"
#include "actor/qActorRender.h"
#include "actor/qActorShadow.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdShader.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
using B = ActorImageBuilder;

class ShadowDisplay : public ActorDisplayTest
{
  protected:
    uint32_t DeviceState(plGfxRs rs) { return device->GetRenderState(rs); }
};

// A mesh node "wall" with a shadow volume of 4 vertices (3 indices stored).
std::vector<uint8_t> ShadowModel()
{
    B b(2);
    B::Geometry g;
    g.batches = {B::Batch{}};
    g.groups[0] = 1;
    g.shadowVertices = 4;
    const uint32_t wall = b.AddNode(2, "wall", 0);
    const uint32_t mesh = b.AddMesh(wall, g);
    (void)mesh;
    return b.Build();
}
} // namespace

TEST(ActorBonePalette, ConsecutiveSlotsAsOneBlockElseSlotBySlot)
{
    ShaderRecord shader;
    shader.constants.resize(1);
    shader.constants[0].firstRegister = 0;
    shader.constants[0].elementCount = 4;
    shader.constants[0].registersPerElement = 3;
    shader.categoryStart[2] = 0;
    shader.categoryCount[2] = 1;
    ShaderConstantHandle h;
    h.blockKind = 1, h.constant = &shader.constants[0], h.reg = 0, h.count = 12;
    shader.handles = {h};
    shader.registers.assign(12 * 4, -1.0f);
    std::vector<Mat34> skinning(6);
    for (uint32_t i = 0; i < 6; ++i)
        skinning[i].m[0][0] = float(i + 1);

    uint8_t prim[QA_SKIN_PRIM_SIZE] = {};
    prim[1] = 0x8; // consecutive from the first slot
    prim[QA_SKIN_PRIM_SLOT_COUNT] = 3;
    prim[QA_SKIN_PRIM_SLOTS] = 2;
    EXPECT_EQ(qActorUploadBonePalette(&shader, prim, skinning.data(), 6), 0u);
    EXPECT_EQ(shader.registers[0], 3.0f);
    EXPECT_EQ(shader.registers[12], 4.0f);
    EXPECT_EQ(shader.registers[24], 5.0f);
    EXPECT_EQ(shader.registers[36], -1.0f); // the fourth matrix is untouched
    EXPECT_EQ(shader.dirtyStart, 0u);
    EXPECT_EQ(shader.dirtyEnd, 9u);

    // A listed palette; a slot outside the skinning matrices adds nothing.
    prim[1] = 0;
    prim[QA_SKIN_PRIM_SLOTS] = 5, prim[QA_SKIN_PRIM_SLOTS + 1] = 0, prim[QA_SKIN_PRIM_SLOTS + 2] = 200;
    EXPECT_EQ(qActorUploadBonePalette(&shader, prim, skinning.data(), 6), 0u);
    EXPECT_EQ(shader.registers[0], 6.0f);
    EXPECT_EQ(shader.registers[12], 1.0f);
    EXPECT_EQ(shader.registers[24], 0.0f);

    // A palette longer than the block stops at the block's end; no block: 0x8000.
    prim[QA_SKIN_PRIM_SLOT_COUNT] = 9;
    qActorUploadBonePalette(&shader, prim, skinning.data(), 6);
    EXPECT_EQ(shader.registers.size(), 48u);
    ShaderRecord plain;
    EXPECT_EQ(qActorUploadBonePalette(&plain, prim, skinning.data(), 6), 0x8000u);
    EXPECT_EQ(qActorUploadBonePalette(nullptr, prim, skinning.data(), 6), 0x8000u);
}

TEST_F(ShadowDisplay, StencilClearsTo128CountsFacesAndFillsWhereMoved)
{
    qdDisplay.stencilBits = 8;
    Load(ShadowModel());
    ActorLight* light = qActorCreateLight(nullptr, 0);
    qActorSetDirectionalLight(light, {0, -1, 0, 0});
    qActorEnableLight(light, 1);

    ASSERT_EQ(qActorShadowPassStart(), 1);
    EXPECT_EQ(qActorShadowPassStart(), 0); // once
    const std::vector<plGfxCall> clears = DeviceCalls(plGfxCallKind::Clear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].d, 128u); // stencil value
    EXPECT_EQ(DeviceState(plGfxRs::StencilEnable), 1u);
    EXPECT_EQ(DeviceState(plGfxRs::StencilFunc), uint32_t(PL_GFX_CMP_ALWAYS));

    qActorRenderModuleState().shadowMode = true;
    device->ClearCalls();
    EXPECT_EQ(qActorRender(actor, nullptr, nullptr, 0), 1);
    ASSERT_EQ(DeviceCalls(plGfxCallKind::DrawIndexedPrimitive).size(), 1u);
    // The states in force at the draw: two-sided, front faces increment, back faces decrement, no culling.
    uint32_t at[PL_GFX_RS_COUNT] = {};
    for (const plGfxCall& c : device->calls)
    {
        if (c.kind == plGfxCallKind::DrawIndexedPrimitive)
            break;
        if (c.kind == plGfxCallKind::SetRenderState && c.a < PL_GFX_RS_COUNT)
            at[c.a] = c.b;
    }
    EXPECT_EQ(at[uint32_t(plGfxRs::TwoSidedStencilMode)], 1u);
    EXPECT_EQ(at[uint32_t(plGfxRs::StencilPass)], uint32_t(PL_GFX_STENCILOP_INCR));
    EXPECT_EQ(at[uint32_t(plGfxRs::CcwStencilPass)], uint32_t(PL_GFX_STENCILOP_DECR));
    EXPECT_EQ(at[uint32_t(plGfxRs::CullMode)], uint32_t(PL_GFX_CULL_NONE));
    EXPECT_EQ(DeviceState(plGfxRs::TwoSidedStencilMode), 0u); // off again
    qActorRenderModuleState().shadowMode = false;

    device->ClearCalls();
    qActorShadowPassFill(64);
    EXPECT_EQ(DeviceState(plGfxRs::StencilFunc), uint32_t(PL_GFX_CMP_NOTEQUAL));
    EXPECT_EQ(DeviceState(plGfxRs::StencilRef), 128u);
    EXPECT_FALSE(DeviceCalls(plGfxCallKind::DrawPrimitiveUP).empty() &&
                 DeviceCalls(plGfxCallKind::DrawPrimitive).empty());
    qActorShadowPassStop();
    EXPECT_EQ(DeviceState(plGfxRs::StencilEnable), 0u);
    qActorDestroyLight(light);
}

TEST_F(ShadowDisplay, NoLightOrAShortIndexBufferDrawsNothing)
{
    qdDisplay.stencilBits = 8;
    Load(ShadowModel());
    qActorShadowBegin();
    qActorRenderModuleState().shadowMode = true;
    device->ClearCalls();
    qActorRender(actor, nullptr, nullptr, 0);
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::DrawIndexedPrimitive).empty()); // no light at all
    qActorRenderModuleState().shadowMode = false;
    qActorShadowEnd();
    qActorDestroy(actor);
    actor = nullptr;

    Load(ShadowModel());
    {
        // The volume asks for more indices than its buffer holds.
        uint8_t* mesh = qActorNodeMesh(loaded->model, actor->nodes[0].modelNode, 0, 0);
        qaSetU32(loaded->model->image.Link(mesh, QA_MESH_SHADOW), QA_SHADOW_INDEX_COUNT, 6);
    }
    ActorLight* light = qActorCreateLight(nullptr, 0);
    qActorSetPointLight(light, {0, 5, 0, 1}, 1.0f);
    qActorEnableLight(light, 1);
    qActorShadowBegin();
    qActorRenderModuleState().shadowMode = true;
    device->ClearCalls();
    qActorRender(actor, nullptr, nullptr, 0);
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::DrawIndexedPrimitive).empty());
    qActorRenderModuleState().shadowMode = false;
    qActorShadowEnd();
    qActorDestroyLight(light);

    // Without a stencil buffer the gates do nothing.
    qdDisplay.stencilBits = 0;
    device->ClearCalls();
    EXPECT_EQ(qActorShadowBegin(), 0);
    EXPECT_TRUE(device->calls.empty());
}

namespace
{
// A mesh node "face" with a morph record of 2 vertices and two arrays: the base and target 1.
std::vector<uint8_t> MorphModel()
{
    B b(2);
    B::Geometry g;
    g.vertexCount = 2;
    g.indexCount = 3;
    g.batches = {B::Batch{}};
    g.groups[0] = 1;
    const uint32_t face = b.AddNode(2, "face", 0);
    b.AddMesh(face, g);
    const float zero[3] = {0, 0, 0};
    const uint32_t morph = b.AddMorph(0, zero, zero, {});
    b.Put32(morph + 4, 2); // vertex count
    const uint32_t arrays = b.Alloc(2 * 2 * 48);
    (void)arrays; // the arrays follow the record at +64
    for (uint32_t v = 0; v < 2; ++v)
    {
        b.PutF(morph + 64 + v * 48, float(v));            // base x
        b.PutF(morph + 64 + (2 + v) * 48 + 4, 10.0f);     // target 1: y + 10
        b.PutF(morph + 64 + v * 48 + 16, 1.0f);           // base normal x
        b.PutF(morph + 64 + (2 + v) * 48 + 16 + 4, 1.0f); // target normal y
    }
    b.SetNodeMorph(face, morph);
    return b.Build();
}
} // namespace

TEST_F(ShadowDisplay, MorphWeightsFallingToZeroRewriteTheBaseOnceThenNothing)
{
    Load(MorphModel());
    NodeInstance* face = &actor->nodes[0];
    face->flags |= QA_NI_MORPH_KEYS;
    face->flags &= ~QA_NI_MORPH_NORMALS;
    VertexBuffer* copy = qCreateMorphVertexBuffer(face, loaded->model, face->modelNode);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 2u);
    face->morphTargets[0] = 1;
    face->morphWeights[0] = 0.5f;
    qActorUpdateMorphs(actor, false);
    EXPECT_TRUE(face->flags & QA_NI_VERTS_MORPHED);
    const std::vector<uint8_t>* data = device->BufferData(copy->device[0]);
    ASSERT_NE(data, nullptr);
    float p[3];
    std::memcpy(p, data->data() + copy->stride, 12);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 5.0f);

    const size_t locks = device->CountCalls(plGfxCallKind::LockBuffer);
    face->morphWeights[0] = 0.0f;
    qActorUpdateMorphs(actor, false); // the base once more
    EXPECT_EQ(device->CountCalls(plGfxCallKind::LockBuffer), locks + 1);
    EXPECT_FALSE(face->flags & QA_NI_VERTS_MORPHED);
    std::memcpy(p, device->BufferData(copy->device[0])->data() + copy->stride, 12);
    EXPECT_EQ(p[1], 0.0f);
    qActorUpdateMorphs(actor, false); // then nothing
    EXPECT_EQ(device->CountCalls(plGfxCallKind::LockBuffer), locks + 1);

    // Another thread only asks for the update; the render entry does it.
    face->morphWeights[0] = 1.0f;
    std::thread other([&] { qActorUpdateMorphs(actor, true); });
    other.join();
    EXPECT_TRUE(actor->flags & QA_IF_UPDATE_MORPH);
    EXPECT_FALSE(face->flags & QA_NI_VERTS_MORPHED);
    qActorRender(actor, nullptr, nullptr, 0);
    EXPECT_FALSE(actor->flags & QA_IF_UPDATE_MORPH);
    EXPECT_TRUE(face->flags & QA_NI_VERTS_MORPHED);
}

namespace
{
// A soft skin of stock format 10 (68-byte vertices: position, blend weights at 12, bone indices at 24,
// normal at 36) with one primitive over every vertex.
std::vector<uint8_t> SkinModel(uint32_t vertices)
{
    B b(2);
    b.AddNode(1, "bone", 0);
    B::Geometry g;
    g.vertexCount = vertices;
    g.vertexStride = 68;
    g.formatHash = qkNameHash("skin_format");
    g.indexCount = vertices;
    g.batches = {B::Batch{}};
    g.groups[0] = 1;
    g.boneSlots = {0};
    const uint32_t skin = b.AddSoftSkin(g);
    const uint32_t prim = b.Get32(skin + 16);
    b.Put32(prim + 68, 0);
    b.Put16(prim + 74, uint16_t(vertices > 0xFFFF ? 0xFFFF : vertices));
    const uint32_t data = b.Get32(skin + 4);
    for (uint32_t v = 0; v < vertices; ++v)
    {
        const uint32_t at = data + v * 68;
        b.PutF(at, float(v)), b.PutF(at + 4, 0), b.PutF(at + 8, 0);
        b.PutF(at + 12, 1), b.PutF(at + 16, 0), b.PutF(at + 20, 0); // all on the first bone
        b.PutF(at + 24, v == 1 ? 7.0f : 1.0f), b.PutF(at + 28, 0), b.PutF(at + 32, 0); // bone 1; vertex 1 bad
        b.PutF(at + 36, 0), b.PutF(at + 40, 1), b.PutF(at + 44, 0);
    }
    return b.Build();
}
} // namespace

TEST_F(ShadowDisplay, ProcessorSkinningWritesTheFirst20000Vertices)
{
    std::vector<uint8_t> format(580, 0); // stock format 10 as a packaged vertex format
    qdEncodeVertexFormatDesc(*qdGetStockVertexFormatDesc(10), format.data() + 48);
    format[576] = 10;
    Load(SkinModel(20001), {{"VTXD", qkNameHash("skin_format"), format}});
    ASSERT_GE(actor->skinningCount, 2u);
    actor->skinning[1] = Mat34{{{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; // moves x by 5
    VertexBuffer* shared = qActorCreateSharedShadowBuffer();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->count, QA_SHADOW_BUFFER_MAX_VERTICES);
    EXPECT_EQ(shared->stride, 36u);
    EXPECT_EQ(qActorSkinToShadowBuffer(actor, shared, false), 20000u);
    const std::vector<uint8_t>* out = device->BufferData(shared->device[0]);
    ASSERT_NE(out, nullptr);
    float v[6];
    std::memcpy(v, out->data() + 36 * 19999, 24);
    EXPECT_EQ(v[0], 19999.0f + 5.0f);
    EXPECT_EQ(v[4], 1.0f); // the normal, normalised
    std::memcpy(v, out->data() + 36, 24);
    EXPECT_EQ(v[0], 0.0f); // an index outside the matrices adds nothing; weight sum 0 divides by 1
    EXPECT_TRUE(qActorSharedShadowBufferDone());
    qActorNewShadowBufferFrame();
    EXPECT_FALSE(qActorSharedShadowBufferDone());
}
