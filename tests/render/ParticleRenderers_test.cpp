// Particle and halo renderables on the null display: what a frame appends to the layer, the blend command
// rewritten in place, the inline run lowered when a command does not fit, and when a halo binds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "display/qdRenderState.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "render/DynamicContainers.h"
#include "render/ParticleRenderers.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"

using tarsktech::engine::render::HaloData;
using tarsktech::engine::render::HaloSource;
using tarsktech::engine::render::MultiMethodHaloRenderer;
using tarsktech::engine::render::MultiMethodParticleSystemRenderer;
using tarsktech::engine::render::ParticleData;
using tarsktech::engine::render::ParticleSystemSource;

namespace
{
// Emits `live` known quads: vertex i's first float is its index.
struct ParticleDouble : ParticleSystemSource
{
    const ParticleData& Data() const override { return data; }
    uint32_t LiveCount() const override { return live; }
    // Every call is counted, even one with no destination. It then returns count, so each
    // requested quad is reported as built. The trail builder below shares this body, which leaves
    // trail quads told apart from the main ones only by trailCalls.
    uint32_t BuildQuads(const void* const*, uint8_t* vertices, uint32_t count) override
    {
        ++quadCalls;
        if (!vertices)
            return 0;
        // There are four vertices per quad, 32 bytes apart. Vertex i gets the float i in its first
        // four bytes, and the rest of each vertex is left untouched.
        for (uint32_t i = 0; i < count * 4; ++i)
        {
            const float v = float(i);
            std::memcpy(vertices + i * 32, &v, 4);
        }
        return count;
    }
    uint32_t BuildTrailQuads(const void* const* view, uint8_t* vertices, uint32_t count) override
    {
        // The group-count test reads trailCalls to tell whether a renderer built a trail group; it
        // expects 1 only in the two-group case.
        ++trailCalls;
        return BuildQuads(view, vertices, count);
    }
    ParticleData data;
    uint32_t live = 0;
    int quadCalls = 0, trailCalls = 0;
};

// Visibility comes from the core and glow fields. coreBuilt records 8 or 4 according to the eight
// flag of the last BuildCore call, and glowBuilt counts BuildGlow calls.
struct HaloDouble : HaloSource
{
    const HaloData& Data() const override { return data; }
    void QueryVisibility(bool* c, bool* g) override { *c = core, *g = glow; }
    void SetMatrix(const Matrix44&) override {}
    void BuildCore(uint8_t*, bool eight) override { coreBuilt = eight ? 8 : 4; }
    void BuildGlow(uint8_t*) override { ++glowBuilt; }
    HaloData data;
    bool core = true, glow = true;
    int coreBuilt = 0, glowBuilt = 0;
};

class ParticleRendererTest : public NullDisplayTest
{
  protected:
    // Containers are acquired and locked before the layer is reset, so any renderer a test builds
    // finds them locked. context.layer points at the layer that every Draw appends to.
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        AcquireFormatContainers();
        AcquireDynamicContainers();
        LockFormatContainers();
        LockDynamicContainers(1);
        layer = std::make_unique<RenderLayer>();
        layer->wantedEntryCapacity = 1 << 16;
        layer->arenaSize = 1 << 14;
        layer->Reset(device);
        context.layer = layer.get();
    }
    void TearDown() override
    {
        // The layer is freed first, then the containers are unlocked and released in the reverse
        // of the SetUp order.
        layer.reset();
        UnlockFormatContainers();
        UnlockDynamicContainers(1);
        ReleaseDynamicContainers();
        ReleaseFormatContainers();
        NullDisplayTest::TearDown();
    }
    // The blend command's device value for a slot, or -1 when it holds none.
    static int64_t BlendValue(const uint8_t* command, uint32_t slot)
    {
        // Each entry is 8 bytes from RS_ENTRIES: the device value in the first four bytes and the
        // slot in the next four. The count is one byte at RS_COUNT, and the first entry for the
        // slot wins.
        for (uint32_t k = 0; k < command[rc::RS_COUNT]; ++k)
            if (rcRead<uint32_t>(command, rc::RS_ENTRIES + k * 8 + 4) == slot)
                return rcRead<uint32_t>(command, rc::RS_ENTRIES + k * 8);
        return -1;
    }
    std::unique_ptr<RenderLayer> layer;
    RenderDrawContext context = {};
};
} // namespace

TEST_F(ParticleRendererTest, GroupsAppendedByLiveCountTrailAndVariant)
{
    const struct
    {
        bool trail;
        uint32_t live;
        uint16_t variant;
        bool bound;
        uint32_t groups;
    } cases[] = {{false, 0, 0, true, 0}, {false, 5, 0, true, 1}, {true, 5, 0, true, 2},
                 {true, 0, 0, true, 0},  {false, 5, 1, true, 0}, {false, 5, 0, false, 0}};
    // By the table, nothing live, a nonzero variant or no bound system appends no drawn group.
    // Five live particles give one group, and a trail renderer adds a second.
    for (const auto& c : cases)
    {
        // Each case starts from an empty layer, so the groups counted belong to this case only.
        layer->Reset(device);
        ParticleDouble system;
        system.live = c.live;
        MultiMethodParticleSystemRenderer r(c.trail);
        ASSERT_TRUE(r.Build());
        if (c.bound)
            r.Bind(&system);
        context.variant = c.variant;
        r.Draw(context);
        uint32_t drawn = 0;
        // Groups without draws are skipped. Each drawn group must have key bit 0 set and exactly
        // one constant record.
        for (uint32_t g = 0; g < layer->GroupCount(); ++g)
            if (layer->Group(g)->drawCount)
            {
                ++drawn;
                EXPECT_EQ(layer->Group(g)->key & 1u, 1u);
                EXPECT_EQ(layer->Group(g)->constantCount, 1u);
            }
        EXPECT_EQ(drawn, c.groups) << c.trail << " " << c.live << " " << c.variant;
        EXPECT_EQ(system.trailCalls, c.groups == 2 ? 1 : 0);
    }
    context.variant = 0;
}

TEST_F(ParticleRendererTest, BlendModeFourTurnsBlendingOffInPlaceAndBackRestores)
{
    MultiMethodParticleSystemRenderer r;
    ParticleDouble system;
    system.data.blendMode = 1;
    r.Bind(&system);
    ASSERT_TRUE(r.Build());
    ASSERT_NE(r.blendCommand, nullptr);
    const uint8_t* block = r.commandBlock;
    // The two states differ only in their first field. Their first expanded slots must agree, so
    // the same entry of the blend command is compared for on and off.
    const MaterialRenderState on = {1, 0, 2}, off = {0, 0, 2};
    RenderStateSlot onSlot[4], offSlot[4];
    ASSERT_GE(qdExpandRenderState(&on, onSlot, 4), 1u);
    ASSERT_GE(qdExpandRenderState(&off, offSlot, 4), 1u);
    ASSERT_EQ(onSlot[0].slot, offSlot[0].slot);
    EXPECT_EQ(BlendValue(r.blendCommand, onSlot[0].slot), int64_t(onSlot[0].deviceValue));
    system.data.blendMode = 4;
    // Even with a null argument, UpdateTransform re-reads the bound system's blend mode and
    // patches the value inside the existing blend command; commandBlock keeps its address.
    r.UpdateTransform(nullptr);
    EXPECT_EQ(r.commandBlock, block); // not rebuilt
    EXPECT_EQ(r.blendMode, 4u);
    EXPECT_EQ(BlendValue(r.blendCommand, offSlot[0].slot), int64_t(offSlot[0].deviceValue));
    system.data.blendMode = 1;
    r.UpdateTransform(nullptr);
    EXPECT_EQ(BlendValue(r.blendCommand, onSlot[0].slot), int64_t(onSlot[0].deviceValue));
}

// The run covers the blend command, the quads' indexed streams and the white texture's sampler, end to end
// after it; with less room it covers those that fit.
TEST_F(ParticleRendererTest, TheInlineRunCoversTheCommandsThatFit)
{
    MultiMethodParticleSystemRenderer r;
    // A null destination with no room only measures: full is the size of the whole command block.
    const uint32_t full = r.BuildCommands(nullptr, 0);
    std::vector<uint8_t> room(full, 0);
    ASSERT_EQ(r.BuildCommands(room.data(), full), full);
    ASSERT_NE(r.inlineRun, nullptr);
    ASSERT_NE(r.blendCommand, nullptr);
    ASSERT_NE(r.streamCommand, nullptr);
    ASSERT_NE(r.samplerCommand, nullptr);
    EXPECT_EQ(rcRead<uint16_t>(r.inlineRun, rc::IR_COUNT), 3);
    EXPECT_EQ(r.streamCommand[0], RC_SET_INDEXED_STREAMS);
    EXPECT_EQ(r.samplerCommand[0], RC_SET_SAMPLERS);
    // The three follow the run end to end, in that order.
    EXPECT_EQ(r.blendCommand, r.inlineRun + rcWriteInlineRun(nullptr, 0, 0, 0));
    EXPECT_EQ(r.streamCommand, r.blendCommand + RenderCommandSize(r.blendCommand));
    EXPECT_EQ(r.samplerCommand, r.streamCommand + RenderCommandSize(r.streamCommand));
    const TextureHandle* white[1] = {qdGetWhiteTexture()};
    uint8_t want[64] = {};
    // The expected sampler command is built for the white texture alone and compared byte for byte
    // with the one inside the block.
    const uint32_t size = BuildSamplerBlock(white, nullptr, 0, 1, want, sizeof want, true, 0, 0);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(std::memcmp(want, r.samplerCommand, size), 0);

    const uint32_t runOnly = rcWriteInlineRun(nullptr, 0, 0, 0);
    const uint32_t withBlend = uint32_t(r.streamCommand - r.inlineRun);
    const struct
    {
        uint32_t room;
        uint16_t covered;
    } cases[] = {{runOnly + 1, 0}, {withBlend, 1}};
    // Room for the header plus one byte covers no command. Room that ends where the stream command
    // would start covers the blend command only. Either way the header records the count that fit,
    // and no stream command is written.
    for (const auto& c : cases)
    {
        ASSERT_LT(r.BuildCommands(room.data(), c.room), full);
        ASSERT_NE(r.inlineRun, nullptr);
        EXPECT_EQ(rcRead<uint16_t>(r.inlineRun, rc::IR_COUNT), c.covered) << c.room;
        EXPECT_EQ(r.blendCommand != nullptr, c.covered >= 1) << c.room;
        EXPECT_EQ(r.streamCommand, nullptr) << c.room;
    }
    // These pointers lead into room, which is destroyed before r; clearing them leaves none
    // pointing into it.
    r.inlineRun = r.blendCommand = r.streamCommand = r.samplerCommand = r.constants = nullptr;
}

TEST_F(ParticleRendererTest, HaloBindsOnlyWithAPairAndDrawsWhatShows)
{
    // Flags 0 do not bind. 0x02 shows the core built with eight false, 0x0A the core with eight
    // true, 0x10 the glow, and 0x12 both. The renderer watches 2 callbacks for one part and 4 for
    // both.
    const struct
    {
        uint8_t flags;
        bool binds;
        uint32_t watched;
        int core, glow;
    } cases[] = {{0x00, false, 0, 0, 0},
                 {0x02, true, 2, 4, 0},
                 {0x0A, true, 2, 8, 0},
                 {0x10, true, 2, 0, 1},
                 {0x12, true, 4, 4, 1}};
    int resources[4] = {};
    for (const auto& c : cases)
    {
        layer->Reset(device);
        HaloDouble halo;
        halo.data.flags = c.flags;
        // The halo's four resource pointers are set to distinct non-null addresses.
        for (int i = 0; i < 4; ++i)
            halo.data.resources[i] = &resources[i];
        MultiMethodHaloRenderer r;
        EXPECT_EQ(r.Bind(&halo), c.binds) << int(c.flags);
        EXPECT_EQ(r.callbacks, c.watched) << int(c.flags);
        // Visibility follows the same flag bits, so each part the flags enable also shows.
        halo.core = (c.flags & 0x2) != 0;
        halo.glow = (c.flags & 0x10) != 0;
        // A group before the halo's: the halo's draws must not join it.
        static const uint8_t before[16] = {}, beforeDraw[16] = {};
        layer->AppendCommand(before);
        layer->AppendDraw(beforeDraw);
        const RenderGroupHeader* first = layer->CurrentGroup();
        r.Draw(context);
        EXPECT_EQ(halo.coreBuilt, c.core) << int(c.flags);
        EXPECT_EQ(halo.glowBuilt, c.glow) << int(c.flags);
        // The earlier group keeps its single draw, because the halo's draws went into groups of
        // their own.
        EXPECT_EQ(first->drawCount, 1u) << int(c.flags);
        // Each part shown is a group of its own: the run over the halo's streams and sampler, its draws and
        // the identity transform.
        uint32_t parts = 0;
        for (uint32_t g = 0; g < layer->GroupCount(); ++g)
        {
            const RenderGroupHeader* group = layer->Group(g);
            if (group == first || !group->drawCount)
                continue;
            ++parts;
            ASSERT_EQ(group->commandCount, 1u) << int(c.flags);
            EXPECT_EQ(group->listA[0], r.inlineRun) << int(c.flags);
            EXPECT_EQ(group->constantCount, 1u) << int(c.flags);
            EXPECT_EQ(group->key & 1u, 1u);
        }
        EXPECT_EQ(parts, uint32_t((c.core ? 1 : 0) + c.glow)) << int(c.flags);
        if (c.binds)
            EXPECT_EQ(rcRead<uint16_t>(r.inlineRun, rc::IR_COUNT), 2u)
                << "the run covers the streams and sampler";
    }
}

TEST(ParticleServices, HalfRangeColourPacking)
{
    // Each component from 0 to 127 is scaled onto 0 to 255 (127 gives 0xFF, 64 gives 0x80, 1 gives
    // 2). The fourth argument goes in the top byte, then the first three in order: 1, 2, 3, 4
    // gives 0x08020406.
    EXPECT_EQ(tarsktech::engine::render::PackHalfRangeColour(127, 0, 64, 127), 0xFFFF0080u);
    EXPECT_EQ(tarsktech::engine::render::PackHalfRangeColour(1, 2, 3, 4), 0x08020406u);
}
