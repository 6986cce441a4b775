// Render-state blocks: defaults, the order states are applied in, and resetting them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/qdRenderState.h"
#include "display/qdTestDisplay.h"
#include "display/qdTextureStage.h"
#include "kernel/qkNameHash.h"
#include "registry/TypeRegistry.h"
#include "world/types/EngineTypes.h"
#include "world/types/RenderStateBlock.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/SectorTestWorld.h"

namespace
{

// Text of every setter call a block makes, in call order; each fixture clears it so a test
// compares one whole sequence.
std::vector<std::string> sCalls;

int RecordState(uint32_t id, uint32_t value, uint32_t parameter)
{
    sCalls.push_back("rs" + std::to_string(id) + "=" + std::to_string(value) + "/" +
                     std::to_string(parameter));
    return int(id) + 100;
}

// Records "ss<stage>.<kind>=<value>", dropping the last argument, and answers kind + 200, so
// sampler kind 1 gives 201.
int RecordSampler(uint32_t stage, uint32_t kind, uint32_t value, uint32_t)
{
    sCalls.push_back("ss" + std::to_string(stage) + "." + std::to_string(kind) + "=" + std::to_string(value));
    return int(kind) + 200;
}

void RecordBias(float bias)
{
    // std::to_string prints six decimals, which is why expectations read "bias=0.500000".
    sCalls.push_back("bias=" + std::to_string(bias));
}

// Setters in the order state, sampler, bias; SetUp installs them and TearDown removes them so no
// later test reaches these recorders.
const RenderStateSetters kRecorders = {RecordState, RecordSampler, RecordBias};

// Builds one block of the type GetParam names through the engine type table and gives it its
// defaults before each test.
class RenderStateBlockTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Cleared before the setters go in, so only calls made by this test are seen.
        sCalls.clear();
        SetRenderStateSetters(&kRecorders);
        // A negative row means the name is not registered; the assert ends SetUp before the table
        // is indexed with it.
        const int row = FindEngineTypeRow(qkNameHash(GetParam()));
        ASSERT_GE(row, 0);
        const TypeTableRecord& r = EngineTypeTable()[row];
        // The size covers the entity header followed by the type's own parameter data, which
        // ParamData exposes.
        block = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
        ASSERT_NE(block, nullptr);
        // Defaults are set before any test reads Data; the Defaults test checks their exact
        // values.
        block->SetDefaults(nullptr);
    }
    void TearDown() override
    {
        SetRenderStateSetters(nullptr);
        if (block)
            block->Release();
    }
    // The fixture's own virtual, not a parameterised-test hook; derived fixtures override it to
    // build another type.
    virtual const char* GetParam() const { return "BaseRenderStateBlock"; }

    // Valid only after SetUp created the block; reinterprets the parameter data as
    // RenderStateBlockData.
    RenderStateBlockData& Data() { return *reinterpret_cast<RenderStateBlockData*>(block->ParamData()); }

    CFEntityClass* block = nullptr;
};

} // namespace

TEST_F(RenderStateBlockTest, Defaults)
{
    const RenderStateBlockData& d = Data();
    EXPECT_EQ(d.mask, 1310u);
    EXPECT_EQ(d.sampler0, 4u);
    EXPECT_EQ(d.sampler1, 0u);
    EXPECT_EQ(d.state5, 0u);
    EXPECT_EQ(d.state1, 3u);
    EXPECT_EQ(d.state3, 0u);
    EXPECT_EQ(d.state4[0], 5u);
    EXPECT_EQ(d.state4[1], 0u);
    const int8_t bytes[8] = {0, 0, 1, 1, 0, 0, 0, 1};
    // Eight bytes at offset 32 of the parameter data are compared raw against the expected
    // defaults.
    EXPECT_EQ(memcmp(block->ParamData() + 32, bytes, 8), 0);
    EXPECT_EQ(d.reserved, 0u);
    EXPECT_EQ(d.depthBias, 0.0f);
}

TEST_F(RenderStateBlockTest, ApplyRunsTheFixedOrder)
{
    RenderStateBlockData& d = Data();
    // Every mask bit is set and each state gets a distinct value, so the recorded sequence shows
    // Apply's own fixed order rather than the order the fields are assigned here.
    d.mask = 0xFFFF;
    d.state3 = 3;
    d.state2 = 2;
    d.state4[0] = 40;
    d.state4[1] = 41;
    d.state5 = 5;
    d.state26 = 26;
    d.state30 = 30;
    d.state25 = 25;
    d.state27 = 27;
    // Stored in an unsigned field, -1 reaches the recorder as 4294967295.
    d.state0 = -1;
    d.state1 = 1;
    d.depthBias = 0.5f;
    d.sampler1 = 11;
    d.sampler0 = 10;
    // As the expectation shows, state 28 reaches the setter as value 0 with parameter 1.
    d.state28 = 1;
    EXPECT_EQ(BaseRenderStateBlock::Apply(block), 128); // the last setter's answer: state 28
    const std::vector<std::string> expected = {
        "rs3=3/0",   "rs2=2/0",          "rs4=40/41", "rs5=5/0",       "rs26=26/0", "rs30=30/0", "rs25=25/0",
        "rs27=27/0", "rs0=4294967295/0", "rs1=1/0",   "bias=0.500000", "ss0.1=11",  "ss0.0=10",  "rs28=0/1"};
    EXPECT_EQ(sCalls, expected);
}

TEST_F(RenderStateBlockTest, DefaultMaskSetsItsSixStates)
{
    // With the default mask only six states are set, their values matching the defaults checked
    // above.
    EXPECT_EQ(BaseRenderStateBlock::Apply(block), 201); // sampler state 1 runs last
    const std::vector<std::string> expected = {"rs3=0/0", "rs2=0/0", "rs5=0/0",
                                               "rs0=1/0", "rs1=3/0", "ss0.1=0"};
    EXPECT_EQ(sCalls, expected);
}

TEST_F(RenderStateBlockTest, EmptyMaskSetsNothing)
{
    // With no mask bit set neither Apply nor Reset calls a setter and Apply answers 0; a null
    // block also answers 0.
    Data().mask = 0;
    EXPECT_EQ(BaseRenderStateBlock::Apply(block), 0);
    BaseRenderStateBlock::Reset(block);
    EXPECT_TRUE(sCalls.empty());
    EXPECT_EQ(BaseRenderStateBlock::Apply(nullptr), 0);
}

TEST_F(RenderStateBlockTest, DepthBiasAndReset)
{
    // Mask 0x8000 selects only the depth bias: Apply sends 0.25 and Reset sends 0 back.
    Data().mask = 0x8000;
    Data().depthBias = 0.25f;
    BaseRenderStateBlock::Apply(block);
    BaseRenderStateBlock::Reset(block);
    const std::vector<std::string> expected = {"bias=0.250000", "bias=0.000000"};
    EXPECT_EQ(sCalls, expected);

    sCalls.clear();
    // Reset works from the mask too, writing the listed values for the states these bits select,
    // in the order shown.
    Data().mask = 0x4 | 0x200 | 0x1000 | 0x10;
    BaseRenderStateBlock::Reset(block);
    const std::vector<std::string> undone = {"rs5=0/0", "rs30=1/0", "rs27=0/0"};
    EXPECT_EQ(sCalls, undone);
}

class PropRenderStateBlockTest : public RenderStateBlockTest
{
  protected:
    // Only the type name changes; every fixture step is inherited.
    const char* GetParam() const override { return "PropRenderStateBlock"; }
};

TEST_F(PropRenderStateBlockTest, ChildrenShareTheBlock)
{
    // The derived type keeps the base block's defaults and applies the same way, answering 201.
    EXPECT_EQ(Data().mask, 1310u);
    EXPECT_EQ(BaseRenderStateBlock::Apply(block), 201);
}

namespace
{

class RenderStateBlockOnDisplayTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        // Setters are cleared so Apply's effect can be read back from the display's own states.
        SetRenderStateSetters(nullptr);
        const TypeTableRecord& r = EngineTypeTable()[FindEngineTypeRow(qkNameHash("BaseRenderStateBlock"))];
        block = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
        ASSERT_NE(block, nullptr);
        block->SetDefaults(nullptr);
    }
    void TearDown() override
    {
        if (block)
            block->Release();
        NullDisplayTest::TearDown();
    }

    CFEntityClass* block = nullptr;
};

} // namespace

TEST_F(RenderStateBlockOnDisplayTest, DefaultsReachTheDisplayStates)
{
    auto& d = *reinterpret_cast<RenderStateBlockData*>(block->ParamData());
    d.state3 = 2;   // blend mode
    d.state1 = 1;   // depth test
    d.state0 = 0;   // depth write
    d.sampler1 = 3; // sampler state 1 of stage 0
    // The bias bit is added to the default mask so the bias is applied as well.
    d.mask |= 0x8000;
    d.depthBias = 0.25f;
    BaseRenderStateBlock::Apply(block);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), 2u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_TEST, nullptr), 1u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), 0u);
    EXPECT_EQ(qdGetSamplerState(0, 1, nullptr), 3u);
    BaseRenderStateBlock::Reset(block);
    // After Reset the display's cull state reads 0.
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), 0u);
}

// A drawable node's render-state class reaches the display as a block once the world installs the blocks;
// before that the node has no way to apply it.
TEST_F(SectorWorld, ANodesRenderStateClassIsAppliedAsABlock)
{
    sCalls.clear();
    SetRenderStateSetters(&kRecorders);
    const TypeTableRecord& r = EngineTypeTable()[FindEngineTypeRow(qkNameHash("BaseRenderStateBlock"))];
    CFEntityClass* block = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
    ASSERT_NE(block, nullptr);
    block->SetDefaults(nullptr);
    CFWorldNode* node = MakeNode("lamp", 0, true);
    node->GetDrawRecord(false)->renderStateClass = block; // the node holds the only reference

    // Before WorldInstallRenderStateBlocks the node reports failure and no setter runs.
    EXPECT_FALSE(node->ApplyRenderStates());
    EXPECT_TRUE(sCalls.empty());

    WorldInstallRenderStateBlocks();
    // After installation the node applies its block, giving the same six default states as a
    // direct Apply.
    EXPECT_TRUE(node->ApplyRenderStates());
    const std::vector<std::string> expected = {"rs3=0/0", "rs2=0/0", "rs5=0/0",
                                               "rs0=1/0", "rs1=3/0", "ss0.1=0"};
    EXPECT_EQ(sCalls, expected);
    SetRenderStateSetters(nullptr);
}
