// Submissions into a layer: mesh items as groups, lighting pass items with their action lists and
// resolves, texture blocks bound outside the queue, and multi-surface clears, on the null device.
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "display/qdTestDisplay.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "render/RenderLayer.h"
#include "render/ViewportManager.h"
#include "support/RenderBlockBuilder.h"

#include <memory>

namespace
{
// Counters live in function-local statics so that the free handler can reach them; each case
// zeroes them before it submits.
struct SubmitActionLog
{
    static int& Runs()
    {
        static int runs = 0;
        return runs;
    }
    static int& BothTypes()
    {
        static int both = 0;
        return both;
    }
};

// Counts every run of the action, and separately the runs whose context is of both render-pass
// types at once.
int SubmitActionHandler(CFActionListEntry* entry)
{
    ++SubmitActionLog::Runs();
    const ActionContext* c = entry->m_context;
    if (c && c->IsType(RenderPassContext::TypeId()) && c->IsType(RenderPassContext::RenderContextTypeId()))
        ++SubmitActionLog::BothTypes();
    return 0;
}

const ActionTableRecord kSubmitRecord{&SubmitActionHandler, 1, nullptr,
                                      "faRenderSubmitTest"};

class SubmitTestAction : public CFAction
{
  public:
    // Pointing m_record at kSubmitRecord makes running this action call SubmitActionHandler.
    SubmitTestAction() : CFAction(0) { m_record = &kSubmitRecord; }
};

// Every test starts with an entry capacity of 4096, a 1024-byte arena, a fresh reset and an empty
// device call log; tests that need other sizes change them and reset again.
class RenderSubmitTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        layer = std::make_unique<RenderLayer>();
        layer->wantedEntryCapacity = 4096;
        layer->arenaSize = 1024;
        layer->Reset(device);
        device->ClearCalls();
    }
    // Every command pointer queued, oldest group first.
    std::vector<const uint8_t*> SubmitCommands() const
    {
        // In each group, listA holds the commands first, then the draws, then the constant
        // records, so the first commandCount entries are the commands.
        std::vector<const uint8_t*> out;
        for (uint32_t i = 0; i < layer->GroupCount(); ++i)
        {
            const RenderGroupHeader* h = layer->Group(i);
            for (uint32_t k = 0; k < h->commandCount; ++k)
                out.push_back(h->listA[k]);
        }
        return out;
    }
    static RenderTarget SubmitTarget(uint8_t colourBits, uint8_t depthBits)
    {
        RenderTarget t = {};
        t.width = 32, t.height = 16;
        t.colourBits = colourBits, t.depthBits = depthBits;
        // Two colour surfaces when the target has colour bits, none otherwise; the 32 × 16 size
        // feeds the viewport arithmetic in the later tests.
        t.colourSurfaces = colourBits ? 2 : 0;
        return t;
    }

    std::unique_ptr<RenderLayer> layer;
    RenderBlockBuilder b;
    const Matrix44 world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const float identity[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(RenderSubmitTest, PassItemsQueueWithTheirResolveAndRunTheirActions)
{
    const struct
    {
        const char* name;
        uint8_t colourBits, depthBits;
        int resolve; // index into the resolves, -1 none
    } cases[] = {{"colour", 32, 0, 0}, {"depth", 0, 24, 1}, {"both", 32, 24, 2}, {"neither", 0, 0, -1}};
    const uint8_t* resolves[3] = {b.ResolveTarget(1), b.ResolveTarget(2), b.ResolveTarget(3)};
    for (const auto& c : cases)
    {
        RenderTarget t = SubmitTarget(c.colourBits, c.depthBits);
        t.dataRecord = &t;
        SubmitTestAction action;
        SubmitActionLog::Runs() = SubmitActionLog::BothTypes() = 0;
        // Both items share one action, yet the expected run count is 1, so the action runs once
        // per submission and not once per item.
        RenderPassItem items[2] = {
            {&t, b.SetViewport(0, 0, 8, 8), nullptr, b.SetPass(1), nullptr, 0x80, &action},
            {&t, nullptr, nullptr, b.SetPass(2), nullptr, 0x00, &action},
        };
        RenderPassItems data = {items, 2, b.RenderStates({{1, 0}}), b.DrawPrimitives(4, 1, 0), {}};
        std::copy(resolves, resolves + 3, data.resolves);
        // The layer is shared by all cases, so it is reset before each submission.
        layer->Reset(device);
        layer->SubmitPassItems(nullptr, &data);
        EXPECT_EQ(SubmitActionLog::Runs(), 1) << c.name;
        EXPECT_EQ(SubmitActionLog::BothTypes(), 1) << c.name;
        const auto commands = SubmitCommands();
        // Exactly one resolve record is queued, once, and the other two not at all.
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(std::count(commands.begin(), commands.end(), resolves[r]), r == c.resolve ? 1 : 0)
                << c.name << " resolve " << r;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), items[0].passCommand), 1) << c.name;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), items[1].passCommand), 1) << c.name;
    }
}

TEST_F(RenderSubmitTest, PassItemViewportsFollowTheManagerAndTheSharedDrawKeepsItsConstants)
{
    using tarsktech::engine::render::ViewportManager;
    using tarsktech::engine::render::ViewportSize;
    // Both managers get a size of 50, but only commanding has scissorMode cleared; scissoring
    // keeps the value it was constructed with.
    ViewportManager commanding(nullptr), scissoring(nullptr);
    const ViewportSize half = {50, 50};
    commanding.SetSizes(&half, 1);
    commanding.scissorMode = 0;
    // Centring trace for the "commands" case: a 16 × 8 viewport in a 32 × 16 target sits at x =
    // (32 − 16) / 2 = 8 and y = (16 − 8) / 2 = 4.
    scissoring.SetSizes(&half, 1);
    const struct
    {
        const char* name;
        const ViewportManager* manager;
        int32_t rect[4];
    } cases[] = {
        {"no manager", nullptr, {0, 0, 32, 16}},
        {"scissor mode", &scissoring, {0, 0, 32, 16}},
        // Half of 32 x 16 rounded up to 8, centred.
        {"commands", &commanding, {8, 4, 16, 8}},
    };
    const uint8_t* constants = b.ConstantMatrices(nullptr, identity);
    const uint8_t* draw = b.DrawPrimitives(4, 1, 0);
    for (const auto& c : cases)
    {
        RenderTarget t = SubmitTarget(32, 0);
        t.dataRecord = &t;
        const uint8_t* viewport = b.SetViewport(0, 0, 32, 16);
        const RenderPassItem item = {&t, nullptr, viewport, b.SetPass(1), nullptr, 0, nullptr};
        RenderPassItems data = {&item, 1, nullptr, draw, {}};
        data.sharedConstants = constants;
        layer->Reset(device);
        layer->SubmitPassItems(c.manager, &data);
        // The viewport record is read back through the same pointer the item held, so the
        // submission rewrites that record in place.
        EXPECT_EQ(rcRead<int32_t>(viewport, rc::VP_X), c.rect[0]) << c.name;
        EXPECT_EQ(rcRead<int32_t>(viewport, rc::VP_Y), c.rect[1]) << c.name;
        EXPECT_EQ(rcRead<int32_t>(viewport, rc::VP_W), c.rect[2]) << c.name;
        EXPECT_EQ(rcRead<int32_t>(viewport, rc::VP_H), c.rect[3]) << c.name;
        // The draw's group carries the constant record it is drawn under.
        bool drawn = false;
        for (uint32_t g = 0; g < layer->GroupCount(); ++g)
        {
            const RenderGroupHeader* h = layer->Group(g);
            // Picks the group whose only draw is the shared draw block, found just after that
            // group's commands in listA.
            if (h->drawCount != 1 || h->listA[h->commandCount] != draw)
                continue;
            drawn = true;
            ASSERT_EQ(h->constantCount, 1) << c.name;
            EXPECT_EQ(h->listA[h->commandCount + h->drawCount], constants) << c.name;
        }
        EXPECT_TRUE(drawn) << c.name;
    }
}

TEST_F(RenderSubmitTest, MeshItemsBecomeGroupsPerPassInTheMask)
{
    const uint8_t* drawA = b.DrawPrimitives(4, 1, 10);
    const uint8_t* drawB = b.DrawPrimitives(4, 1, 20);
    const uint8_t* drawC = b.DrawPrimitives(4, 1, 30);
    const uint8_t* listA[2] = {b.SetPass(0), drawA};
    const uint8_t* listB[2] = {b.SetPass(0), drawB};
    const uint8_t* listC[2] = {b.SetPass(0), drawC};
    // Counts: prefix (replaced), commands, constants (the record after the prefix), draws.
    const MeshDrawItem pass0[2] = {{listA, {0, 1, 1, 1}, 0x11}, {listB, {0, 1, 1, 1}, 0x22}};
    const MeshDrawItem pass1[1] = {{listC, {0, 1, 1, 1}, 0x33}};
    const MeshDrawEntry entry = {{pass0, pass1, nullptr}, {2, 1, 0}, 0x3};
    const MeshDrawTable table = {1, 1, &entry};
    const uint8_t* prefix[1] = {b.RenderStates({{0x42, 16}})};
    const struct
    {
        uint8_t passMask;
        uint32_t sortFlags;
        std::vector<uint32_t> keys; // oldest group first
    } cases[] = {
        {7, 0, {0x11, 0x22, 0x33}},
        {1, 0, {0x11, 0x22}},
        {4, 0, {}},
        {7, RL_SORT_FAR_FIRST, {(5u << 24) | 9u, (5u << 24) | 9u, (5u << 24) | 9u}},
    };
    for (const auto& c : cases)
    {
        layer->passMask = c.passMask;
        // Only the sort bits are replaced, so any other flag the layer holds stays as it was.
        layer->flags = (layer->flags & ~RL_SORT_MODES) | c.sortFlags;
        layer->Reset(device);
        // When mesh groups follow, this constants-only group is absent from the keys, yet it stays
        // as the lone group when nothing is submitted.
        layer->AppendConstants(b.ConstantMatrices(nullptr, identity)); // a group of constants alone goes
        layer->SubmitMesh(&table, &world, prefix, 1, 0, 5, 9);
        std::vector<uint32_t> keys;
        // The loop is skipped when no keys are expected, because the one remaining group is the
        // constants group, which has no prefix to check.
        for (uint32_t i = 0; i < layer->GroupCount() && !c.keys.empty(); ++i)
        {
            const RenderGroupHeader* h = layer->Group(i);
            keys.push_back(h->key);
            // Each mesh group carries the caller's single prefix record, followed by a
            // transform-pair record in listB.
            EXPECT_EQ(h->prefixCount, 1);
            EXPECT_EQ(h->listB[0], prefix[0]);
            EXPECT_EQ(h->listB[1][0], RC_TRANSFORM_PAIR);
        }
        if (c.keys.empty())
            EXPECT_EQ(layer->GroupCount(), 1u); // the constants-only group stays when nothing is submitted
        else
            EXPECT_EQ(keys, c.keys);
        device->ClearCalls();
        layer->Draw();
        EXPECT_EQ(DeviceCalls(plGfxCallKind::DrawPrimitive).size(), c.keys.size());
    }

    // Room for the first pass's two groups (24-byte headers, two 8-byte entries each) but not the second's:
    // the first pass stays and draws, nothing more is queued this frame.
    layer->passMask = 7;
    layer->flags &= ~RL_SORT_MODES;
    // Pass 0's two groups need 2 × (24 + 16) = 80 of the 100 bytes. Pass 1's group would bring the
    // total to 120, so it is not queued.
    layer->wantedEntryCapacity = 100;
    layer->Reset(device);
    layer->AppendConstants(b.ConstantMatrices(nullptr, identity));
    layer->SubmitMesh(&table, &world, prefix, 1, 0, 5, 9);
    EXPECT_EQ(layer->GroupCount(), 2u);
    // After the overflow these appends open no group, even though 20 bytes remain, and they stay
    // that way until the next reset.
    layer->AppendCommand(prefix[0]);
    layer->AppendDraw(drawC);
    EXPECT_EQ(layer->GroupCount(), 2u);
    device->ClearCalls();
    layer->Draw();
    EXPECT_EQ(DeviceCalls(plGfxCallKind::DrawPrimitive).size(), 2u);
}

TEST_F(RenderSubmitTest, MeshSubmissionDropsWhenTheArenaIsFull)
{
    const uint8_t* list[2] = {b.SetPass(0), b.DrawPrimitives(4, 1, 0)};
    const MeshDrawItem item[1] = {{list, {0, 1, 1, 1}, 1}};
    const MeshDrawEntry entry = {{item, nullptr, nullptr}, {1, 0, 0}, 0x1};
    const MeshDrawTable table = {1, 1, &entry};
    // The group is still opened but holds no draw, because the transform record cannot be placed
    // in the arena.
    layer->arenaSize = 64; // less than one transform record
    layer->Reset(device);
    layer->SubmitMesh(&table, &world, nullptr, 0, 0, 0, 0);
    ASSERT_EQ(layer->GroupCount(), 1u);
    EXPECT_EQ(layer->Group(0)->drawCount, 0);
}

TEST_F(RenderSubmitTest, TextureBlocksBindWithDefaultsForWhatTheyLeaveOut)
{
    TextureHandle a, c;
    // The values 41 and 43 are only markers, compared against the pending texture slots
    // afterwards.
    a.currentDevice = 41, c.currentDevice = 43;
    const uint8_t* record = b.Samplers({{0, &a}, {3, &c}}, {{3, 0x20}});
    // A nonzero value is stored first so that a write of the default back to stage 0 can be seen.
    layer->mirror.addressing.pending[0] = 0x3F; // to be put back to the default
    // With 0x1 as the mask, stage 0's texture is not written while stage 3's is. Stages the block
    // names without addressing, and the rest of stage 3's sampler state, take defaults: addressing
    // 0, anisotropy 1 and a linear minification filter.
    layer->BindTextureBlock(record, 0x1);
    EXPECT_NE(layer->mirror.textures.pending[0], 41u); // skipped
    EXPECT_EQ(layer->mirror.textures.pending[3], 43u);
    EXPECT_EQ(layer->mirror.addressing.pending[3], 0x20);
    EXPECT_EQ(layer->mirror.addressing.pending[0], 0);
    EXPECT_EQ(layer->mirror.maxAnisotropy.pending[3], 1u);
    EXPECT_EQ(layer->mirror.filters.pending[0].minFilter, PL_GFX_FILTER_LINEAR);
}

// A block bound before the draw is the frame's input: the layer's default stage textures, put in place as
// the draw begins, must not cover it, and it lasts only until the next reset.
TEST_F(RenderSubmitTest, TextureBlocksHoldOverDefaultStageTexturesForTheFrame)
{
    plGfxTextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = plGfxFormat::A8R8G8B8;
    TextureHandle bound0, bound3, default3, default5;
    for (TextureHandle* t : {&bound0, &bound3, &default3, &default5})
        ASSERT_NE(t->currentDevice = device->CreateTexture(desc), 0u);
    layer->SetDefaultStageTexture(3, &default3);
    layer->SetDefaultStageTexture(5, &default5);
    const uint8_t* record = b.Samplers({{0, &bound0}, {3, &bound3}}, {});
    // One frame: reset, an optional bind, one group of a command, a draw and constants, then the
    // draw. The call log is cleared at the end so the next frame starts empty.
    auto drawFrame = [&](bool bind)
    {
        layer->Reset(device);
        if (bind)
            layer->BindTextureBlock(record, 0);
        layer->AppendCommand(b.RenderStates({{0x42, 16}}));
        layer->AppendDraw(b.DrawPrimitives(4, 1, 0));
        layer->AppendConstants(b.ConstantMatrices(nullptr, identity));
        layer->Draw();
        ASSERT_EQ(DeviceCalls(plGfxCallKind::DrawPrimitive).size(), 1u);
        device->ClearCalls();
    };
    const plGfxHandle* whiteHandle = qdGetWhiteDeviceTexture();
    // If no white texture exists, stage 0 is expected to hold 0 when nothing is bound.
    const plGfxHandle white = whiteHandle ? *whiteHandle : 0;
    const struct
    {
        bool bind;
        plGfxHandle stage0, stage3, stage5;
    } frames[] = {{true, bound0.currentDevice, bound3.currentDevice, default5.currentDevice},
                  {false, white, default3.currentDevice, default5.currentDevice}};
    for (const auto& f : frames)
    {
        drawFrame(f.bind);
        EXPECT_EQ(device->GetTexture(0), f.stage0) << "bound " << f.bind;
        EXPECT_EQ(device->GetTexture(3), f.stage3) << "bound " << f.bind;
        EXPECT_EQ(device->GetTexture(5), f.stage5) << "bound " << f.bind;
    }
}

// The begin block runs after the reset puts the mirror back to the layer's defaults, so what the mirror
// held when the block was built says nothing of the mask in force at the clear: here the block is built
// while the mirror holds the clear's own mask, and the layer's default keeps colour writes off.
TEST_F(RenderSubmitTest, MultiSurfaceClearsCarryTheirMaskWhateverTheMirrorHeldWhenBuilt)
{
    RenderTarget t = SubmitTarget(32, 24);
    t.dataRecord = &t;
    const uint32_t colour = 0xFF0000FFu;
    const MaterialRenderState firstOnly = {0x0Fu, 0, QD_RS_TARGET_WRITE_MASKS};
    RenderStateSlot pairs[4];
    // Expands the mask state into up to four device slot and value pairs, returning how many it
    // wrote.
    const uint32_t n = qdExpandRenderState(&firstOnly, pairs, 4);
    ASSERT_GT(n, 0u);
    for (uint32_t k = 0; k < n; ++k)
    {
        // Each slot indexes the mirror's arrays, so it must lie below their length.
        ASSERT_LT(pairs[k].slot, QD_DSB_RENDER_STATES);
        layer->mirror.renderStates.pending[pairs[k].slot] = pairs[k].deviceValue;
        layer->mirror.renderStates.defaults[pairs[k].slot] = 0; // colour writes off
    }
    ASSERT_TRUE(layer->SetTargetAndClearMulti(&t, 0x1F, &colour, 0x1, 0.5f, 0));
    layer->Reset(device);
    // The device is forced to no colour writes after the reset, so a final 0xF can only come from
    // the begin block's clear.
    device->SetRenderState(plGfxRs::ColorWriteEnable, 0);
    device->ClearCalls();
    layer->Draw();
    ASSERT_EQ(DeviceCalls(plGfxCallKind::ClearRect).size(), 1u);
    EXPECT_EQ(device->GetRenderState(plGfxRs::ColorWriteEnable), 0xFu); // the clear reaches the colour
}

TEST_F(RenderSubmitTest, MultiSurfaceClearsTakeTheirOwnWriteMask)
{
    RenderTarget t = SubmitTarget(32, 24);
    t.dataRecord = &t;
    const uint32_t colours[2] = {0xFF0000FFu, 0xFF00FF00u};
    const struct
    {
        uint32_t mask;
        size_t clears;
        uint32_t lastColour, firstFlags;
    } cases[] = {{0x2, 1, 0xFF00FF00u, 0x3}, {0x3, 2, 0xFF00FF00u, 0x3}, {0x0, 1, 0xFF000000u, 0x2}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(layer->SetTargetAndClearMulti(&t, 0x1F, colours, c.mask, 0.5f, 0));
        layer->Reset(device);
        device->ClearCalls();
        layer->Draw();
        const auto clears = DeviceCalls(plGfxCallKind::ClearRect);
        ASSERT_EQ(clears.size(), c.clears) << c.mask;
        EXPECT_EQ(clears.back().b, c.lastColour) << c.mask;
        EXPECT_EQ(clears[0].a, c.firstFlags) << c.mask; // depth with the first clear only
        if (c.clears == 2)
            EXPECT_EQ(clears[1].a, static_cast<uint32_t>(PL_GFX_CLEAR_TARGET));
        // When only the second surface is cleared, that surface's write mask is left fully open.
        if (c.mask == 0x2)
            EXPECT_EQ(device->GetRenderState(plGfxRs::ColorWriteEnable1), 0xFu);
    }
    layer->SetTargetAndClearMulti(nullptr, 0, nullptr, 0, 1.0f, 0);
}
} // namespace

namespace
{
TEST_F(RenderSubmitTest, ModelsSubmitTheirShownNodes)
{
    const uint8_t* list[2] = {b.SetPass(0), b.DrawPrimitives(4, 1, 0)};
    const MeshDrawItem item[1] = {{list, {0, 1, 1, 1}, 0x77}};
    // Of the three entries, only the first should queue: the second's node carries flag 0x1000,
    // and the third has a pass mask of 0.
    const MeshDrawEntry entries[3] = {
        {{item, nullptr, nullptr}, {1, 0, 0}, 0x1}, // shown
        {{item, nullptr, nullptr}, {1, 0, 0}, 0x1}, // hidden node
        {{item, nullptr, nullptr}, {1, 0, 0}, 0x0}, // no pass in the layer's mask
    };
    const MeshDrawTable table = {3, 1, entries};
    NodeInstance nodes[3] = {};
    for (NodeInstance& n : nodes)
    {
        n.world = world;
        n.scale = {2, 2, 2, 1};
    }
    // Node 0's translation is (1, 2, 3), and the placement adds 10 on x.
    nodes[0].world.m[3][0] = 1, nodes[0].world.m[3][1] = 2, nodes[0].world.m[3][2] = 3;
    nodes[1].flags = 0x1000;
    ActorInstance instance;
    instance.nodes = nodes;
    instance.nodeCount = 3;
    Matrix44 placed = world;
    placed.m[3][0] = 10;

    layer->SubmitModel(&table, placed, &instance, nullptr, 0, 0, 2, 0);
    ASSERT_EQ(layer->GroupCount(), 1u);
    const RenderGroupHeader* h = layer->Group(0);
    // The order class argument (2) fills the top byte above the item key 0x77.
    EXPECT_EQ(h->key, (2u << 24) | 0x77u); // order class over the material key
    const uint8_t* record = h->listB[0];
    ASSERT_EQ(record[0], RC_CONSTANT_MATRICES);
    float m[32];
    // record[2] gives the byte offset of the matrix data within the record; the second matrix
    // starts at float 16.
    std::memcpy(m, record + record[2], sizeof m);
    EXPECT_EQ(m[16 + 0], 2.0f);  // world, transposed: the scaled axis
    // 11 is node 0's x translation of 1 plus the placement's 10, and m[16 + 7] is node 0's y
    // translation of 2.
    EXPECT_EQ(m[16 + 3], 11.0f); // and the translation in column 3
    EXPECT_EQ(m[16 + 7], 2.0f);
    device->ClearCalls();
    layer->Draw();
    EXPECT_EQ(DeviceCalls(plGfxCallKind::DrawPrimitive).size(), 1u);

    // No room in the arena: nothing is queued.
    layer->arenaSize = 64;
    layer->Reset(device);
    layer->SubmitModel(&table, placed, &instance, nullptr, 0, 0, 2, 0);
    EXPECT_EQ(layer->GroupCount(), 0u);
}
} // namespace
