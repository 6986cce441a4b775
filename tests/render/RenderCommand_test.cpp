// Render-command records: the walk size of every kind of record as builders lay it out, and the writers'
// bytes against the test builder's.
#include "render/RenderCommand.h"
#include "support/RenderBlockBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// This hook has the signature DrawHook records expect. It does nothing; only its address is stored
// in the record.
void RcNoHook(DeviceStateBlock*, const void*) {}

TEST(RenderCommandSize, FollowsTheSizeRule)
{
    // Each builder call appends one record and returns its start. The sizes imply the layouts: a
    // render-state list is 4 bytes plus 8 per entry (12 for one entry, 28 for three). Vertex
    // streams are 12 plus 8 per stream (20, 36), and indexed streams 20 plus 8 per stream (28,
    // 36). A draw hook's 5 data bytes round up to 8 past its 12-byte base (20).
    RenderBlockBuilder b;
    const float m[32] = {};
    int dummy = 0;
    const struct
    {
        const char* name;
        const uint8_t* record;
        uint32_t size;
    } cases[] = {
        {"SetPass", b.SetPass(2), 4},
        {"RenderStateList 1", b.RenderStates({{1, 0}}), 12},
        {"RenderStateList 3", b.RenderStates({{1, 0}, {2, 1}, {3, 2}}), 28},
        {"SetRenderStateDefaults 2", b.RenderStates({{1, 0}, {2, 1}}, 14), 20},
        {"DrawPrimitives", b.DrawPrimitives(4, 2, 0), 12},
        {"DrawIndexed", b.DrawIndexed(4, 0, 2, 0), 16},
        {"Clear", b.Clear(0, 0, 4, 4, 0, 1.0f, 0, 63), 36},
        {"ResolveTarget", b.ResolveTarget(3), 4},
        {"SetViewport", b.SetViewport(0, 0, 4, 4), 20},
        {"InlineRun no fill", b.InlineRun(0, 1), 4},
        {"InlineRun fill 8", b.InlineRun(8, 1), 12},
        {"SelectTarget", b.SelectTarget(&dummy), 12},
        {"CallRun", b.CallRun(nullptr, 1), 12},
        {"SetShaders", b.SetShaders(nullptr, nullptr), 20},
        {"SetVertexFormatAux", b.FormatAux(7, nullptr), 16},
        {"DrawSkinned", b.DrawSkinned({3}, true, 4, 1, 0), 24},
        {"DrawHook no data", b.DrawHook(reinterpret_cast<const void*>(&RcNoHook), false, nullptr, 0), 12},
        {"DrawHook 5 bytes", b.DrawHook(reinterpret_cast<const void*>(&RcNoHook), true, "abcde", 5), 20},
        {"SetVertexStreams 1", b.Streams(0, nullptr, {nullptr}), 20},
        {"SetVertexStreams 3", b.Streams(0, nullptr, {nullptr, nullptr, nullptr}), 36},
        {"SetIndexedStreams 1", b.Streams(0, nullptr, {nullptr}, &dummy), 28},
        {"SetIndexedStreams 2", b.Streams(0, nullptr, {nullptr, nullptr}, &dummy), 36},
        {"ResolveSelectClear", b.ResolveSelectClear(1, &dummy, 0, 0, 1, 1, 0, 1.0f, 0, 1), 44},
        {"WorldTransform", b.WorldTransform(nullptr, m), 84},
        {"TransformPair", b.TransformPair(nullptr, m, m), 92},
        {"ConstantMatrices", b.ConstantMatrices(nullptr, m), 144},
        {"StateRecord", b.StateRecord(0, nullptr), 16},
        {"StateRecord with constants", b.StateRecord(1, nullptr, std::vector<float>(8, 1.0f)), 76},
        {"SetSamplers", b.Samplers({{0, nullptr}}, {{0, 0x20}}), 20},
        {"BindOverrides no slots", b.Overrides({}, {}), 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderCommandSize(c.record), c.size) << c.name;

    // Not walkable, and invalid.
    uint8_t material[40] = {3}, passes[40] = {4}, table[8] = {27}, invalid[8] = {36}, high[8] = {200};
    // Opcodes 3, 4 and 27 and the invalid 36 and 200 all report size 0, so no walk steps past
    // them.
    for (const uint8_t* r : {material, passes, table, invalid, high})
        EXPECT_EQ(RenderCommandSize(r), 0u) << int(r[0]);
}

TEST(RenderCommandSize, MaterialInstanceWalksByItsOwnSize)
{
    // Opcode 2 has no fixed size: RenderCommandSize reads it from MI_SIZE inside the record.
    uint8_t instance[64] = {2};
    rcWrite<uint32_t>(instance, rc::MI_SIZE, 48);
    EXPECT_EQ(RenderCommandSize(instance), 48u);
}

TEST(RenderCommandSize, RunAdvanceWalksConsecutiveRecords)
{
    RenderBlockBuilder b;
    const uint8_t* first = b.SetPass(1);
    b.RenderStates({{1, 0}, {0, 7}});
    b.SetViewport(0, 0, 8, 8);
    const uint8_t* fourth = b.ResolveTarget(0);
    // By the sizes above, the three records skipped take 4, 20 and 20 bytes, so fourth lies 44
    // bytes past first.
    EXPECT_EQ(RenderRunAdvance(first, 3), fourth);
}

// Writers lay out the same bytes as the builder, measure without a destination and write nothing short of
// room.
TEST(RenderCommandWriters, MatchTheBuilderAndMeasureFirst)
{
    RenderBlockBuilder b;
    int target = 0;
    // These are value and slot pairs, in the same order as the builder's list.
    const uint32_t states[2][2] = {{5, 3}, {0x0F, 9}};
    // Only the first 16 of the 32 floats are set; the rest stay zero for both builder and writer.
    const float m[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t out[256];
    struct Case
    {
        const char* name;
        const uint8_t* expected;
        std::function<uint32_t(void*, uint32_t)> write;
    };
    const std::vector<Case> cases = {
        {"SetPass", b.SetPass(3), [](void* o, uint32_t r) { return rcWriteSetPass(o, r, 3); }},
        {"RenderStates", b.RenderStates({{5, 3}, {0x0F, 9}}),
         [&](void* o, uint32_t r) { return rcWriteRenderStates(o, r, states, 2, false); }},
        {"Clear", b.Clear(1, 2, 30, 40, 0xFF102030, 0.5f, 7, 0x8011),
         [](void* o, uint32_t r) { return rcWriteClear(o, r, 1, 2, 30, 40, 0xFF102030, 0.5f, 7, 0x8011); }},
        {"SetViewport", b.SetViewport(4, 5, 6, 7),
         [](void* o, uint32_t r) { return rcWriteSetViewport(o, r, 4, 5, 6, 7); }},
        {"SelectTarget", b.SelectTarget(&target),
         [&](void* o, uint32_t r)
         { return rcWriteSelectTarget(o, r, reinterpret_cast<const RenderTargetSet*>(&target)); }},
        {"DrawIndexed", b.DrawIndexed(4, 9, 12, 30),
         [](void* o, uint32_t r) { return rcWriteDrawIndexed(o, r, 4, 9, 12, 30, 0); }},
        {"DrawPrimitives", b.DrawPrimitives(5, 2, 6),
         [](void* o, uint32_t r) { return rcWriteDrawPrimitives(o, r, 5, 2, 6, 0); }},
        {"ConstantMatrices", b.ConstantMatrices(m, m),
         [&](void* o, uint32_t r) { return rcWriteConstantMatrices(o, r, m, m); }},
        {"ResolveSelectClear", b.ResolveSelectClear(2, &target, 0, 0, 8, 8, 1, 1.0f, 0, 16),
         [&](void* o, uint32_t r)
         {
             return rcWriteResolveSelectClear(o, r, 2, reinterpret_cast<const RenderTargetSet*>(&target), 0,
                                              0, 8, 8, 1, 1.0f, 0, 16);
         }},
    };
    for (const Case& c : cases)
    {
        // The builder's record fixes the size each writer must report.
        const uint32_t size = RenderCommandSize(c.expected);
        EXPECT_EQ(c.write(nullptr, 0), size) << c.name;
        std::memset(out, 0xEE, sizeof out);
        // One byte short of room, the writer still reports the full size but writes nothing, so
        // the 0xEE fill must survive in the first byte.
        EXPECT_EQ(c.write(out, size - 1), size) << c.name;
        EXPECT_EQ(out[0], 0xEE) << c.name << ": written without room";
        EXPECT_EQ(c.write(out, sizeof out), size) << c.name;
        EXPECT_EQ(std::memcmp(out, c.expected, size), 0) << c.name;
    }
}
} // namespace
