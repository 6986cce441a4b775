// Render tables of a description's rows and passes, the release of a record run, and constant register
// ranges.
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "render/BuildCursor.h"
#include "render/LayerFilter.h"
#include "render/MaterialBinding.h"
#include "render/RecordLists.h"
#include "render/RenderCommand.h"
#include "render/RenderTable.h"
#include "render/StateRecord.h"

#include <vector>

namespace
{
using RenderTableTest = NullDisplayTest;

Material RtPass(TextureHandle* texture, uint8_t stage)
{
    Material pass{};
    pass.passCount = 1;
    if (texture)
    {
        MaterialStage s{};
        s.texture = texture;
        s.sampler = stage;
        s.filter = 5;
        pass.stages.push_back(s);
    }
    return pass;
}

// The stage indices of each state record in a table's data, in order.
std::vector<std::vector<uint8_t>> RtRecordStages(const uint8_t* table)
{
    std::vector<std::vector<uint8_t>> out;
    const uint32_t size = rcRead<uint32_t>(table, rc::MI_SIZE);
    for (uint32_t at = rc::MI_DATA; at < size;)
    {
        const uint8_t* r = table + at;
        EXPECT_EQ(r[0], RC_STATE_RECORD);
        EXPECT_EQ(rcRead<uint32_t>(r, rc::SR_SLOT), 0u); // pass type 4
        const uint8_t* s = r + rc::SR_SAMPLERS;
        out.emplace_back(s + rc::SB_INDICES, s + rc::SB_INDICES + s[rc::SB_TEX]);
        const uint32_t step = RenderCommandSize(r);
        if (step == 0)
            break;
        at += step;
    }
    return out;
}
} // namespace

TEST_F(RenderTableTest, EveryPassOfEveryRowGivesItsStateRecordBehindAnInstanceHead)
{
    TextureHandle t;
    t.currentDevice = 9;
    t.defaultFilter = 5;
    Mesh mesh;
    mesh.sets.resize(3);
    mesh.sets[0].materials = {RtPass(&t, 0), RtPass(&t, 2)};
    mesh.sets[1].materials = {RtPass(nullptr, 0)}; // nothing: no record
    mesh.sets[2].materials = {RtPass(&t, 1)};

    // Row 2's mask drops its only stage.
    const StageMaskEntry masks[1] = {{1u << 1, 2}};
    const StageMaskTable table = {masks, 1, 0};
    const uint32_t size = BuildRenderTable(&mesh, nullptr, nullptr, 0, &table);
    ASSERT_GT(size, uint32_t(rc::MI_DATA));
    std::vector<uint8_t> out(size + 4, 0xCD);
    EXPECT_EQ(BuildRenderTable(&mesh, nullptr, out.data(), size - 1, &table), size);
    EXPECT_EQ(out[0], 0xCD) << "short room: nothing written";
    EXPECT_EQ(BuildRenderTable(&mesh, nullptr, out.data(), size, &table), size);
    EXPECT_EQ(out[size], 0xCD);
    EXPECT_EQ(out[0], RC_MATERIAL_INSTANCE);
    EXPECT_EQ(rcPointer(out.data(), rc::MI_MATERIAL), reinterpret_cast<const uint8_t*>(&mesh));
    EXPECT_EQ(RenderCommandSize(out.data()), size);
    // Pass type 4 includes the empty stages below the highest; force flags 3 give filter and address entries.
    const std::vector<std::vector<uint8_t>> stages = RtRecordStages(out.data());
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0], (std::vector<uint8_t>{0}));
    EXPECT_EQ(stages[1], (std::vector<uint8_t>{2}));
    const uint8_t* s = out.data() + rc::MI_DATA + rc::SR_SAMPLERS;
    EXPECT_EQ(s[rc::SB_FILTER], 1);
    EXPECT_EQ(s[rc::SB_ADDRESS], 1);

    // Without the mask row 2 adds its record; at a cursor the table lands where measured.
    BuildCursor m = BuildCursorMeasure(4);
    EXPECT_EQ(AppendRenderTable(m, &mesh, nullptr), nullptr);
    std::vector<uint8_t> block(m.offset);
    BuildCursor w = BuildCursorOver(block.data(), m.offset, 4);
    ASSERT_EQ(AppendRenderTable(w, &mesh, nullptr), block.data());
    EXPECT_EQ(RtRecordStages(block.data()).size(), 3u);
    EXPECT_EQ(BuildRenderTable(nullptr, nullptr, nullptr, 0, nullptr), 0u);
}

// A run gives back every binding reference its records hold, through the runs its CallRuns call.
TEST_F(RenderTableTest, ReleasingARunGivesBackTheBindingsItsRecordsHold)
{
    Mesh description;
    description.sets.resize(1);
    description.sets[0].materials = {RtPass(nullptr, 0)};
    const uint8_t* binding = MaterialBinding::Acquire(&description, 0, nullptr);
    ASSERT_NE(binding, nullptr);
    for (int i = 0; i < 3; ++i)
        MaterialBinding::Acquire(&description, 0, nullptr);
    ASSERT_EQ(MaterialBinding::References(binding), 4);

    // inner: a CallRun to the binding. outer: a CallRun to the binding, a draw, a mesh-material command
    // naming the binding, a CallRun to inner.
    std::vector<uint8_t> inner(64), outer(256);
    BuildCursor ci = BuildCursorOver(inner.data(), uint32_t(inner.size()), 8);
    AppendCallRun(ci, 1, binding);
    BuildCursor co = BuildCursorOver(outer.data(), uint32_t(outer.size()), 8);
    AppendCallRun(co, 1, binding);
    AppendDrawPrimitives(co, 3, 0, 1);
    uint8_t* meshMaterial = outer.data() + co.offset;
    meshMaterial[0] = RC_MESH_MATERIAL;
    meshMaterial[rc::MM_SIZE] = uint8_t(rc::MM_ENTRIES / 4);
    rcWrite(meshMaterial, rc::MM_MATERIAL, binding);
    co.offset += rc::MM_ENTRIES;
    AppendCallRun(co, 1, inner.data());

    ReleaseRecordRun(outer.data(), 3); // the first three: the inner run stays
    EXPECT_EQ(MaterialBinding::References(binding), 2);
    ReleaseRecordRun(outer.data() + co.offset - RenderCommandSize(outer.data()), 1);
    EXPECT_EQ(MaterialBinding::References(binding), 1);
    const uint32_t live = MaterialBinding::LiveCount();
    ReleaseRecordRun(binding, 1); // the binding itself: its last reference frees it
    EXPECT_EQ(MaterialBinding::LiveCount(), live - 1);
    ReleaseRecordRun(nullptr, 2);
}

TEST(ConstantRegisterRangeTest, SpansElementsTimesRegisters)
{
    struct Case
    {
        uint16_t first, elements, perElement;
        bool ok;
        uint16_t lowest, highest;
    } cases[] = {
        {10, 3, 2, true, 10, 15}, {0, 1, 1, true, 0, 0}, {4, 0, 4, false, 0, 0},
        {0x4005, 2, 1, true, 5, 6}, // register numbers are 14 bits
    };
    for (const Case& k : cases)
    {
        ShaderConstant c{};
        c.firstRegister = k.first;
        c.elementCount = k.elements;
        c.registersPerElement = k.perElement;
        uint16_t lowest = 0xFFFF, highest = 0xFFFF;
        EXPECT_EQ(GetConstantRegisterRange(&c, &lowest, &highest), k.ok) << k.first;
        if (k.ok)
        {
            EXPECT_EQ(lowest, k.lowest);
            EXPECT_EQ(highest, k.highest);
        }
    }
    uint16_t a, b;
    EXPECT_FALSE(GetConstantRegisterRange(nullptr, &a, &b));
}
