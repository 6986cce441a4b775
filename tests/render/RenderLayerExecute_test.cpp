// The render-command interpreter on the null device: hand-built records against the device's call record.
#include "display/qdBuffers.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "render/RenderLayer.h"
#include "support/RenderBlockBuilder.h"

#include <memory>

namespace
{
// Each test starts from a reset layer whose mirror has been flushed once, so every state is
// applied before the test's own commands run.
class RenderExecuteTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        layer = std::make_unique<RenderLayer>();
        layer->wantedEntryCapacity = 4096;
        layer->Reset(device);
        qdFlushDeviceStateBlock(&layer->mirror, nullptr); // everything applied once
        // Clearing after that flush leaves only the calls the test itself causes.
        device->ClearCalls();
    }
    size_t Count(plGfxCallKind kind) const { return DeviceCalls(kind).size(); }
    // Returns true when any render-state set in the call record wrote value to state.
    bool HasState(plGfxRs state, uint32_t value) const
    {
        for (const auto& s : StateSets())
            if (s.first == state && s.second == value)
                return true;
        return false;
    }
    // One transform record and one draw record as the group being drawn.
    void ExecGroup(const uint8_t* transform, const uint8_t* draw)
    {
        // ranges[0] alone forms the transform range and ranges[1] alone the draw range. skipFlag
        // is cleared so a flag left by an earlier command does not skip the group.
        ranges[0] = transform;
        ranges[1] = draw;
        layer->transformFirst = ranges;
        layer->transformEnd = ranges + 1;
        layer->drawFirst = ranges + 1;
        layer->drawEnd = ranges + 2;
        layer->skipFlag = 0;
    }

    std::unique_ptr<RenderLayer> layer;
    RenderBlockBuilder b;
    const uint8_t* ranges[2] = {};
    // Two 4x4 identity matrices back to back, for records that take one matrix or two.
    const float identity[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(RenderExecuteTest, RenderStateSlotsReachTheirDeviceStates)
{
    // Slot order: 27, 19, 20, 15, 25, 24, 22, 14, 23, 168, 190, 191, 192, 52, 185, 56, 57, 53, 54, 55, 58,
    // 59, 189, 186, 187, 188 in the classic numbering.
    const plGfxRs states[26] = {
        plGfxRs::AlphaBlendEnable,  plGfxRs::SrcBlend,          plGfxRs::DestBlend,
        plGfxRs::AlphaTestEnable,   plGfxRs::AlphaFunc,         plGfxRs::AlphaRef,
        plGfxRs::CullMode,          plGfxRs::ZWriteEnable,      plGfxRs::ZFunc,
        plGfxRs::ColorWriteEnable,  plGfxRs::ColorWriteEnable1, plGfxRs::ColorWriteEnable2,
        plGfxRs::ColorWriteEnable3, plGfxRs::StencilEnable,     plGfxRs::TwoSidedStencilMode,
        plGfxRs::StencilFunc,       plGfxRs::StencilRef,        plGfxRs::StencilFail,
        plGfxRs::StencilZFail,      plGfxRs::StencilPass,       plGfxRs::StencilMask,
        plGfxRs::StencilWriteMask,  plGfxRs::CcwStencilFunc,    plGfxRs::CcwStencilFail,
        plGfxRs::CcwStencilZFail,   plGfxRs::CcwStencilPass,
    };
    // Each slot gets a value tagged with its own number, 0xAB00 + slot, so a state reached from
    // the wrong slot shows the wrong value.
    for (uint32_t slot = 0; slot < 26; ++slot)
    {
        device->ClearCalls();
        // ExecuteCommand returns the bytes consumed, 12 for a one-entry list. Nothing reaches the
        // device until the mirror is flushed.
        EXPECT_EQ(layer->ExecuteCommand(b.RenderStates({{0xAB00 + slot, slot}})), 12u);
        qdFlushDeviceStateBlock(&layer->mirror, nullptr);
        EXPECT_TRUE(HasState(states[slot], 0xAB00 + slot)) << "slot " << slot;
    }
}

TEST_F(RenderExecuteTest, AStateEqualToTheAppliedOneStaysTouched)
{
    // By the table above, slot 6 is cull mode.
    const uint8_t* cull = b.RenderStates({{0x55, 6}}); // not the default
    layer->ExecuteCommand(cull);
    qdFlushDeviceStateBlock(&layer->mirror, nullptr);
    ASSERT_TRUE(HasState(plGfxRs::CullMode, 0x55));

    // Set again at the applied value: not changed, but kept over the flush.
    device->ClearCalls();
    layer->ExecuteCommand(cull);
    // Setting the applied value again does not mark the slot changed, and the following flush
    // makes no device call.
    EXPECT_EQ(layer->mirror.renderStates.changed & (1u << 6), 0u);
    qdFlushDeviceStateBlock(&layer->mirror, nullptr);
    EXPECT_TRUE(StateSets().empty());

    // A group that sets nothing: every non-default state returns to its default.
    const uint32_t* defaults = layer->mirror.renderStates.defaults;
    // This group sets slots 0 and 13 but not 6, so the flush reverts cull mode to its default. A
    // second flush with nothing set then reverts slots 0 and 13, which is exactly two sets.
    layer->ExecuteCommand(b.RenderStates({{0x56, 0}, {0x57, 13}}));
    qdFlushDeviceStateBlock(&layer->mirror, nullptr);
    EXPECT_TRUE(HasState(plGfxRs::CullMode, defaults[6])); // not set again: reverted
    device->ClearCalls();
    qdFlushDeviceStateBlock(&layer->mirror, nullptr);
    EXPECT_TRUE(HasState(plGfxRs::AlphaBlendEnable, defaults[0]));
    EXPECT_TRUE(HasState(plGfxRs::StencilEnable, defaults[13]));
    EXPECT_EQ(StateSets().size(), 2u);
}

TEST_F(RenderExecuteTest, StateDefaultsMoveWithoutDeviceCalls)
{
    // The 14 makes the builder write a defaults record, as in the size table; slot 16 is stencil
    // reference. The default moves and the slot is marked non-default, with no device call until
    // the flush.
    layer->ExecuteCommand(b.RenderStates({{7, 16}}, 14)); // stencil reference default 7
    EXPECT_EQ(layer->mirror.renderStates.defaults[16], 7u);
    EXPECT_NE(layer->mirror.renderStates.nonDefault & (1u << 16), 0u);
    EXPECT_TRUE(device->calls.empty());
    qdFlushDeviceStateBlock(&layer->mirror, nullptr); // the applied value goes to the new default
    EXPECT_TRUE(HasState(plGfxRs::StencilRef, 7));
}

TEST_F(RenderExecuteTest, SamplerBlocksBindTexturesAndSkipStatesWithoutBit7)
{
    TextureHandle texture;
    // SetTexture's second value must come from currentDevice.
    texture.currentDevice = 77;
    // Two border colours shift the value areas whether or not the sampler states apply.
    for (bool states : {true, false})
    {
        layer->Reset(device);
        qdFlushDeviceStateBlock(&layer->mirror, nullptr);
        device->ClearCalls();
        // The texture is at stage 2, and sampler 1 gets the value 0x20 with two border colours.
        // The last argument decides whether the sampler states apply; the texture binds either
        // way.
        const uint8_t* record = b.Samplers({{2, &texture}}, {{1, 0x20}}, 2, states);
        EXPECT_EQ(layer->ExecuteCommand(record), RenderCommandSize(record)) << states;
        qdFlushDeviceStateBlock(&layer->mirror, nullptr);
        const auto textures = DeviceCalls(plGfxCallKind::SetTexture);
        ASSERT_EQ(textures.size(), 1u);
        EXPECT_EQ(textures[0].a, 2u);
        EXPECT_EQ(textures[0].b, 77u);
        const auto samplers = DeviceCalls(plGfxCallKind::SetSamplerState);
        EXPECT_EQ(samplers.empty(), !states);
        if (states)
        {
            // Value 0x20 holds 2 in bits 4-5, which reaches the device as clamp addressing.
            EXPECT_EQ(samplers[0].a, 1u);
            EXPECT_EQ(samplers[0].c, PL_GFX_ADDRESS_CLAMP); // U from bits 4-5
        }
    }
}

TEST_F(RenderExecuteTest, RunsCountTheirCommands)
{
    const uint8_t* pass = b.SetPass(5);
    EXPECT_EQ(layer->ExecuteRun(pass, 0), 0u); // nothing, not 65536 commands past the block
    EXPECT_EQ(layer->passIndex, 0);

    // Three records: SetPass (4 bytes), a one-entry state list (12 bytes) and another SetPass.
    // ExecuteRun returns the third record's offset, 4 + 12 = 16, and the last SetPass leaves
    // passIndex at 3.
    const uint8_t* run = b.SetPass(1);
    b.RenderStates({{2, 5}});
    b.SetPass(3);
    EXPECT_EQ(layer->ExecuteRun(run, 3), 16u); // the offset of the last command
    EXPECT_EQ(layer->passIndex, 3);

    // An InlineRun with fill 8 is 12 bytes and runs the one record after it, SetPass(6).
    const uint8_t* inlineRun = b.InlineRun(8, 1);
    b.SetPass(6);
    EXPECT_EQ(layer->ExecuteCommand(inlineRun), 12u);
    EXPECT_EQ(layer->passIndex, 6);

    // CallRun executes one command of run, its first SetPass(1), and consumes only its own 12
    // bytes.
    const uint8_t* call = b.CallRun(run, 1);
    EXPECT_EQ(layer->ExecuteCommand(call), 12u);
    EXPECT_EQ(layer->passIndex, 1);

    // Overrides are bound from a pointer list only; inside a run they are invalid.
    const uint8_t* bindInRun = b.InlineRun(0, 1);
    b.Overrides({}, {});
    layer->skipFlag = 0;
    layer->ExecuteCommand(bindInRun);
    EXPECT_EQ(layer->skipFlag, 1);
    EXPECT_EQ(layer->overrides, nullptr);
}

TEST_F(RenderExecuteTest, InvalidCommandsSetTheSkipFlag)
{
    // Each of these opcodes returns 0 and sets skipFlag.
    for (uint8_t op : {1, 19, 20, 21, 22, 23, 24, 25, 27, 36, 255})
    {
        uint8_t record[16] = {op};
        layer->skipFlag = 0;
        EXPECT_EQ(layer->ExecuteCommand(record), 0u) << int(op);
        EXPECT_EQ(layer->skipFlag, 1) << int(op);
    }
}

// A chain of three programs, repeat mode 0: one draw each, each sub-pass's slot record applied before it.
TEST_F(RenderExecuteTest, MaterialPassesDrawsOncePerChainedProgram)
{
    std::vector<const uint8_t*> records;
    // Slot record i sets slot 5, alpha reference, to 200 + i.
    for (uint32_t i = 0; i < 8; ++i)
        records.push_back(b.StateRecord(0, b.RenderStates({{200 + i, 5}})));
    const uint8_t* slots = b.SlotTable(4, records);
    const uint8_t* programs[3];
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The first two programs get true as the third argument and the last gets false, which
        // closes the chain of three. Program k uses slot record 1 + k and sets stencil reference,
        // slot 16, to 100 + k.
        uint8_t* p = b.BeginProgram(1, 0, k < 2, static_cast<uint8_t>(1 + k), 0);
        b.RenderStates({{100 + k, 16}});
        b.EndProgram(p, 0, 0);
        programs[k] = p;
    }
    // The material names only the first program; the other two are reached through the chain.
    const uint8_t* material = b.Material(4, {programs[0]}, {3}, {}, nullptr);
    const uint8_t* overrides = b.Overrides({slots}, {});
    ExecGroup(b.ConstantMatrices(nullptr, identity), b.DrawPrimitives(4, 1, 0));

    // The overrides run first, so the slot table is bound when the material runs.
    const uint8_t* list[2] = {overrides, material};
    layer->ExecuteList(list, list + 2);
    const auto draws = DeviceCalls(plGfxCallKind::DrawPrimitive);
    ASSERT_EQ(draws.size(), 3u);
    // Before draw k: stencil reference 100 + k and alpha reference of slot record s = 1 + k.
    std::vector<uint32_t> refs, alphaRefs;
    for (const auto& s : StateSets())
    {
        if (s.first == plGfxRs::StencilRef)
            refs.push_back(s.second);
        if (s.first == plGfxRs::AlphaRef)
            alphaRefs.push_back(s.second);
    }
    EXPECT_EQ(refs, (std::vector<uint32_t>{100, 101, 102}));
    EXPECT_EQ(alphaRefs, (std::vector<uint32_t>{201, 202, 203}));
    // Running the chain leaves skipFlag set.
    EXPECT_EQ(layer->skipFlag, 1);

    // A second chain in the same group returns at once.
    device->ClearCalls();
    EXPECT_EQ(layer->ExecuteCommand(material), 0u);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(RenderExecuteTest, RepeatedDrawsSeeTheirConstant)
{
    const struct
    {
        uint16_t count;
        uint32_t draws;
        float last[4];
    } cases[] = {
        {1, 1, {2, 0, 1, 0}},
        {2, 2, {2, 1, 1, 1}},
        {4, 4, {2, 3, 1, 1}},
        {0, 1, {2, 0, 1, 0}}, // a count of 0 draws once
    };
    // A count of n draws n times, and a count of 0 draws once. The second constant component ends
    // at n - 1 (3 after four draws), and the fourth is 1 only when more than one draw is made.
    for (const auto& c : cases)
    {
        RenderBlockBuilder local;
        // The last argument is the repeat count. EndProgram places the constant at vertex register
        // 20 and pixel register 3, the registers counted below.
        uint8_t* p = local.BeginProgram(1, 6, false, 2, c.count);
        local.SetPass(0);
        local.EndProgram(p, 20, 3);
        const uint8_t* material = local.Material(4, {p}, {1}, {}, nullptr);
        ExecGroup(local.ConstantMatrices(nullptr, identity), local.DrawPrimitives(4, 1, 0));
        device->ClearCalls();
        layer->ExecuteCommand(material);
        EXPECT_EQ(Count(plGfxCallKind::DrawPrimitive), c.draws) << c.count;
        size_t vs = 0, ps = 0;
        for (const auto& call : device->calls)
        {
            vs += call.kind == plGfxCallKind::SetVertexConstants && call.a == 20;
            ps += call.kind == plGfxCallKind::SetPixelConstants && call.a == 3;
        }
        EXPECT_EQ(vs, c.draws) << c.count;
        EXPECT_EQ(ps, c.draws) << c.count;
        for (int i = 0; i < 4; ++i)
        {
            // Register r holds floats 4r to 4r + 3.
            EXPECT_FLOAT_EQ(device->VertexConstants()[20 * 4 + i], c.last[i]) << c.count << " " << i;
            EXPECT_FLOAT_EQ(device->PixelConstants()[3 * 4 + i], c.last[i]) << c.count << " " << i;
        }
    }
}

TEST_F(RenderExecuteTest, MaterialFindsItsBlockInTheBoundInstance)
{
    uint8_t* program = b.BeginProgram(1, 0, false, 0, 0);
    b.SetPass(0);
    b.EndProgram(program, 0, 0);
    // Default base: a block setting cull 2; instance data: a block setting cull 3.
    const uint8_t* defaults = b.StateRecord(0, b.RenderStates({{2, 6}}));
    // The instance is 84 bytes built by hand. Byte 0 holds opcode 2, offset 12 holds the size 84,
    // and offset 4 holds the material pointer. The block area starts 20 bytes in.
    uint8_t* instance = b.Take(20 + 64);
    const uint8_t* material = b.Material(3, {program}, {1}, {{program, static_cast<uint32_t>(0)}}, defaults);
    instance[0] = 2;
    RenderBlockBuilder::Put(instance, 12, static_cast<uint32_t>(84));
    const uint8_t* inInstance = b.StateRecord(0, b.RenderStates({{3, 6}}));
    // The instance's block lies at instance + 20 + offset: point its material's pair through a copy.
    const uint32_t offset = static_cast<uint32_t>(inInstance - (instance + 20));
    const uint8_t* instMaterial = b.Material(3, {program}, {1}, {{program, offset}}, defaults);
    RenderBlockBuilder::Put(instance, 4, instMaterial);

    // On its own, the material takes its block from the defaults, so cull 2 is pending.
    layer->ExecuteCommand(material);
    EXPECT_EQ(layer->mirror.renderStates.pending[6], 2u);
    // The override pairs the instance with material, so the material finds its block inside the
    // instance and cull 3 becomes pending.
    const uint8_t* overrides = b.Overrides({}, {{instance, material}});
    const uint8_t* list[2] = {overrides, material};
    layer->ExecuteList(list, list + 2);
    EXPECT_EQ(layer->mirror.renderStates.pending[6], 3u);
    EXPECT_EQ(layer->ExecuteCommand(instance), 84u); // an instance walks by its own size
}

TEST_F(RenderExecuteTest, StreamsBindTheFrameCopyAndIndexedDrawsTheirVertexCount)
{
    VertexBuffer vb = {};
    vb.device[0] = 7, vb.device[1] = 8;
    vb.count = 33;
    vb.stride = 24;
    // The buffer is double-buffered: frame parity picks device[0] (7) on even frames and device[1]
    // (8) on odd ones.
    vb.state = QD_BUF_DOUBLE;
    IndexBuffer ib = {};
    ib.device[0] = 9;
    // The frame counter is global display state, so it is restored after the loop.
    const uint32_t savedFrame = qdDisplay.frameCounter;
    for (uint32_t frame : {10u, 11u})
    {
        qdDisplay.frameCounter = frame;
        layer->Reset(device);
        device->ClearCalls();
        layer->ExecuteCommand(b.Streams(0, nullptr, {&vb}, &ib));
        // Base vertex 2, 5 primitives from index 6. The vertex count, 33, comes from stream 0's
        // buffer, not from the draw record.
        ExecGroup(b.ConstantMatrices(nullptr, identity), b.DrawIndexed(4, 2, 5, 6));
        qdFlushDeviceStateBlock(&layer->mirror, nullptr);
        layer->DrawGroup();
        const auto streams = DeviceCalls(plGfxCallKind::SetStreamSource);
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams[0].b, frame & 1 ? 8u : 7u);
        const auto draws = DeviceCalls(plGfxCallKind::DrawIndexedPrimitive);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].b, 2u);  // base vertex
        EXPECT_EQ(draws[0].d, 33u); // vertex count of stream 0
        EXPECT_EQ(draws[0].e, 6u);  // start index
        EXPECT_EQ(draws[0].f, 5u);  // primitives
        EXPECT_EQ(device->IndexBuffer(), 9u);
    }
    qdDisplay.frameCounter = savedFrame;
}

TEST_F(RenderExecuteTest, EveryTransformRecordDrawsTheGroupOnce)
{
    // DrawGroup draws every draw record once per transform record: 2 × 2 = 4 draws.
    const uint8_t* t[2] = {b.WorldTransform(nullptr, identity), b.TransformPair(nullptr, identity, identity)};
    const uint8_t* d[2] = {b.DrawPrimitives(4, 1, 0), b.DrawPrimitives(4, 2, 3)};
    layer->transformFirst = t;
    layer->transformEnd = t + 2;
    layer->drawFirst = d;
    layer->drawEnd = d + 2;
    layer->DrawGroup();
    EXPECT_EQ(Count(plGfxCallKind::DrawPrimitive), 4u);
    EXPECT_EQ(Count(plGfxCallKind::SetVertexConstants), 4u); // two blocks of four registers a record

    // A draw record where a transform belongs stops the group.
    device->ClearCalls();
    layer->skipFlag = 0;
    // A draw record in the transform range sets skipFlag and draws nothing.
    layer->transformFirst = d;
    layer->transformEnd = d + 1;
    layer->DrawGroup();
    EXPECT_EQ(Count(plGfxCallKind::DrawPrimitive), 0u);
    EXPECT_EQ(layer->skipFlag, 1);
}

TEST_F(RenderExecuteTest, BonePalettesUploadOncePerBaseCountAndSource)
{
    std::vector<float> paletteA(256 * 12, 1.0f), paletteB(256 * 12, 2.0f);
    std::vector<uint8_t> many(83);
    // many holds the bone indices 0 to 82.
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<uint8_t>(i);
    const uint8_t* skinA = b.DrawSkinned({2, 5}, false, 4, 1, 0);
    const uint8_t* skinB = b.DrawSkinned({2, 5}, false, 4, 1, 0); // same bones, another list
    const uint8_t* skinOne = b.DrawSkinned({4}, true, 4, 1, 0);
    const uint8_t* tooMany = b.DrawSkinned(many, true, 4, 1, 0); // 8 + 3 x 83 passes 256 registers
    const uint8_t* onA = b.ConstantMatrices(paletteA.data(), identity);
    const uint8_t* onA2 = b.ConstantMatrices(paletteA.data(), identity);
    const uint8_t* onB = b.ConstantMatrices(paletteB.data(), identity);
    const uint8_t* bare = b.ConstantMatrices(nullptr, identity); // a rigid mesh's: identity bones
    const struct
    {
        const char* name;
        std::vector<const uint8_t*> transforms, draws;
        size_t uploads, draws_made;
        bool skip;
    } cases[] = {
        {"same palette twice", {onA, onA2}, {skinA, skinA}, 1, 4, false},
        {"another base", {onA, onB}, {skinA}, 2, 2, false},
        {"another index list", {onA}, {skinA, skinB}, 2, 2, false},
        {"one bone inline", {onA, onA2}, {skinOne}, 1, 2, false},
        {"past the registers", {onA}, {tooMany}, 0, 0, true},
        {"no palette", {bare, bare}, {skinA}, 1, 2, false},
    };
    // Uploads are SetVertexConstants calls at register 8. The same palette pointer with the same
    // index list uploads once. A new base, or a new index list with the same bones, uploads again.
    // Records with no palette still upload once, and too many bones sets skipFlag and draws
    // nothing. Otherwise the draws made are transforms × draws.
    for (const auto& c : cases)
    {
        // Each case starts with no palette remembered.
        layer->mirror.palette = {};
        device->ClearCalls();
        layer->skipFlag = 0;
        layer->transformFirst = c.transforms.data();
        layer->transformEnd = c.transforms.data() + c.transforms.size();
        layer->drawFirst = c.draws.data();
        layer->drawEnd = c.draws.data() + c.draws.size();
        layer->DrawGroup();
        size_t uploads = 0;
        for (const auto& call : DeviceCalls(plGfxCallKind::SetVertexConstants))
            uploads += call.a == 8;
        EXPECT_EQ(uploads, c.uploads) << c.name;
        EXPECT_EQ(Count(plGfxCallKind::DrawIndexedPrimitive), c.draws_made) << c.name;
        EXPECT_EQ(layer->skipFlag, c.skip ? 1 : 0) << c.name;
    }
}

struct RenderExecuteHookLog
{
    // The log is a function-local static, so it persists across hook calls. Hook records the data
    // as a string, or "-" when the record carried none.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static void Hook(DeviceStateBlock*, const void* data)
    {
        Calls().push_back(data ? static_cast<const char*>(data) : "-");
    }
};

TEST_F(RenderExecuteTest, DrawHooksRunAroundOneDrawAndAFifthIsDropped)
{
    RenderExecuteHookLog::Calls().clear();
    const void* hook = reinterpret_cast<const void*>(&RenderExecuteHookLog::Hook);
    const char* names[5] = {"b1", "b2", "b3", "b4", "b5"};
    // Five hooks are queued to run before the draw; a size of 3 copies each name with its
    // terminator.
    for (const char* n : names)
        layer->ExecuteCommand(b.DrawHook(hook, false, n, 3));
    // This hook is flagged true and carries no data. It runs after the draw and switches the draw
    // method to RunHooks.
    layer->ExecuteCommand(b.DrawHook(hook, true, nullptr, 0));
    EXPECT_EQ(layer->currentDraw, RenderLayer::DrawMethod::RunHooks);
    ExecGroup(b.ConstantMatrices(nullptr, identity), b.DrawPrimitives(4, 1, 0));
    layer->RunDrawHooks();
    // Only four of the five before-hooks run; the after-hook then logs "-".
    EXPECT_EQ(RenderExecuteHookLog::Calls(), (std::vector<std::string>{"b1", "b2", "b3", "b4", "-"}));
    EXPECT_EQ(Count(plGfxCallKind::DrawPrimitive), 1u);
    // Running the hooks resets hookCounts and returns the draw method to Group.
    EXPECT_EQ(layer->hookCounts, 0);
    EXPECT_EQ(layer->currentDraw, RenderLayer::DrawMethod::Group);
}
} // namespace

namespace
{
TEST_F(RenderExecuteTest, ConstantBlocksUploadWhenChangedOrWhenTheShaderChanges)
{
    // Eight floats at register 30 fill two registers, which is why c.b == 2 is counted below.
    const uint8_t* record = b.StateRecord(1, nullptr, {1, 2, 3, 4, 5, 6, 7, 8}, 30);
    ShaderRecord first, second;
    auto uploadsAt30 = [&]
    {
        size_t n = 0;
        for (const auto& c : DeviceCalls(plGfxCallKind::SetVertexConstants))
            n += c.a == 30 && c.b == 2;
        return n;
    };
    const struct
    {
        const char* name;
        const ShaderRecord* shader; // set before the record; null: no shader command
        size_t uploads;
    } steps[] = {
        {"first set", nullptr, 1},
        {"same block again", nullptr, 0},
        {"same block, new shader", &second, 1},
        {"same block, same shader", &second, 0},
    };
    // The block uploads on the first set and after each shader change, but not when both block and
    // shader repeat.
    for (const auto& s : steps)
    {
        device->ClearCalls();
        if (s.shader)
            layer->ExecuteCommand(b.SetShaders(s.shader, s.shader));
        layer->ExecuteCommand(record);
        qdFlushDeviceStateBlock(&layer->mirror, nullptr);
        EXPECT_EQ(uploadsAt30(), s.uploads) << s.name;
    }
    // The last float, 8, lands in the fourth component of register 31.
    EXPECT_FLOAT_EQ(device->VertexConstants()[31 * 4 + 3], 8.0f);

    // A vertex-shader change forgets the last bone palette.
    layer->mirror.palette = {&first, 2, &first};
    layer->ExecuteCommand(b.SetShaders(&first, &first));
    qdFlushDeviceStateBlock(&layer->mirror, nullptr);
    EXPECT_EQ(layer->mirror.palette.count, 0u);
}
} // namespace
