// Lighting pass operations: buffer sizes, the overlay pass's selection, light draw emission with and
// without stencil clear, pass records, light lists, the shadow-group orderings, layer defaults and the
// pass arena appends.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "display/qdRenderState.h"
#include "display/qdTestDisplay.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/lighting/LayerDefaults.h"
#include "render/lighting/LightDraw.h"
#include "render/lighting/LightList.h"
#include "render/lighting/LightingPass.h"
#include "render/lighting/PassCommandBuffer.h"
#include "support/RenderBlockBuilder.h"

using namespace tarsktech::lighting;

namespace
{
// Records every Draw call together with the depth key, layer byte and layer mask it received, so a
// test can read back which entries a pass drew and with what context.
struct CountingRenderable : PassRenderable
{
    // The sort key carries the entry's layer bits from bit 8 upward and its layer byte in the low
    // byte. For example, 0x000100 | 7 is layer bit 0x1 with byte 7.
    explicit CountingRenderable(uint32_t key) { sortKey = key; }
    void Draw(DrawContext& c) override
    {
        ++draws;
        lastDepth = c.depthKey;
        lastLayerByte = c.layerByte;
        lastMask = c.layerMask;
    }
    int draws = 0;
    uint32_t lastDepth = 0, lastMask = 0;
    uint8_t lastLayerByte = 0;
};

// An overlay item whose renderer, shown flag and world-space flag are fixed at construction; the
// renderer may be null.
struct Overlay : OverlayDrawItem
{
    Overlay(PassRenderable* r, bool shown, bool world) : renderer(r), shown(shown), world(world) {}
    PassRenderable* Renderer() const override { return renderer; }
    bool IsShown() const override { return shown; }
    bool InWorldSpace() const override { return world; }
    PassRenderable* renderer;
    bool shown, world;
};

// Counts light draws and keeps the flag of the last one; the layer argument is ignored, so the
// list tests can pass a null layer.
struct CountingLight : LightRenderObject
{
    void Draw(RenderLayer*, uint32_t flag) override
    {
        ++draws;
        lastFlag = flag;
    }
    int draws = 0;
    uint32_t lastFlag = 0;
};
} // namespace

TEST(LightingPass, BufferSizesRoundUpOnEveryLayer)
{
    RenderLayer a, b, c;
    LightingPass pass;
    pass.layers.PushBack(&a);
    pass.layers.PushBack(&b);
    pass.layers.PushBack(&c);
    // On each of the three layers 100 becomes 112 and 5 becomes 8, while the 64 and 4 set below
    // come back unchanged.
    pass.SetBufferSizes(100, 5);
    for (RenderLayer* l : {&a, &b, &c})
    {
        EXPECT_EQ(l->arenaSize, 112u);
        EXPECT_EQ(l->wantedEntryCapacity, 8u);
    }
    pass.SetBufferSizes(64, 4);
    EXPECT_EQ(c.arenaSize, 64u);
    EXPECT_EQ(c.wantedEntryCapacity, 4u);
    // 257 modulo 256 leaves 1, which picks the second layer, b. Index 3 is past the three layers
    // and gives null.
    EXPECT_EQ(pass.GetContext(257), &b); // modulo 256
    EXPECT_EQ(pass.GetContext(3), nullptr);
    EXPECT_EQ(pass.LayerCount(), 3u);
}

TEST(LightingPass, OverlayPassDrawsShownScreenSpaceEntriesUnderTheMask)
{
    // Layer bits are 0x1, 0x2 and both (0x3); 0x05 has no bits above the low byte, so that entry
    // is in no layer.
    CountingRenderable inLayer1(0x000100 | 7), inLayer2(0x000200), inBoth(0x000300), unlayered(0x00000005);
    CountingRenderable worldSpace(0x000100);
    // Besides the five renderables, the list holds a null renderer and a hidden second entry for
    // inLayer1. Neither may add a draw, which is why inLayer1 never expects more than 1.
    const Overlay items[] = {{&inLayer1, true, false},  {&inLayer2, true, false},  {&inBoth, true, false},
                             {&unlayered, true, false}, {&worldSpace, true, true}, {nullptr, true, false},
                             {&inLayer1, false, false}};
    std::vector<const OverlayDrawItem*> list;
    for (const Overlay& o : items)
        list.push_back(&o);
    const struct
    {
        uint32_t mask;
        int layer1, layer2, both, none, world;
    } cases[] = {{0xFFFFFF, 1, 1, 1, 1, 0}, {0x1, 1, 0, 1, 0, 0}, {0x2, 0, 1, 1, 0, 0}, {0x0, 0, 0, 0, 0, 0}};
    RenderLayer layer;
    for (const auto& c : cases)
    {
        for (CountingRenderable* r : {&inLayer1, &inLayer2, &inBoth, &unlayered, &worldSpace})
            r->draws = 0;
        LightingPass pass;
        pass.layers.PushBack(&layer);
        pass.layerMask = c.mask;
        pass.DrawOverlays(nullptr, nullptr, nullptr, list.data(), static_cast<uint32_t>(list.size()));
        EXPECT_EQ(inLayer1.draws, c.layer1) << c.mask;
        EXPECT_EQ(inLayer2.draws, c.layer2) << c.mask;
        EXPECT_EQ(inBoth.draws, c.both) << c.mask;
        EXPECT_EQ(unlayered.draws, c.none) << c.mask;
        EXPECT_EQ(worldSpace.draws, c.world) << c.mask;
    }
    // An empty list draws nothing.
    LightingPass pass;
    // This pass has no layers and the count is 0.
    pass.DrawOverlays(nullptr, nullptr, nullptr, list.data(), 0);
}

TEST(LightingPass, RenderListsAndPassRecords)
{
    CountingRenderable a(0x000100 | 3), b(0x000400 | 9);
    // The null entry is skipped. The depths 12.7 and 40.2 arrive as 12 and 40, so the float is cut
    // toward zero, not rounded.
    const RenderListEntry entries[] = {{&a, 12.7f}, {&b, 40.2f}, {nullptr, 1.0f}};
    DrawContext c;
    // Mask 0x4 matches b's layer bits (0x000409 >> 8 = 0x4) but not a's 0x1.
    c.layerMask = 0x4;
    RenderList::DrawMasked(c, entries, 3);
    EXPECT_EQ(a.draws, 0);
    EXPECT_EQ(b.draws, 1);
    EXPECT_EQ(b.lastDepth, 40u);
    // The layer byte handed to Draw is the low byte of b's sort key 0x000409.
    EXPECT_EQ(b.lastLayerByte, 9);
    c.layerMask = 0xFFFFFF;
    RenderList::DrawMasked(c, entries, 3);
    EXPECT_EQ(a.draws, 1);
    EXPECT_EQ(a.lastDepth, 12u);

    // Records are looked up by their first field; the bucket and layer outputs come from the
    // second and third.
    const PassRecord records[] = {{3, 0xF001, 0xAB000001}, {5, 0x10, 0x20}, {3, 1, 1}};
    uint32_t buckets = 77, layers = 88;
    // No record has key 4, so both outputs keep their earlier values, 77 and 88.
    PassRecords::Find(records, 3, 4, &buckets, &layers);
    EXPECT_EQ(buckets, 77u);
    EXPECT_EQ(layers, 88u);
    // The high bits are dropped: 0xF001 keeps 0x001 and 0xAB000001 keeps 0x000001. The other key-3
    // record, {3, 1, 1}, would give the same result.
    PassRecords::Find(records, 3, 3, &buckets, &layers);
    EXPECT_EQ(buckets, 0x001u);
    EXPECT_EQ(layers, 0x000001u);
}

TEST(LightingPass, LightListsDrawFromTheirFirstIndex)
{
    CountingLight l[5];
    LightRenderObject* array[5] = {&l[0], &l[1], &l[2], &l[3], &l[4]};
    // A count of 0 draws no light.
    tarsktech::lighting::LightList empty = {array, 0, 0};
    empty.Draw(nullptr, "Matrix Lights", 1);
    for (const CountingLight& x : l)
        EXPECT_EQ(x.draws, 0);
    // With 5 and 2, drawing starts at index 2, so only l[2], l[3] and l[4] draw, each receiving
    // flag 1. l[0] and l[1] keep 0 draws and flag 0.
    tarsktech::lighting::LightList list = {array, 5, 2};
    list.Draw(nullptr, "Matrix Lights", 1);
    const int want[5] = {0, 0, 1, 1, 1};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(l[i].draws, want[i]) << i;
        EXPECT_EQ(l[i].lastFlag, want[i] ? 1u : 0u);
    }
}

using LightDrawTest = NullDisplayTest;

TEST_F(LightDrawTest, StencilClearVariantAddsOneBlockRightAfterTheSetPass)
{
    RenderBlockBuilder b;
    const uint8_t* kindBlock = b.RenderStates({{1, 0}});
    const uint8_t* ownBlock = b.RenderStates({{0, 6}});
    const uint8_t* clearBlock = b.RenderStates({{2, 13}});
    // The kind's draw table holds two draw blocks, and the Emit calls below pick index 1.
    const uint8_t* draws[2] = {b.DrawPrimitives(4, 1, 0), b.DrawPrimitives(4, 2, 0)};
    const float matrices[32] = {};
    const uint8_t* constants = b.ConstantMatrices(nullptr, matrices);
    const LightKindDraw kind = {kindBlock, draws, 2};
    // Covers all four combinations of pass byte and clear block, each on a fresh layer.
    for (uint8_t passByte : {uint8_t(0), uint8_t(3)})
        for (bool clear : {false, true})
        {
            RenderLayer layer;
            layer.wantedEntryCapacity = 1024;
            // The capacity is set before Reset, which prepares the layer on the test device.
            layer.Reset(device);
            LightDrawObject object;
            object.SetPassByte(passByte);
            object.ownStateBlock = ownBlock;
            // Draw index 1 selects draws[1]; the last argument is either the clear block or null.
            LightDraw::Emit(&layer, object, kind, 1, constants, clear ? clearBlock : nullptr);
            ASSERT_EQ(layer.GroupCount(), 1u);
            const RenderGroupHeader* g = layer.Group(0);
            // Expected command order: the object's set-pass block only when the pass byte is
            // nonzero, then the clear block when one is given, then the kind's states, then the
            // object's own block. Pass byte 3 with a clear therefore gives four commands.
            std::vector<const uint8_t*> want;
            if (passByte)
                want.push_back(object.setPass);
            if (clear)
                want.push_back(clearBlock);
            want.push_back(kindBlock);
            want.push_back(ownBlock);
            ASSERT_EQ(g->commandCount, want.size()) << int(passByte) << clear;
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ(g->listA[i], want[i]) << int(passByte) << clear << i;
            EXPECT_EQ(g->drawCount, 1);
            // The draw pointer sits in listA right after the commands.
            EXPECT_EQ(g->listA[want.size()], draws[1]);
            if (passByte)
            {
                // Emit writes the set-pass command into the object itself: the command byte, then
                // the pass byte 3.
                EXPECT_EQ(object.setPass[0], RC_SET_PASS);
                EXPECT_EQ(object.setPass[1], 3);
            }
        }
    // A draw index past the table appends nothing.
    RenderLayer layer;
    layer.wantedEntryCapacity = 1024;
    layer.Reset(device);
    const uint32_t groups = layer.GroupCount();
    // Index 2 equals the table size of 2.
    LightDraw::Emit(&layer, LightDrawObject{}, kind, 2, constants, nullptr);
    EXPECT_EQ(layer.GroupCount(), groups);
    // If Reset already left a group, Emit must not have added to it.
    if (groups)
    {
        EXPECT_EQ(layer.Group(0)->commandCount, 0);
        EXPECT_EQ(layer.Group(0)->drawCount, 0);
    }
}

namespace
{
// A sort-test light. Placed sets whether its shadow part has cameras with casters, the sort value
// is copied into a zeroed 200-byte data block at LIGHT_DATA_SORT_VALUE, and the screen metric is
// fixed.
struct SortLight : LightRenderObject
{
    SortLight(bool placed, uint32_t value, float metric) : metric(metric)
    {
        part.camerasWithCasters = placed ? 1 : 0;
        shadowPart = &part;
        std::memset(data, 0, sizeof data);
        std::memcpy(data + LIGHT_DATA_SORT_VALUE, &value, 4);
        lightData = data;
        lightDataSize = sizeof data;
    }
    float ScreenMetric(const CameraRecord&) const override { return metric; }
    ShadowPartState part;
    uint8_t data[200];
    float metric;
};
} // namespace

TEST(LightSort, OrderingsOfShadowGroups)
{
    SortLight unplacedBig(false, 900, 5.0f), placedSmall(true, 10, 0.2f),
        placedLarge(true, 0x80000000u, 0.9f), placedMid(true, 50, 3.0f);
    LightRenderObject* g1[] = {&unplacedBig};
    LightRenderObject* g2[] = {&unplacedBig, &placedSmall};
    LightRenderObject* g3[] = {&placedLarge};
    LightRenderObject* g4[] = {&placedMid, &placedSmall};
    // The third field is the group's key, -1 for an unkeyed group; none holds only the unplaced
    // light.
    const LightGroup none = {g1, 1, -1}, smallKeyed = {g2, 2, 4}, large = {g3, 1, -1}, mid = {g4, 2, -1},
                     largeKeyed = {g3, 1, 1};
    // The maximum of 900 and 10 counts the unplaced light as well.
    EXPECT_EQ(LightSort::MaxValue(smallKeyed), 900u);
    EXPECT_EQ(LightSort::MaxValue(large), 0x80000000u); // unsigned
    const CameraRecord viewer = {{0, 0, 0}, 1.0f};
    // mid's metrics 3.0 and 0.2 sum to 1.2 only if 3.0 is clamped to 1.0 before adding.
    EXPECT_FLOAT_EQ(LightSort::ClampedWeightSum(mid, viewer), 1.2f);

    const struct
    {
        const LightGroup* a;
        const LightGroup* b;
        bool byMax, byWeight;
    } cases[] = {
        {&none, &large, false, false}, // no placed light never sorts first
        {&none, &none, false, false},
        {&smallKeyed, &large, true, true},  // keyed against unkeyed: true whatever the values
        {&large, &smallKeyed, true, false}, // unkeyed against keyed: the values decide
        {&large, &mid, true, false},        // 0x80000000 > 50; weight 0.9 < 1.2
        {&mid, &large, false, true},
        {&largeKeyed, &smallKeyed, true, false}, // both keyed: values
        {&large, &large, false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(LightSort::ByMaxValue(*c.a, *c.b, &viewer), c.byMax)
            << (c.a - &none) << "," << (c.b - &none);
        EXPECT_EQ(LightSort::ByWeight(*c.a, *c.b, &viewer), c.byWeight)
            << (c.a - &none) << "," << (c.b - &none);
    }
    // A light whose data is too short counts 0.
    SortLight shortData(true, 77, 0.1f);
    // Only the size is lowered while the 77 stays in the bytes, and that is enough to make the
    // value unread.
    shortData.lightDataSize = 100;
    LightRenderObject* g5[] = {&shortData};
    EXPECT_EQ(LightSort::MaxValue({g5, 1, -1}), 0u);

    // The pivot of three: first when it beats the middle and the last does not... by the rule's order.
    const LightGroup groups[3] = {large, mid, smallKeyed};
    const LightGroup* p = LightSort::PickPivot(groups, groups + 3, LightSort::ByMaxValue, &viewer);
    // ByMax(first=large, middle=mid) holds by value, ByMax(last=smallKeyed, first=large) by the key: first.
    EXPECT_EQ(p, groups);
    const LightGroup lastWins[3] = {mid, smallKeyed, large};
    // ByMax(mid, smallKeyed) fails (900 > 50); ByMax(large, smallKeyed) and ByMax(mid, large) fail the other
    // way round... the middle unless the last beats the middle and the first beats the last.
    EXPECT_EQ(LightSort::PickPivot(lastWins, lastWins + 3, LightSort::ByMaxValue, &viewer), lastWins + 1);
    SortLight v100(true, 100, 0.1f), v200(true, 200, 0.1f), v50(true, 50, 0.1f);
    LightRenderObject* a100[] = {&v100};
    LightRenderObject* a200[] = {&v200};
    LightRenderObject* a50[] = {&v50};
    // Only the third group is keyed (key 2); the first two are unkeyed.
    const LightGroup lastPick[3] = {{a100, 1, -1}, {a200, 1, -1}, {a50, 1, 2}};
    // 100 does not beat 200: not first; the keyed 50 beats 200 by its key and 100 beats 50 by value: the
    // last.
    EXPECT_EQ(LightSort::PickPivot(lastPick, lastPick + 3, LightSort::ByMaxValue, &viewer), lastPick + 2);
    const LightGroup ordered[3] = {mid, large, none};
    // mid (50) does not beat large, and none, with no placed light, beats nothing. Neither end is
    // taken, so the middle is.
    EXPECT_EQ(LightSort::PickPivot(ordered, ordered + 3, LightSort::ByMaxValue, &viewer), ordered + 1);
}

TEST(LayerDefaults, LightAccumulationAndShadowStreamLists)
{
    StateSetting s[20];
    // s has room for 20 entries, more than the largest count of 18 returned here.
    const uint32_t additive = LayerDefaults::LightAccumulation(0, 0, s);
    ASSERT_EQ(additive, 18u);
    EXPECT_EQ(s[0].kind, 23u);
    EXPECT_EQ(s[4].kind, 2u);
    EXPECT_EQ(s[4].value, 1u);
    EXPECT_EQ(s[5].kind, 3u);
    EXPECT_EQ(s[5].value, 7u);
    EXPECT_EQ(s[17].kind, 4u);
    // A nonzero first argument changes the list only together with a nonzero index. (1, 1) and (1,
    // 2) give 17 settings and alter entries 4 and 5, while (1, 0) gives 18, like (0, 0).
    for (uint32_t index : {1u, 2u})
    {
        ASSERT_EQ(LayerDefaults::LightAccumulation(1, index, s), 17u);
        EXPECT_EQ(s[4].kind, 2u);
        EXPECT_EQ(s[4].value, 0u);
        EXPECT_EQ(s[5].kind, 6u);
    }
    EXPECT_EQ(LayerDefaults::LightAccumulation(1, 0, s), 18u);
    // ShadowStream overwrites the front of the same array: 5 settings for 0 and 4 for 1.
    EXPECT_EQ(LayerDefaults::ShadowStream(0, s), 5u);
    EXPECT_EQ(s[4].kind, 23u);
    EXPECT_EQ(LayerDefaults::ShadowStream(1, s), 4u);

    // Applied: the layer's defaults hold the expanded device values.
    RenderLayer layer;
    const StateSetting cull[] = {{5, 2}};
    // Apply takes the setting {5, 2}. The check expands the material state {2, 0, 5} on its own
    // and requires the layer's default for the first expanded slot to equal its device value.
    LayerDefaults::Apply(layer, cull, 1);
    const MaterialRenderState m = {2, 0, 5};
    RenderStateSlot slots[4];
    ASSERT_GE(qdExpandRenderState(&m, slots, 4), 1u);
    EXPECT_EQ(layer.mirror.renderStates.defaults[slots[0].slot], slots[0].deviceValue);
}

TEST(PassCommandBuffer, AppendsThatMissTheRoomWriteNothing)
{
    alignas(8) uint8_t storage[64] = {};
    // The fields are the start, the end and the write position.
    PassCommandBuffer buffer = {storage, storage + sizeof storage, storage};
    // A set-pass command takes 4 bytes and a clear takes 36. The clear lands at byte 4 and leaves
    // 64 - 4 - 36 = 24 bytes.
    uint8_t* pass = CommandBuffer::AppendSetPass(buffer, 7);
    ASSERT_EQ(pass, storage);
    EXPECT_EQ(pass[0], RC_SET_PASS);
    EXPECT_EQ(pass[1], 7);
    uint8_t* clear = CommandBuffer::AppendClear(buffer);
    ASSERT_EQ(clear, storage + 4);
    EXPECT_EQ(clear[0], RC_CLEAR);
    EXPECT_EQ(rcRead<uint32_t>(clear, rc::CL_FLAGS), 63u);
    EXPECT_EQ(rcRead<uint32_t>(clear, rc::CL_COLOUR), 0xFF000000u);
    // 24 bytes left: a resolve and a clear (40) do not fit, and nothing moves.
    uint8_t* resolve = nullptr;
    uint8_t* clear2 = nullptr;
    uint8_t* before = buffer.position;
    // A resolve (4) and a clear (36) need 40 bytes. The call fails as a whole, so resolve stays
    // null and the position does not move.
    EXPECT_FALSE(CommandBuffer::AppendResolveAndClear(buffer, &resolve, &clear2));
    EXPECT_EQ(resolve, nullptr);
    EXPECT_EQ(buffer.position, before);
    // A lone 36-byte clear does not fit in 24 bytes either.
    EXPECT_EQ(CommandBuffer::AppendClear(buffer), nullptr);
    EXPECT_EQ(buffer.position, before);

    alignas(8) uint8_t more[64] = {};
    PassCommandBuffer other = {more, more + sizeof more, more};
    ASSERT_TRUE(CommandBuffer::AppendResolveAndClear(other, &resolve, &clear2));
    EXPECT_EQ(resolve[0], RC_RESOLVE_TARGET);
    EXPECT_EQ(resolve[1], 1);
    // clear2 follows directly after the 4-byte resolve.
    EXPECT_EQ(clear2, resolve + 4);

    // With null bounds the buffer only measures. Appends return null, but the position still
    // advances by each command's size, here 4 from zero.
    PassCommandBuffer measuring = {nullptr, nullptr, nullptr};
    EXPECT_EQ(CommandBuffer::AppendSetPass(measuring, 2), nullptr);
    EXPECT_EQ(measuring.position, reinterpret_cast<uint8_t*>(4));
}

TEST(LightRenderObject, SetColourPacksTheFirstThreeBytes)
{
    LightRenderObject light;
    const uint8_t record[16] = {0x12, 0x34, 0x56, 0x99, 1, 0, 0, 0, 7, 7, 7, 7, 2, 0, 0, 0};
    // Bytes 0x12, 0x34 and 0x56 pack into 0xFF123456 with alpha 0xFF, and the fourth byte 0x99 is
    // not used. The words at bytes 4 and 12 give 1 and 2, skipping the 7s at byte 8.
    light.SetColour(record);
    EXPECT_EQ(light.colour, 0xFF123456u);
    EXPECT_EQ(light.colourWords[0], 1u);
    EXPECT_EQ(light.colourWords[1], 2u);
}
