// Skinned instance tables (shared, counted, freed by the last release) and constant key tables (keys
// ascending once each, uses grouped by key).
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "render/ConstantKeyTable.h"
#include "render/RenderCommand.h"
#include "render/SkinnedTables.h"

#include <cstring>
#include <vector>

namespace
{
using SkinnedTablesTest = NullDisplayTest;

// Each element takes one register, so a constant covers elementCount registers starting at
// firstRegister.
ShaderConstant KeyTableConstant(uint32_t hash, uint16_t reg, uint16_t elements)
{
    ShaderConstant c = {};
    c.nameHash = hash;
    c.firstRegister = reg;
    c.elementCount = elements;
    c.registersPerElement = 1;
    return c;
}
} // namespace

TEST_F(SkinnedTablesTest, BuiltOnceSharedAndFreedByTheLastRelease)
{
    TextureHandle tex;
    tex.currentDevice = 3;
    tex.defaultFilter = 5;
    Material textured = {}, empty = {};
    MaterialStage layer = {};
    layer.texture = &tex;
    layer.sampler = 0;
    layer.filter = 5;
    textured.stages = {layer};
    // Passes are indexed by pass type; pass 1 has no material, and pass 2 has a material with no
    // stages.
    const Material* passes[4] = {&textured, nullptr, &empty, &textured};
    SkinnedInstance instance;
    instance.passes = passes;
    instance.rows = 2;
    instance.columns = 2;
    SkinnedTables* a = BuildSkinnedTables(instance);
    ASSERT_NE(a, nullptr);
    // Building again for the same instance returns the same tables and raises refCount to 2
    // instead of building a second copy.
    EXPECT_EQ(BuildSkinnedTables(instance), a);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(a->rows, 2);
    EXPECT_EQ(a->columns, 2);
    ASSERT_NE(a->records[0], nullptr);
    EXPECT_EQ(a->records[1], nullptr); // no pass
    EXPECT_EQ(a->records[2], nullptr); // a pass that builds nothing
    ASSERT_NE(a->records[3], nullptr);
    EXPECT_EQ(a->records[0][0], RC_STATE_RECORD);
    EXPECT_EQ(rcRead<uint32_t>(a->records[3], rc::SR_SLOT), 1u); // pass type 3
    // Passes 0 and 3 use the same material, so their records match byte for byte over the
    // command's size.
    EXPECT_EQ(std::memcmp(a->records[0], a->records[3], RenderCommandSize(a->records[0])), 0);
    ReleaseSkinnedTables(instance);
    // The first release leaves the tables on the instance, because one reference still holds them.
    EXPECT_EQ(instance.tables, a);
    ReleaseSkinnedTables(instance);
    EXPECT_EQ(instance.tables, nullptr);
    ReleaseSkinnedTables(instance); // nothing left to release
}

TEST(ConstantKeyTableTest, KeysAscendingOnceEachWithTheirUses)
{
    ShaderRecord vs, ps;
    vs.constants = {KeyTableConstant(0x99, 0, 1), KeyTableConstant(50, 10, 4), KeyTableConstant(7, 14, 1),
                    KeyTableConstant(50, 20, 2)};
    // For pass type 2, the vertex shader's category covers constants 1 to 3, so the 0x99 constant
    // at register 0 gets no use.
    vs.categoryStart[2] = 1, vs.categoryCount[2] = 3; // registers 10 onwards for pass type 2
    ps.constants = {KeyTableConstant(7, 3, 1)};
    ps.categoryStart[2] = 0, ps.categoryCount[2] = 1;
    // Both values are 0, but uses identify parts by address, so partA and partB remain distinct.
    const int partA = 0, partB = 0;
    const ConstantKeyPart parts[2] = {{{&vs, &ps}, &partA}, {{nullptr, &ps}, &partB}};
    // With no output buffer, the call returns only the size needed: two keys (7 and 50) and five
    // uses.
    const uint32_t size = BuildConstantKeyTable(parts, 2, 2, nullptr, 0);
    ASSERT_EQ(size, CKT_HEAD + 2 * CKT_SLOT + 5 * CKT_USE);
    std::vector<uint8_t> out(size + 4, 0xEE);
    // When the buffer is too small, the call returns the needed size and writes nothing, so out[0]
    // keeps its fill.
    EXPECT_EQ(BuildConstantKeyTable(parts, 2, 2, out.data(), size - 1), size);
    EXPECT_EQ(out[0], 0xEE);
    ASSERT_EQ(BuildConstantKeyTable(parts, 2, 2, out.data(), size), size);
    EXPECT_EQ(out[size], 0xEE);
    const uint8_t* t = out.data();
    EXPECT_EQ(rcRead<uint16_t>(t, 0), 2u);
    EXPECT_EQ(rcRead<uint16_t>(t, 2), 5u);
    struct Slot
    {
        uint32_t key;
        uint16_t first, count;
    };
    const Slot slots[2] = {{7, 0, 3}, {50, 3, 2}};
    for (uint32_t k = 0; k < 2; ++k)
    {
        EXPECT_EQ(rcRead<uint32_t>(t, CKT_HEAD + CKT_SLOT * k), slots[k].key);
        EXPECT_EQ(rcRead<uint16_t>(t, CKT_HEAD + CKT_SLOT * k + 4), slots[k].first);
        EXPECT_EQ(rcRead<uint16_t>(t, CKT_HEAD + CKT_SLOT * k + 6), slots[k].count);
    }
    struct Use
    {
        uint16_t reg, sideSize;
        const void* part;
    };
    // Registers are counted from the first register of the pass's category: vertex register 14
    // becomes 4 (14 - 10), and pixel register 3 becomes 0; pixel shader uses carry 1 << 14. Key 7
    // gets three uses and key 50 gets two, grouped as the slots state.
    const Use uses[5] = {
        {4, 1, &partA}, {0, 1 << 14 | 1, &partA}, {0, 1 << 14 | 1, &partB}, {0, 4, &partA}, {10, 2, &partA}};
    for (uint32_t u = 0; u < 5; ++u)
    {
        const uint32_t at = CKT_HEAD + 2 * CKT_SLOT + CKT_USE * u;
        EXPECT_EQ(rcRead<uint16_t>(t, at), uses[u].reg) << u;
        EXPECT_EQ(rcRead<uint16_t>(t, at + 2), uses[u].sideSize) << u;
        EXPECT_EQ(rcRead<const void*>(t, at + 8), uses[u].part) << u;
    }
    for (uint32_t pass : {0u, 1u, 5u})
        EXPECT_EQ(BuildConstantKeyTable(parts, 2, pass, out.data(), size), 0u) << pass;
}
