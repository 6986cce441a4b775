// Model draw tables from fixed-up actor images: variants capped, vertex types without shaders skipped,
// pass 2 left out on request, sharing and release.
#include "actor/qActorImage.h"
#include "actor/qActorModel.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "render/ModelDrawTable.h"
#include "render/RenderCommand.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <memory>
#include <vector>

namespace
{
using B = ActorImageBuilder;
const uint32_t kActor = qkNameHash("table_actor");

class ModelDrawTableTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        NullDisplayTest::SetUp();
        qActorInstallHandlers();
    }
    void TearDown() override
    {
        for (auto& l : packages)
            for (uint32_t i = 0; l->package && l->package->slots && i < l->package->entryCount; ++i)
                if (QkResourceRecord* r = l->package->slots[i]) {
                    l->package->slots[i] = nullptr;
                    qkReleaseResource(r);
                    qkReleaseResourceImage(r);
                }
        packages.clear();
        qActorRemoveHandlers();
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    // A model of one mesh node: two batches (solid, alpha) of one triangle each; `variants` entries
    // of the same mesh; vertex type `vertexType`.
    ActorModel* Make(uint32_t variants, uint8_t vertexType)
    {
        B b;
        const uint32_t node = b.AddNode(2, "mesh", 0);
        B::Geometry g;
        g.stockFormat = vertexType;
        g.batches = {{0, {}}, {0, {}}};
        g.groups[0] = 1, g.groups[2] = 1;
        const uint32_t mesh = b.AddMesh(node, g);
        const uint32_t prims = b.Get32(mesh + QA_MESH_PRIMS);
        for (uint32_t p = 0; p < 2; ++p) {
            b.Put16(prims + p * QA_MESH_PRIM_SIZE + 2, 3); // vertices
            b.Put16(prims + p * QA_MESH_PRIM_SIZE + 4, 1); // primitives
        }
        b.Put32(mesh + QA_MESH_FIRST_ALPHA, 1);
        if (variants > 1) {
            const uint32_t entries = b.Alloc(4 * variants);
            for (uint32_t v = 0; v < variants; ++v)
                b.Put32(entries + 4 * v, mesh);
            b.Put32(node + QA_NODE_MESHES, entries);
            b.Put32(node + QA_NODE_MESH_ENTRIES, variants);
        }
        PackageBuilder package(16);
        packages.push_back(LoadPackageFromBytes(package.Add(kActor, "ACTR", b.Build()).Build()));
        qkProcessPackage(packages.back()->package, "PAKLOADED");
        return qActorModelOfRecord(qkFindResource(kActor, QA_RES_ACTOR, 0));
    }

    std::vector<std::unique_ptr<LoadedPackage>> packages;
};
} // namespace

TEST_F(ModelDrawTableTest, PassesItemsAndDraws)
{
    ActorModel* model = Make(1, 0);
    ASSERT_NE(model, nullptr);
    ModelDrawTable* t = ModelDrawTables::Acquire(model, 0, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->header[0], RC_DRAW_TABLE_HEADER);
    EXPECT_EQ(t->table.variantCount, 1u);
    EXPECT_EQ(t->itemCount, 2u);
    EXPECT_EQ(t->drawCount, 2u);
    // Find the mesh node's entry: passes 0 and 2.
    const MeshDrawEntry* drawn = nullptr;
    for (uint32_t i = 0; i < t->table.nodeCount; ++i)
        if (t->table.entries[i].passMask)
            drawn = &t->table.entries[i];
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->passMask, 0x5);
    const MeshDrawItem& item = drawn->items[0][0];
    EXPECT_EQ(item.listA[0][0], RC_SET_SHADERS);
    EXPECT_EQ(item.listA[1][0], RC_SET_INDEXED_STREAMS);
    EXPECT_EQ(item.listA[item.counts[1]][0], RC_DRAW_INDEXED);
    // Shared while referenced; the level beyond the model's count gives none.
    EXPECT_EQ(ModelDrawTables::Acquire(model, 0, 0, nullptr), t);
    EXPECT_EQ(t->references, 2);
    EXPECT_EQ(ModelDrawTables::Acquire(model, 5, 0, nullptr), nullptr);
    const uint32_t live = ModelDrawTables::LiveCount();
    ModelDrawTables::Release(t);
    ModelDrawTables::Release(t);
    EXPECT_EQ(ModelDrawTables::LiveCount(), live - 1);

    // Build flag bit 2 leaves pass 2 out.
    ModelDrawTable* noAlpha = ModelDrawTables::Acquire(model, 0, MDT_NO_PASS_2, nullptr);
    ASSERT_NE(noAlpha, nullptr);
    EXPECT_EQ(noAlpha->itemCount, 1u);
    for (uint32_t i = 0; i < noAlpha->table.nodeCount; ++i)
        EXPECT_EQ(noAlpha->table.entries[i].passMask & 0x4, 0);
    ModelDrawTables::Release(noAlpha);
}

TEST_F(ModelDrawTableTest, SevenVariantsBuildFive)
{
    ActorModel* model = Make(7, 0);
    ASSERT_NE(model, nullptr);
    ModelDrawTable* t = ModelDrawTables::Acquire(model, 0, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->table.variantCount, 5u);
    EXPECT_EQ(t->header[2], 5);
    EXPECT_EQ(t->itemCount, 10u);
    ModelDrawTables::Release(t);
}

TEST_F(ModelDrawTableTest, VertexTypeOneDrawsNothing)
{
    uint32_t vs = 99, ps = 99;
    EXPECT_FALSE(ModelDrawStockShaders(1, 0, 0, &vs, &ps));
    EXPECT_TRUE(ModelDrawStockShaders(3, 0, 0x4000, &vs, &ps));
    EXPECT_EQ(vs, 36u);
    EXPECT_TRUE(ModelDrawStockShaders(9, MDT_ALTERNATIVE_SHADERS, 0, &vs, &ps));
    EXPECT_EQ(vs, 25u);
    EXPECT_TRUE(ModelDrawStockShaders(9, MDT_ALTERNATIVE_SHADERS | MDT_NO_PASS_2, 0, &vs, &ps));
    EXPECT_EQ(vs, 11u);
    ActorModel* model = Make(1, 1);
    if (!model)
        GTEST_SKIP() << "vertex type 1 has no stock format here";
    EXPECT_EQ(ModelDrawTables::Acquire(model, 0, 0, nullptr), nullptr);
}
