// Actor drawing on the null device: requests and group masks, hidden nodes, the group order with its state
// lists and pass flags, shader and routine tables, bone palettes, shadow volumes, morph targets, processor
// skinning, morph buffers and bounds.
#include "ActorDisplayTest.h"
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorDraw.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorMaterials.h"
#include "actor/qActorModule.h"
#include "actor/qActorMorph.h"
#include "actor/qActorNodes.h"
#include "actor/qActorRender.h"
#include "actor/qActorShadow.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace
{
using B = ActorImageBuilder;

// Every primitive of a geometry record draws one triangle: vertex count 3, first index 3 x its place.
void FillPrims(B& b, uint32_t record, uint32_t count, bool skin)
{
    const uint32_t prims = b.Get32(record + 16);
    const uint32_t size = skin ? 84 : 24;
    for (uint32_t p = 0; p < count; ++p)
    {
        const uint32_t at = prims + p * size;
        b.Put16(at + 2, 3);
        if (skin)
        {
            b.Put16(at + 6, 1);
            b.Put32(at + 68, 3 * p);
            b.Put16(at + 74, 3);
        }
        else
        {
            b.Put16(at + 4, 1);
            b.Put32(at + 8, 3 * p);
        }
    }
}

// "body" (mesh: a solid batch and an alpha batch), "cover" (mesh, hidden in all groups in the tests) with a
// child "hand" (mesh, solid only).
std::vector<uint8_t> MeshModel(uint32_t alphaGroups = 1)
{
    B b(2);
    B::Geometry g;
    g.vertexCount = 6;
    g.indexCount = 6;
    g.batches = {B::Batch{}, B::Batch{}};
    g.groups[0] = 1, g.groups[2] = alphaGroups;
    if (!alphaGroups)
        g.batches.pop_back();
    const uint32_t body = b.AddNode(2, "body", 0);
    const uint32_t bodyMesh = b.AddMesh(body, g);
    FillPrims(b, bodyMesh, uint32_t(g.batches.size()), false);
    b.Put32(bodyMesh + QA_MESH_FIRST_ALPHA, 1); // the alpha group starts at the second primitive
    const uint32_t cover = b.AddNode(2, "cover", 1);
    B::Geometry solid;
    solid.batches = {B::Batch{}};
    solid.groups[0] = 1;
    FillPrims(b, b.AddMesh(cover, solid), 1, false);
    const uint32_t hand = b.AddNode(2, "hand", 2, cover);
    FillPrims(b, b.AddMesh(hand, solid), 1, false);
    return b.Build();
}

struct Drawn : ActorDisplayTest
{
    void Load(std::vector<uint8_t> image)
    {
        ActorDisplayTest::Load(std::move(image));
        if (actor)
            actor->groupSelection[1] = actor->groupSelection[2] = 1; // every group drawn
    }
    std::vector<plGfxCall> Draws() const { return DeviceCalls(plGfxCallKind::DrawIndexedPrimitive); }
    NodeInstance* Node(const char* name)
    {
        for (uint32_t i = 0; i < actor->nodeCount; ++i)
            if (actor->nodes[i].nameHash == qkNameHash(name))
                return &actor->nodes[i];
        return nullptr;
    }
};
} // namespace

TEST(ActorDrawTables, ShadersRoutinesStatesAndPrimitiveMap)
{
    struct MeshCase
    {
        uint32_t stock;
        bool path, lightMapped;
        uint32_t shader;
    } meshes[] = {{3, true, true, 37},  {3, true, false, 24}, {7, true, false, 23}, {3, false, true, 36},
                  {3, false, false, 2}, {5, false, false, 3}, {7, false, false, 4}, {13, false, false, 0}};
    for (const MeshCase& c : meshes)
        EXPECT_EQ(qActorMeshShader(c.stock, c.path, c.lightMapped), c.shader) << c.stock << c.path;
    struct SkinCase
    {
        uint32_t stock;
        bool path;
        uint32_t shader;
    } skins[] = {{0, true, 0},  {44, true, 0},  {10, true, 12},  {11, true, 13}, {12, true, 14},
                 {9, true, 11}, {0, false, 23}, {44, false, 23}, {10, false, 25}};
    for (const SkinCase& c : skins)
        EXPECT_EQ(qActorSoftSkinShader(c.stock, c.path), c.shader) << c.stock << c.path;
    struct RoutineCase
    {
        uint32_t meshFlags;
        bool second, forced;
        uint32_t routine;
    } routines[] = {{QA_MESHF_NO_TEXTURE, true, false, 0},
                    {QA_MESHF_NO_TEXTURE | QA_MESHF_WRAP, true, false, 1},
                    {QA_MESHF_ONE_TEXTURE, true, false, 2},
                    {QA_MESHF_ONE_TEXTURE | QA_MESHF_WRAP, true, false, 3},
                    {0, true, false, 4},
                    {QA_MESHF_WRAP, true, false, 5},
                    {QA_MESHF_WRAP, false, false, 3},
                    {QA_MESHF_WRAP, true, true, 4}};
    for (const RoutineCase& c : routines)
        EXPECT_EQ(qActorRigidRoutine(c.meshFlags, c.second, c.forced), c.routine) << c.meshFlags;
    const ActorRenderStateSet expected[9] = {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1},
                                             {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 0, 0}};
    for (uint32_t s = 0; s < 9; ++s)
    {
        const ActorRenderStateSet& set = qActorRenderStateSet(s);
        EXPECT_EQ(set.stage0Textured, expected[s].stage0Textured) << s;
        EXPECT_EQ(set.stage1Textured, expected[s].stage1Textured) << s;
        EXPECT_EQ(set.skipFlagged, expected[s].skipFlagged) << s;
    }
    for (int i = -1; i <= 8; ++i)
        EXPECT_EQ(qPrimitiveIndexMap(i), i >= 1 && i <= 6 ? i - 1 : -1) << i;
    ActorDrawRequest none;
    EXPECT_EQ(none.resultFlags, 4u);
    EXPECT_EQ(none.groupMask, 7u);
    EXPECT_EQ(none.overrideRecord, nullptr);
}

TEST_F(Drawn, AlphaOnlyOnAModelWithoutAlphaPrimsDrawsNothing)
{
    Load(MeshModel(0));
    ActorDrawRequest alpha;
    alpha.groupMask = 4;
    EXPECT_EQ(qActorRender(actor, nullptr, &alpha, 0), 0);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(qActorRender(actor, nullptr, nullptr, 0), 1); // a null request: all groups
    EXPECT_EQ(Draws().size(), 3u);
}

TEST_F(Drawn, HiddenNodesDrawNothingAndTheirChildrenStillDo)
{
    Load(MeshModel());
    Node("cover")->flags |= QA_NI_HIDE_SOLID | QA_NI_HIDE_CKEY | QA_NI_HIDE_ALPHA;
    EXPECT_EQ(qActorRender(actor, nullptr, nullptr, 0), 1);
    // body: solid then alpha; hand: solid. The cover drew nothing.
    const std::vector<plGfxCall> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].e, 0u); // first index of body's solid primitive
    EXPECT_EQ(draws[1].e, 3u); // body's alpha primitive
    EXPECT_EQ(draws[2].e, 0u); // hand
    // Only the alpha group of one node hidden: the rest of the node draws.
    device->ClearCalls();
    Node("body")->flags |= QA_NI_HIDE_ALPHA;
    qActorRender(actor, nullptr, nullptr, 0);
    EXPECT_EQ(Draws().size(), 2u);
    // A group whose selection is 0 is not drawn either.
    device->ClearCalls();
    Node("body")->flags &= ~QA_NI_HIDE_ALPHA;
    actor->groupSelection[0] = 0;
    qActorRender(actor, nullptr, nullptr, 0);
    EXPECT_EQ(Draws().size(), 1u);
}

namespace
{
struct GroupCall
{
    uint32_t batches, value, pass;
    uint32_t blend, depthWrite, blendModeLocked;
};
std::vector<GroupCall> g_groupCalls;

void RecordGroup(void*, uint32_t batchCount, uint8_t*, uint8_t*, uint32_t value, uint32_t pass, IndexBuffer*,
                 VertexBuffer*, const ActorDrawParams*)
{
    g_groupCalls.push_back({batchCount, value, pass, qdGetRenderStateValue(QD_RS_BLEND, nullptr),
                            qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr),
                            qdIsRenderStateLocked(QD_RS_BLEND_MODE)});
}
} // namespace

TEST_F(Drawn, GroupOrderStatesAndPassFlags)
{
    Load(MeshModel());
    const ActorModel* model = loaded->model;
    uint8_t* body = qActorNodeMesh(model, Node("body")->modelNode, 0, 0);
    uint8_t* cover = qActorNodeMesh(model, Node("cover")->modelNode, 0, 0);
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);

    // Alpha batches without flag 0x8: (2, 1), (0, 0), the alpha group with pass flag 1, state 0 back to 1.
    g_groupCalls.clear();
    ActorDrawParams alphaOnly{0, 4};
    EXPECT_EQ(qDrawMeshGroups(model, body, nullptr, nullptr, RecordGroup, &alphaOnly), 1);
    ASSERT_EQ(g_groupCalls.size(), 1u);
    EXPECT_EQ(g_groupCalls[0].pass, 1u);
    EXPECT_EQ(g_groupCalls[0].blend, 1u);
    EXPECT_EQ(g_groupCalls[0].depthWrite, 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), 1u);

    // Flag 0x8 on a mesh without alpha batches: the solid group again, pass flag 1, under locked state 3.
    g_groupCalls.clear();
    ActorDrawParams transparent{QA_DRAW_TRANSPARENT_PASS, 7};
    EXPECT_EQ(qDrawMeshGroups(model, cover, nullptr, nullptr, RecordGroup, &transparent), 1);
    ASSERT_EQ(g_groupCalls.size(), 1u);
    EXPECT_EQ(g_groupCalls[0].pass, 1u);
    EXPECT_EQ(g_groupCalls[0].blendModeLocked, 1u);
    EXPECT_EQ(qdIsRenderStateLocked(QD_RS_BLEND_MODE), 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), 1u);

    // Without parameters: solid (pass 0) then alpha (pass 1); an empty mask draws nothing.
    g_groupCalls.clear();
    EXPECT_EQ(qDrawMeshGroups(model, body, nullptr, nullptr, RecordGroup, nullptr), 1);
    ASSERT_EQ(g_groupCalls.size(), 2u);
    EXPECT_EQ(g_groupCalls[0].pass, 0u);
    EXPECT_EQ(g_groupCalls[1].pass, 1u);
    ActorDrawParams empty{0, 0};
    EXPECT_EQ(qDrawMeshGroups(model, body, nullptr, nullptr, RecordGroup, &empty), 0);
    // With flag 0x8 and the draw-all-nodes switch off, the alpha group itself is skipped.
    g_groupCalls.clear();
    qSetDrawAllNodes(0);
    qDrawMeshGroups(model, body, nullptr, nullptr, RecordGroup, &transparent);
    EXPECT_EQ(g_groupCalls.size(), 1u); // the solid group redrawn only
    qSetDrawAllNodes(1);
}

TEST_F(Drawn, BoundsOfAMotionOnlyInstanceStayInitial)
{
    Load(MeshModel());
    // Every node but one is the motion node's: make the instance see just its motion node.
    ActorInstance only = *actor;
    only.nodeCount = 1;
    only.nodes[0].subtreeSize = 1;
    only.motionNode = &only.nodes[0];
    qActorBounds(&only);
    EXPECT_EQ(std::bit_cast<uint32_t>(only.boxMin.x), 0x7EAAAAAAu);
    EXPECT_EQ(std::bit_cast<uint32_t>(only.boxMax.z), 0xFEAAAAAAu);
    only.nodes[0].subtreeSize = actor->nodes[0].subtreeSize;

    // A node's box: world position +- radius factor x the largest scale, or the factor alone with "No scale".
    NodeInstance* body = Node("body");
    body->world.m[3][0] = 10.0f;
    body->scale = {1, 3, 2, 1};
    Vec4 lo, hi;
    const float factor = qaF32(body->modelNode, QA_NODE_RADIUS_FACTOR);
    qNodeBounds(actor, body, &lo, &hi);
    EXPECT_FLOAT_EQ(hi.x, 10.0f + 3.0f * factor);
    EXPECT_FLOAT_EQ(lo.x, 10.0f - 3.0f * factor);
}

TEST_F(Drawn, MaterialsAreCollectedOnceWithTheirGroups)
{
    QkResourceRecord stone, glass;
    for (auto [record, name] : {std::pair{&stone, "stone"}, std::pair{&glass, "glass"}})
    {
        record->nameHash = qkNameHash(name);
        record->type = QA_RES_MATERIAL;
        record->flags = QK_RESF_NOT_OWNED;
        qkAddResource(record, 0, 0, 0);
    }
    B b(2);
    B::Geometry g;
    g.batches = {B::Batch{qkNameHash("stone")}, B::Batch{qkNameHash("glass")}, B::Batch{qkNameHash("stone")}};
    g.groups[0] = 1, g.groups[1] = 1, g.groups[2] = 1;
    b.AddMesh(b.AddNode(2, "body", 0), g);
    Load(b.Build());
    ActorMaterialEntry list[4] = {{nullptr, 0xFF}, {nullptr, 0xFF}, {nullptr, 0xFF}, {nullptr, 0xFF}};
    const uint32_t n = qActorCollectMaterials(loaded->model, list, 4, 0, 0xE0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(list[0].material, &stone);
    EXPECT_EQ(list[0].groupBits, 32u | 128u); // solid and alpha
    EXPECT_EQ(list[1].material, &glass);
    EXPECT_EQ(list[1].groupBits, 64u);
    EXPECT_EQ(qActorCollectMaterials(loaded->model, list, 1, 0, 0xE0), 1u); // no room for the second
    QkResourceRecord* first = nullptr;
    EXPECT_EQ(qActorFirstMaterial(loaded->model, &first), 2u);
    EXPECT_EQ(first, &stone);
    EXPECT_EQ(qFindTextureByHash(0), nullptr);
    EXPECT_EQ(qActorSetTextureFrame(loaded->model, 1, 0), 0); // single-frame textures only
    qActorDestroy(actor);
    actor = nullptr;
    loaded.reset();
    qkReleaseResource(&stone);
    qkReleaseResource(&glass);
}

TEST_F(Drawn, LodRunsDrawOncePerLevelAlongTheList)
{
    B b(2);
    B::Geometry g;
    g.batches = {B::Batch{}};
    g.groups[0] = 1;
    const uint32_t body = b.AddNode(2, "body", 0);
    const uint32_t one = b.AddMesh(body, g);
    FillPrims(b, one, 1, false);
    // Three levels side by side, each a copy of the first (its own buffers after the fix-up).
    const uint32_t levels = b.Alloc(3 * QA_MESH_SIZE);
    for (uint32_t l = 0; l < 3; ++l)
        for (uint32_t w = 0; w < QA_MESH_SIZE; w += 4)
            b.Put32(levels + l * QA_MESH_SIZE + w, b.Get32(one + w));
    b.Put32(b.Get32(body + QA_NODE_MESHES), levels);
    b.Put32(body + QA_NODE_MESH_LEVELS, 3);
    b.PutF(QA_MODEL_LOD_STEP, 0.5f);
    Load(b.Build());
    NodeInstance* node = Node("body");
    ActorDrawListRecord records[3];
    records[0].value = 1.0f, records[1].value = 0.9f, records[2].value = 0.1f; // levels 0, 0, 2
    records[0].links[1] = &records[1], records[1].links[1] = &records[2];
    qActorSetDrawList(&records[0], 1);
    EXPECT_EQ(qDrawMeshNodeLod(actor, node, nullptr), 1);
    const std::vector<plGfxCall> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    std::vector<plGfxHandle> streams;
    for (const plGfxCall& c : device->calls)
        if (c.kind == plGfxCallKind::SetStreamSource && c.b)
            streams.push_back(c.b);
    const ActorModel* model = loaded->model;
    auto buffer = [&](uint32_t level) {
        return qActorGeometryRefs(model, qActorNodeMesh(model, node->modelNode, 0, level))
            ->vertices->device[0];
    };
    ASSERT_GE(streams.size(), 2u);
    EXPECT_EQ(streams.front(), buffer(0));
    EXPECT_EQ(streams.back(), buffer(2));
    EXPECT_EQ(records[1].links[1], &records[2]); // the cut was mended
    EXPECT_EQ(qActorDrawList(), &records[0]);
    qActorSetDrawList(nullptr, 0);
}

TEST_F(Drawn, VertexDataGroupsWithTheirFlagDrawInOneCall)
{
    B b(2);
    B::Geometry g;
    g.vertexCount = 6;
    g.indexCount = 6;
    g.batches = {B::Batch{}, B::Batch{}};
    g.batches[0].prims = 2;
    g.groups[0] = 1, g.groups[2] = 1;
    const uint32_t mesh = b.AddMesh(b.AddNode(2, "body", 0), g);
    FillPrims(b, mesh, 3, false);
    b.Put32(mesh + QA_MESH_FIRST_ALPHA, 2);
    b.Put32(mesh + QA_MESH_FLAGS, 0x800); // the solid group in one call
    b.Put16(mesh + 80, 6);
    b.Put16(mesh + 86, 2);
    b.SetFlags(b.Flags() | QA_MF_VERTEX_DATA);
    Load(b.Build());
    EXPECT_EQ(qActorRenderVertexData(actor, nullptr, nullptr, 0), 1);
    const std::vector<plGfxCall> draws = Draws();
    ASSERT_EQ(draws.size(), 2u); // the solid group at once, the alpha batch by its primitive
    EXPECT_EQ(draws[0].d, 6u);   // vertex count
    EXPECT_EQ(draws[0].f, 2u);   // primitive count
    EXPECT_EQ(draws[1].e, 6u);   // the alpha primitive's first index
    device->ClearCalls();
    ActorDrawRequest alpha;
    alpha.groupMask = 4;
    qActorRenderVertexData(actor, nullptr, &alpha, 0);
    EXPECT_EQ(Draws().size(), 1u);
    // A model without "Vertex data" is not drawn here.
    qActorDestroy(actor);
    Load(MeshModel());
    EXPECT_EQ(qActorRenderVertexData(actor, nullptr, nullptr, 0), 0);
}

TEST_F(Drawn, ModelsDrawAtEveryRecordOfTheList)
{
    Load(MeshModel(0));
    ActorDrawListRecord records[3];
    records[0].links[0] = &records[1], records[1].links[0] = &records[2];
    records[2].world.m[3][0] = 7.0f;
    qActorSetDrawList(&records[0], 0);
    EXPECT_EQ(qActorRenderLod(loaded->model, nullptr, false), 1);
    EXPECT_EQ(Draws().size(), 3u); // the first mesh entry once per record
    EXPECT_EQ(records[0].links[0], &records[1]);
    EXPECT_EQ(records[1].links[0], &records[2]);
    EXPECT_EQ(qActorDrawList(), &records[0]);
    device->ClearCalls();
    EXPECT_EQ(qActorRenderLod(loaded->model, nullptr, true), 1); // not a custom-draw model: one by one
    EXPECT_EQ(Draws().size(), 3u);
    qActorSetDrawList(nullptr, 0);
    EXPECT_EQ(qActorRenderLod(loaded->model, nullptr, false), 0);
}
