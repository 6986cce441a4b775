// Model draw tables from fixed-up actor images: variants capped, vertex types without shaders skipped,
// pass 2 left out on request, sharing and release, a material's own shaders kept.
#include "ActorModelFixture.h"
#include "render/ModelDrawTable.h"
#include "render/RenderCommand.h"
#include "writers/MaterialImage.h"
#include "writers/ShaderImage.h"

TEST_F(ActorModelFixture, PassesItemsAndDraws)
{
    // The first argument to Make sets the model's variant count: the seven-variant test below
    // passes 7 and reads back a capped count.
    ActorModel* model = Make(1, 0);
    ASSERT_NE(model, nullptr);
    ModelDrawTable* t = ModelDrawTables::Acquire(model, 0, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->header[0], RC_DRAW_TABLE_HEADER);
    EXPECT_EQ(t->table.variantCount, 1u);
    // One mesh node drawn in two passes gives two items and two draws.
    EXPECT_EQ(t->itemCount, 2u);
    EXPECT_EQ(t->drawCount, 2u);
    // Find the mesh node's entry: passes 0 and 2.
    const MeshDrawEntry* drawn = nullptr;
    // Nodes that draw in no pass have a zero passMask, so the scan keeps the entry of the one mesh
    // node.
    for (uint32_t i = 0; i < t->table.nodeCount; ++i)
        if (t->table.entries[i].passMask)
            drawn = &t->table.entries[i];
    ASSERT_NE(drawn, nullptr);
    // 0x5 sets bits 0 and 2, one bit per pass drawn.
    EXPECT_EQ(drawn->passMask, 0x5);
    // items[0][0] is the first variant's item for the first pass drawn.
    const MeshDrawItem& item = drawn->items[0][0];
    EXPECT_EQ(item.listA[0][0], RC_SET_SHADERS);
    EXPECT_EQ(item.listA[1][0], RC_SET_INDEXED_STREAMS);
    // counts[1] indexes the command after the set-up list, so the draw follows the shader and
    // stream commands.
    EXPECT_EQ(item.listA[item.counts[1]][0], RC_DRAW_INDEXED);
    // Shared while referenced; the level beyond the model's count gives none.
    EXPECT_EQ(ModelDrawTables::Acquire(model, 0, 0, nullptr), t);
    EXPECT_EQ(t->references, 2);
    // A level the model lacks returns null and takes no reference, so only two releases are owed
    // below.
    EXPECT_EQ(ModelDrawTables::Acquire(model, 5, 0, nullptr), nullptr);
    const uint32_t live = ModelDrawTables::LiveCount();
    // The first release only drops the count; the table leaves the live set on the second, taking
    // LiveCount down by one.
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

TEST_F(ActorModelFixture, SevenVariantsBuildFive)
{
    ActorModel* model = Make(7, 0);
    ASSERT_NE(model, nullptr);
    ModelDrawTable* t = ModelDrawTables::Acquire(model, 0, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // Seven variants are cut to five, and header[2] carries the same count.
    EXPECT_EQ(t->table.variantCount, 5u);
    EXPECT_EQ(t->header[2], 5);
    // Five variants times two passes gives ten items.
    EXPECT_EQ(t->itemCount, 10u);
    ModelDrawTables::Release(t);
}

TEST_F(ActorModelFixture, VertexTypeOneDrawsNothing)
{
    uint32_t vs = 99, ps = 99;
    // Vertex type 1 has no stock pair, so the call returns false.
    EXPECT_FALSE(ModelDrawStockShaders(1, 0, 0, &vs, &ps));
    EXPECT_TRUE(ModelDrawStockShaders(3, 0, 0x4000, &vs, &ps));
    EXPECT_EQ(vs, 36u);
    // The build flags steer the pick: alternative shaders alone give 25, and adding MDT_NO_PASS_2
    // gives 11.
    EXPECT_TRUE(ModelDrawStockShaders(9, MDT_ALTERNATIVE_SHADERS, 0, &vs, &ps));
    EXPECT_EQ(vs, 25u);
    EXPECT_TRUE(ModelDrawStockShaders(9, MDT_ALTERNATIVE_SHADERS | MDT_NO_PASS_2, 0, &vs, &ps));
    EXPECT_EQ(vs, 11u);
    // The model may not load when the format is missing, so the check is skipped rather than
    // failed.
    ActorModel* model = Make(1, 1);
    if (!model)
        GTEST_SKIP() << "vertex type 1 has no stock format here";
    // With no shaders for its vertex type, no part of the model draws and no table is built.
    EXPECT_EQ(ModelDrawTables::Acquire(model, 0, 0, nullptr), nullptr);
}

// A part whose material names its shaders draws with them: no stock pair follows the material's call to put
// the format's back. A material that names none leaves the part the stock pair.
TEST_F(ActorModelFixture, AMaterialNamingItsShadersKeepsThem)
{
    // The shaders are stored under these hashes, and the material refers to them by the same
    // values.
    const uint32_t vs = qkNameHash("mdt own vs"), ps = qkNameHash("mdt own ps");
    struct Case
    {
        const char* name;
        bool namesShaders;
    };
    for (const Case& c : {Case{"mdt own shaders", true}, Case{"mdt no shaders", false}})
    {
        SCOPED_TRACE(c.name);
        // Each case uses its own actor and material names, so the second case loads fresh
        // resources instead of sharing the first case's.
        actor = qkNameHash(c.name);
        solidMaterial = qkNameHash((std::string(c.name) + " material").c_str());
        // The fixture calls this with the package builder; it captures the case by reference, and
        // the case stays in scope for the whole iteration.
        packageFirst = [&](PackageBuilder& p)
        {
            MaterialDesc d;
            if (c.namesShaders)
            {
                d.vertexShader = vs, d.pixelShader = ps;
                p.Add(vs, "VSHR", ShaderImage("void main() { gl_Position = aPosition; }", {}));
                p.Add(ps, "PSHR", ShaderImage("void main() { oColour = vec4(1.0); }", {}));
            }
            p.Add(solidMaterial, "MTRL", MaterialImage({{0, {d}}}));
        };
        ActorModel* model = Make(1, 0);
        ASSERT_NE(model, nullptr);
        ModelDrawTable* t = ModelDrawTables::Acquire(model, 0, 0, nullptr);
        ASSERT_NE(t, nullptr);
        const MeshDrawEntry* drawn = nullptr;
        for (uint32_t i = 0; i < t->table.nodeCount; ++i)
            if (t->table.entries[i].passMask)
                drawn = &t->table.entries[i];
        ASSERT_NE(drawn, nullptr);
        const MeshDrawItem& item = drawn->items[0][0];
        // A material that names its shaders leaves two set-up commands (its call, then the
        // streams); without them a stock shader command sits between, making three.
        ASSERT_EQ(item.counts[1], c.namesShaders ? 2 : 3);
        // The material's own call comes first either way.
        EXPECT_EQ(item.listA[0][0], RC_CALL_RUN);
        EXPECT_EQ(item.listA[1][0], c.namesShaders ? RC_SET_INDEXED_STREAMS : RC_SET_SHADERS);
        EXPECT_EQ(item.listA[item.counts[1]][0], RC_DRAW_INDEXED);
        // Released per case, so the next iteration builds its table from scratch.
        ModelDrawTables::Release(t);
    }
}
