// The renderer's set-up and small services, module lists, the material routine of custom-draw models, the
// draw-routine override and the view factors of placement-list drawing in the stereo pass.
#include "ActorDisplayTest.h"
#include "actor/qActorDraw.h"
#include "actor/qActorModule.h"
#include "actor/qActorRender.h"
#include "display/qdBuffers.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using B = ActorImageBuilder;

// Element callbacks append "e<element>", record callbacks "r<argument>".
std::string g_trace;
void TraceElement(ActorModuleList*, void* element)
{
    g_trace += "e" + std::to_string(reinterpret_cast<uintptr_t>(element));
}
void TraceRecord(ActorModuleList*, int destroying)
{
    g_trace += "r" + std::to_string(destroying);
}

// One mesh node "body" with two solid batches of one primitive each; materials by name hash.
std::vector<uint8_t> TwoBatchModel(uint32_t material, uint32_t modelFlags)
{
    B b(2);
    B::Geometry g;
    g.vertexCount = 6;
    g.indexCount = 6;
    g.batches = {B::Batch{material}, B::Batch{material}};
    g.groups[0] = 2;
    const uint32_t mesh = b.AddMesh(b.AddNode(2, "body", 0), g);
    const uint32_t prims = b.Get32(mesh + 16);
    for (uint32_t p = 0; p < 2; ++p)
    {
        b.Put16(prims + p * 24 + 2, 3);
        b.Put16(prims + p * 24 + 4, 1);
        b.Put32(prims + p * 24 + 8, 3 * p);
    }
    b.SetFlags(b.Flags() | modelFlags);
    return b.Build();
}

struct RenderSetup : ActorDisplayTest
{
    std::vector<plGfxCall> Draws() const { return DeviceCalls(plGfxCallKind::DrawIndexedPrimitive); }
};

// What the routine override saw at each call.
struct OverrideSeen
{
    const void* context;
    uint32_t batches;
    float t;
    bool mode;
};
std::vector<OverrideSeen> g_seen;
void RecordingRoutine(void* context, uint32_t batchCount, uint8_t*, uint8_t*, uint32_t, uint32_t,
                      IndexBuffer*, VertexBuffer*, const ActorDrawParams*)
{
    const ActorDisplaySwitches& sw = qActorDisplaySwitches();
    g_seen.push_back({context, batchCount, sw.viewFactorT, sw.viewFactorMode});
}
} // namespace

TEST(ActorModuleLists, ClearRunsLastToFirstAndDestroyUnlinksAndFrees)
{
    ASSERT_EQ(qActorModuleInit(), 1);
    EXPECT_EQ(qActorDefaultDrawRoutine(), &qdDrawVertexBuffer);
    ActorModuleList own; // the caller's record: never freed by the module
    void* ownElements[2] = {};
    own.elements = ownElements;
    own.capacity = 2;
    own.elementCallback = TraceElement;
    own.recordCallback = TraceRecord;
    ASSERT_EQ(qActorCreateList(&own, 0), &own);
    ActorModuleList* made = qActorCreateList(nullptr, 3);
    ASSERT_NE(made, nullptr);
    made->elementCallback = TraceElement;
    made->recordCallback = TraceRecord;
    for (uintptr_t e = 1; e <= 3; ++e)
        EXPECT_EQ(qActorListAdd(made, reinterpret_cast<void*>(e)), 1);
    EXPECT_EQ(qActorListAdd(made, reinterpret_cast<void*>(uintptr_t(4))), 0); // full
    qActorListAdd(&own, reinterpret_cast<void*>(uintptr_t(7)));

    g_trace.clear();
    qActorClearList(made);
    EXPECT_EQ(g_trace, "e3e2e1");
    EXPECT_EQ(made->count, 0u);
    EXPECT_EQ(made->elements[0], nullptr);
    EXPECT_EQ(qActorListAdd(made, reinterpret_cast<void*>(uintptr_t(5))), 1);

    g_trace.clear();
    qActorClearList(nullptr); // every record
    EXPECT_EQ(g_trace, "e7e5");

    g_trace.clear();
    qActorListAdd(&own, reinterpret_cast<void*>(uintptr_t(8)));
    qActorDestroyList(&own);
    EXPECT_EQ(g_trace, "e8r1");
    EXPECT_EQ(own.next, nullptr);
    EXPECT_EQ(made->next, made); // alone in the module's list now

    g_trace.clear();
    qActorModuleShutdown(); // destroys (and frees) what is left
    EXPECT_EQ(g_trace, "r1");
}

TEST_F(RenderSetup, InitAndShutdownMakeAndReleaseTheStockFormatsAndShaders)
{
    qActorRenderShutdown();
    EXPECT_EQ(qdGetBuiltinVertexShader(0), nullptr);
    EXPECT_EQ(qdGetBuiltinPixelShader(41), nullptr);
    EXPECT_EQ(qdGetStockVertexFormat(3, 0), nullptr);
    EXPECT_EQ(qdGetStockVertexFormat(3, 1), nullptr);
    EXPECT_EQ(qActorSkinningFormat(), nullptr);
    EXPECT_EQ(qdDisplay.currentFormat, nullptr);

    ASSERT_EQ(qActorRenderInit(), 1);
    for (uint32_t i = 0; i < QD_BUILTIN_SHADERS; ++i)
        EXPECT_NE(qdGetBuiltinVertexShader(i), nullptr) << i;
    EXPECT_EQ(qdGetVertexShader(), qdGetBuiltinVertexShader(0));
    EXPECT_EQ(qdGetPixelShader(), qdGetBuiltinPixelShader(0));
    ASSERT_NE(qActorSkinningFormat(), nullptr);
    EXPECT_EQ(qdVertexFormatGetStride(qActorSkinningFormat()), 36u);

    // Stock formats: the plain form, the alternative one when the display asks for it, none for 127.
    struct Case
    {
        uint32_t id;
        bool alternative;
        VertexFormat* expected;
    } cases[] = {{3, false, qdGetStockVertexFormat(3, 0)},
                 {3, true, qdGetStockVertexFormat(3, 1)},
                 {127, false, nullptr}};
    for (const Case& c : cases)
    {
        qActorDisplaySwitches().alternativeFormats = c.alternative;
        qSelectStockVertexFormat(c.id, 0);
        EXPECT_EQ(qdDisplay.currentFormat, c.expected) << c.id << c.alternative;
    }
    qActorDisplaySwitches().alternativeFormats = false;
    EXPECT_NE(qdGetStockVertexFormat(3, 0), qdGetStockVertexFormat(3, 1));
}

TEST_F(RenderSetup, ViewProjectionIsRecomputedOnlyWhenMarked)
{
    TransformState& t = qdDisplay.transforms;
    qdSetCameraPosition(0, 0, -10);
    qRefreshViewProjection();
    EXPECT_EQ(t.dirty & QD_DIRTY_VIEW_PROJ, 0u);
    const Matrix44 fresh = t.viewProjection;
    t.viewProjection.m[0][0] = 99.0f; // not marked: kept
    qRefreshViewProjection();
    EXPECT_EQ(t.viewProjection.m[0][0], 99.0f);
    t.dirty |= QD_DIRTY_VIEW_PROJ;
    qRefreshViewProjection();
    EXPECT_EQ(t.viewProjection.m[0][0], fresh.m[0][0]);
    EXPECT_EQ(t.viewProjection.m[3][2], fresh.m[3][2]);
    EXPECT_EQ(t.dirty & QD_DIRTY_VIEW_PROJ, 0u);
}

TEST_F(RenderSetup, BufferChainsReleaseOneRecordOrTheWholeChain)
{
    auto record = [](ActorBufferChain* next)
    {
        auto* r = new ActorBufferChain;
        qdCreateVertexBuffer("chain", &r->vertices, 3, 0, 0, nullptr, 0, 0);
        qdCreateIndexBuffer("chain", &r->indices, 3, 0, nullptr);
        r->next = next;
        return r;
    };
    const uint32_t vertexBuffers = qdVertexBufferListCount(), indexBuffers = qdIndexBufferListCount();
    ActorBufferChain* deep = record(nullptr);
    ActorBufferChain* head = record(record(deep));
    ASSERT_EQ(qdVertexBufferListCount(), vertexBuffers + 3);
    qReleaseBufferChain(deep, 0, 0); // one record, kept
    EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers + 2);
    EXPECT_EQ(deep->vertices, nullptr);
    qReleaseBufferChain(head, 1, 1); // the chain, freed (ASan checks the records)
    EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers);
    EXPECT_EQ(qdIndexBufferListCount(), indexBuffers);
    qReleaseBufferChain(nullptr, 1, 1);
}

TEST_F(RenderSetup, CustomDrawModelsDrawEveryPassOfTheirMaterial)
{
    // Two passes: the first repeated three times (its shader takes the repetition block), each with a
    // culling state of its own so that the recorded states show the pass order.
    Mesh material;
    material.nameHash = qkNameHash("layered");
    material.type = QA_RES_MATERIAL;
    material.flags = QK_RESF_NOT_OWNED;
    material.sets.resize(1);
    material.sets[0].materials.resize(2);
    ShaderRecord* vs = qdGetBuiltinVertexShader(0);
    const uint16_t savedFlags = vs->flags;
    for (uint32_t p = 0; p < 2; ++p)
    {
        Material& m = material.sets[0].materials[p];
        m.vertexShader = vs;
        m.pixelShader = qdGetBuiltinPixelShader(0);
        m.passCount = p == 0 ? 3 : 1;
        m.states = {{QD_RS_CULL, p + 1, 0}};
    }
    qkAddResource(&material, 0, 0, 0);
    Load(TwoBatchModel(material.nameHash, QA_MF_CUSTOM_DRAW));
    vs->flags |= QD_SHF_ID10;
    EXPECT_EQ(qActorRender(actor, nullptr, nullptr, 0), 1);
    vs->flags = savedFlags;
    // Per batch: pass 1 three times, pass 2 once, each drawing the batch's one primitive.
    std::vector<uint32_t> order; // cull state in force at each draw
    uint32_t cull = 0;
    for (const plGfxCall& c : device->calls)
    {
        if (c.kind == plGfxCallKind::SetRenderState && static_cast<plGfxRs>(c.a) == plGfxRs::CullMode)
            cull = c.b;
        if (c.kind == plGfxCallKind::DrawIndexedPrimitive)
            order.push_back(cull);
    }
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(order[0], order[1]);
    EXPECT_EQ(order[1], order[2]);
    EXPECT_NE(order[2], order[3]);
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 4),
              std::vector<uint32_t>(order.begin() + 4, order.end()));
    const std::vector<plGfxCall> draws = Draws();
    EXPECT_EQ(draws[0].e, 0u); // first index of the first batch's primitive
    EXPECT_EQ(draws[4].e, 3u); // then the second batch's
    EXPECT_EQ(qdVertexShaderOverrides(), 0u);

    // Without the repetition block every pass draws once.
    device->ClearCalls();
    qActorRender(actor, nullptr, nullptr, 0);
    EXPECT_EQ(Draws().size(), 4u);
    qActorDestroy(actor);
    actor = nullptr;
    loaded.reset();
    qkReleaseResource(&material);
}

TEST_F(RenderSetup, TheRoutineOverrideDrawsEveryGroupWithTheRequest)
{
    Load(TwoBatchModel(0, 0));
    qActorRenderModuleState().routineOverride = RecordingRoutine;
    g_seen.clear();
    ActorDrawRequest request;
    qActorRender(actor, nullptr, &request, 0);
    qActorRenderModuleState().routineOverride = nullptr;
    ASSERT_EQ(g_seen.size(), 1u); // the solid group, its two batches
    EXPECT_EQ(g_seen[0].context, &request);
    EXPECT_EQ(g_seen[0].batches, 2u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(RenderSetup, StereoPlacementListsCarryEachRecordsViewFactor)
{
    Load(TwoBatchModel(0, 0));
    ActorDisplaySwitches& sw = qActorDisplaySwitches();
    ActorDrawListRecord records[3];
    records[0].links[0] = &records[1], records[1].links[0] = &records[2];
    records[0].viewFactor = 0.5f, records[1].viewFactor = 1.0f, records[2].viewFactor = 2.0f;
    qActorSetDrawList(&records[0], 0);
    sw.viewFactorU = 0.8f;
    qActorRenderModuleState().routineOverride = RecordingRoutine;

    struct Case
    {
        bool stereo;
        std::vector<float> t;
        std::vector<bool> mode;
    } cases[] = {{false, {1, 1, 1}, {false, false, false}},
                 {true, {0.5f, 1.0f, 2.0f}, {true, true, false}}}; // mode while t x 0.8 is below 1
    for (const Case& c : cases)
    {
        sw.stereoPass = c.stereo;
        sw.viewFactorT = 1.0f, sw.viewFactorMode = false;
        g_seen.clear();
        EXPECT_EQ(qActorRenderLod(loaded->model, nullptr, false), 1);
        ASSERT_EQ(g_seen.size(), 3u) << c.stereo;
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(g_seen[i].t, c.t[i]) << c.stereo << i;
            EXPECT_EQ(g_seen[i].mode, c.mode[i]) << c.stereo << i;
        }
        EXPECT_EQ(sw.viewFactorT, 1.0f);
        EXPECT_EQ(sw.viewFactorMode, c.stereo); // after the list: on while u is below 1
    }

    // While a list is drawn in the stereo pass a request naming no group of the model is not refused.
    qActorRenderModuleState().routineOverride = nullptr;
    ActorDrawRequest alpha;
    alpha.groupMask = 4;
    sw.stereoPass = false, sw.viewFactorMode = false;
    EXPECT_EQ(qActorRender(actor, nullptr, &alpha, 0), 0);
    sw.stereoPass = true;
    EXPECT_EQ(qActorRender(actor, nullptr, &alpha, 0), 1);
    EXPECT_TRUE(Draws().empty());
    sw = ActorDisplaySwitches{};
    qActorSetViewFactor(1.0f); // the display's factors back to 1 and 1
    qActorSetDrawList(nullptr, 0);
}
