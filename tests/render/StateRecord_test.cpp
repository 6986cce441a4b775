// Material pass blocks: nothing gives no record unless always, layers choose textures by their flags,
// stage masks skip, and what is measured is written.
#include "display/qdDeviceStateBlock.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "render/RenderCommand.h"
#include "render/StateRecord.h"

#include <cstring>
#include <vector>

namespace
{
using StateRecordTest = NullDisplayTest;

MaterialStage StateRecordLayer(TextureHandle* t, uint8_t sampler, uint16_t flags)
{
    MaterialStage s = {};
    s.texture = t;
    s.sampler = sampler;
    s.filter = 5;
    s.flags = flags;
    return s;
}

// Builds measuring, then into exact storage; answers the record.
std::vector<uint8_t> StateRecordBuild(const StateRecordArgs& args)
{
    const uint32_t size = BuildStateRecord(args, nullptr, 0);
    std::vector<uint8_t> out(size + 8, 0xCD);
    if (size)
    {
        EXPECT_EQ(BuildStateRecord(args, out.data(), size - 1), size); // short: nothing written
        EXPECT_EQ(out[0], 0xCD);
        EXPECT_EQ(BuildStateRecord(args, out.data(), size), size);
        EXPECT_EQ(out[size], 0xCD);
        EXPECT_EQ(RenderCommandSize(out.data()), size);
    }
    out.resize(size);
    return out;
}

// Stage indices of the record's texture entries.
std::vector<uint8_t> StateRecordStages(const std::vector<uint8_t>& r)
{
    if (r.empty() || !(r[rc::SR_FLAGS] & rc::SR_HAS_SAMPLERS))
        return {};
    const uint8_t* s = r.data() + rc::SR_SAMPLERS;
    return std::vector<uint8_t>(s + rc::SB_INDICES, s + rc::SB_INDICES + s[rc::SB_TEX]);
}
} // namespace

TEST_F(StateRecordTest, NothingGivesNoRecordUnlessAlways)
{
    Material m = {};
    StateRecordArgs args;
    args.material = &m;
    args.withStates = true;
    EXPECT_EQ(BuildStateRecord(args, nullptr, 0), 0u);
    args.always = true;
    const std::vector<uint8_t> r = StateRecordBuild(args);
    ASSERT_EQ(r.size(), size_t(rc::SR_SAMPLERS));
    EXPECT_EQ(r[0], RC_STATE_RECORD);
    EXPECT_EQ(r[rc::SR_FLAGS], 0);
    EXPECT_EQ(rcRead<uint32_t>(r.data(), rc::SR_SLOT), 2u);
}

TEST_F(StateRecordTest, LayersChooseTexturesByFlagsAndMasks)
{
    TextureHandle own, instance;
    own.currentDevice = instance.currentDevice = 5;
    own.defaultFilter = instance.defaultFilter = 5;
    Material m = {};
    m.stages = {StateRecordLayer(&own, 0, 0), StateRecordLayer(&own, 1, 0x401),
                StateRecordLayer(nullptr, 2, 0), StateRecordLayer(&own, 3, 0x1),
                StateRecordLayer(&own, 4, 0)};
    m.states = {{0, 1, 0}, {2, 1, 0}};
    StateRecordArgs args;
    args.material = &m;
    args.layerCount = 5;
    args.passType = 2;
    args.withStates = true;
    std::vector<uint8_t> r = StateRecordBuild(args);
    ASSERT_FALSE(r.empty());
    // Pass 2 leaves out the empty layer, the skipped one and the white texture of flag 0x1.
    EXPECT_EQ(StateRecordStages(r), (std::vector<uint8_t>{0, 4}));
    EXPECT_EQ(r[rc::SR_FLAGS], rc::SR_HAS_SAMPLERS | rc::SR_HAS_LIST);
    const uint8_t* list = rcPointer(r.data(), rc::SR_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], RC_SET_RENDER_STATES);
    EXPECT_EQ(list[rc::RS_COUNT], 2);
    EXPECT_EQ(list + RenderCommandSize(list), r.data() + r.size()); // the states close the record

    // Pass 4 includes empty stages between the lowest and highest (the skipped layer's too); a stage mask
    // drops stage 3; the instance texture replaces the own.
    const StageMaskEntry masks[1] = {{1u << 3, 7}};
    const StageMaskTable table = {masks, 1, 0};
    const TextureHandle* instances[5] = {&instance};
    args.passType = 4;
    args.row = 7;
    args.stageMasks = &table;
    args.instanceTextures = instances;
    args.withStates = false;
    r = StateRecordBuild(args);
    EXPECT_EQ(StateRecordStages(r), (std::vector<uint8_t>{0, 1, 2, 4}));
    EXPECT_EQ(r[rc::SR_FLAGS], rc::SR_HAS_SAMPLERS);
    EXPECT_EQ(rcRead<uint32_t>(r.data(), rc::SR_SLOT), 0u);
    const uint8_t* s = r.data() + rc::SR_SAMPLERS;
    const uint32_t valuesAt = (rc::SB_INDICES + s[rc::SB_TEX] + s[rc::SB_FILTER] * 4 + s[rc::SB_ADDRESS] * 2 +
                               s[rc::SB_LOD] + (s[rc::SB_BORDER] & 0x7F) + s[rc::SB_ANISO] * 2 + 3u) &
                              ~3u;
    EXPECT_EQ(rcRead<const TextureHandle*>(s, valuesAt), &instance);

    // Another row takes the default mask; pass 3 uses a 0x200 layer only with an instance texture.
    m.stages[4].flags = 0x200;
    args.passType = 3;
    args.row = 1;
    args.instanceTextures = nullptr;
    r = StateRecordBuild(args);
    EXPECT_EQ(StateRecordStages(r), (std::vector<uint8_t>{0, 1, 2, 3}));
    ResetStateRecordCache(r.data()); // no constant blocks: nothing changes
    EXPECT_EQ(StateRecordStages(r), (std::vector<uint8_t>{0, 1, 2, 3}));
}

TEST_F(StateRecordTest, ListedOverridesWriteOnlyTheirPassType)
{
    // Pass type 2 has constants 0x11 (register 0) and 0x22 (register 1); pass type 4 has 0x11 only.
    auto constant = [](uint32_t hash, uint16_t reg)
    {
        ShaderConstant c = {};
        c.nameHash = hash;
        c.firstRegister = reg;
        c.elementCount = 1;
        c.registersPerElement = 1;
        return c;
    };
    ShaderRecord vs;
    vs.constants = {constant(0x11, 0), constant(0x22, 1), constant(0x11, 0)};
    vs.categoryStart[2] = 0, vs.categoryCount[2] = 2;
    vs.categoryStart[4] = 2, vs.categoryCount[4] = 1;
    Material m = {};
    m.vertexShader = &vs;
    m.vertexValues = std::vector<float>(8, 1.0f);
    m.overrides = {{0x11, 0x4, 0, {5, 5, 5, 5}},  // type 2 only
                   {0x11, 0x10, 0, {6, 6, 6, 6}}, // type 4 only
                   {0x22, 0x10, 0, {7, 7, 7, 7}}, // not in type 4's block: skipped
                   {0x33, 0, 0, {9, 9, 9, 9}},    // no such constant
                   {0x22, 0, 1, {8, 8, 8, 8}}};   // the pixel block: there is none
    StateRecordArgs args;
    args.material = &m;
    struct Case
    {
        uint32_t passType;
        std::vector<float> registers;
    };
    const Case cases[] = {{2, {5, 1}}, {4, {6}}};
    for (const Case& c : cases)
    {
        args.passType = c.passType;
        const std::vector<uint8_t> r = StateRecordBuild(args);
        ASSERT_EQ(r[rc::SR_FLAGS], rc::SR_HAS_VERTEX) << c.passType;
        const uint8_t* block = r.data() + rc::SR_SAMPLERS;
        for (size_t i = 0; i < c.registers.size(); ++i)
        {
            float v[4];
            std::memcpy(v, block + QD_SCB_HEADER + 16 * i, 16);
            for (float f : v)
                EXPECT_EQ(f, c.registers[i]) << "pass type " << c.passType << " register " << i;
        }
    }
}
