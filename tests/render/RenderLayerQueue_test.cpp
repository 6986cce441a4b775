// The layer queue: grouping rules, sorting between barriers, overflow with tiny buffers, begin and end
// blocks, and the frame's draw order on the null device.
#include "display/qdTestDisplay.h"
#include "render/RenderLayer.h"
#include "support/RenderBlockBuilder.h"

#include <memory>
#include <string>

namespace
{
// Fixture that rebuilds one layer, one block builder and four shared blocks for each test; callers
// set the entry capacity through QueueReset before appending, because every test here changes
// buffer sizes only through a reset.
class RenderQueueTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        layer = std::make_unique<RenderLayer>();
        // Each block is built once and queued by pointer, so every 'C', 'B', 'H' or 'K' in a run
        // appends the same record again; only 'D' builds a new block each time.
        command = b.RenderStates({{1, 0}});
        barrier = b.SetViewport(0, 0, 32, 32);
        hook = b.DrawHook(nullptr, false, nullptr, 0);
        constants = b.ConstantMatrices(nullptr, identity);
    }
    void QueueReset(uint32_t capacity)
    {
        layer->wantedEntryCapacity = capacity;
        layer->Reset(device);
    }
    // C command, B barrier command, H draw-hook command, K constants, D draw.
    void QueueRun(const std::string& ops)
    {
        // Characters outside the five letters fall through the switch and are skipped, and each
        // 'D' draw carries tag 0.
        for (char op : ops)
            switch (op)
            {
            case 'C':
                layer->AppendCommand(command);
                break;
            case 'B':
                layer->AppendBarrierCommand(barrier);
                break;
            case 'H':
                layer->AppendCommand(hook);
                break;
            case 'K':
                layer->AppendConstants(constants);
                break;
            case 'D':
                layer->AppendDraw(b.DrawPrimitives(4, 1, 0));
                break;
            }
    }
    // One group of a command, a draw starting at `tag` and a constant record, keyed by the caller.
    void QueueKeyed(uint32_t key, uint32_t tag)
    {
        layer->AppendCommand(command);
        layer->AppendDraw(b.DrawPrimitives(4, 1, tag));
        layer->AppendConstants(constants);
        // The key is written after the three appends so that it lands on the group those appends
        // formed, not on an earlier one.
        layer->CurrentGroup()->key = key;
    }
    std::vector<uint32_t> QueueDrawOrder()
    {
        std::vector<uint32_t> order;
        // Each draw's tag comes back as the call's b field, and each viewport call is marked 999,
        // so a barrier's place among the draws shows in the list.
        for (const auto& c : device->calls)
            if (c.kind == plGfxCallKind::DrawPrimitive)
                order.push_back(c.b);
            else if (c.kind == plGfxCallKind::SetViewport)
                order.push_back(999); // a barrier's viewport
        return order;
    }

    std::unique_ptr<RenderLayer> layer;
    RenderBlockBuilder b;
    const uint8_t *command = nullptr, *barrier = nullptr, *hook = nullptr, *constants = nullptr;
    const float identity[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Traces of the table: in "CDDKC" the first C, both draws and the K make one group, and the
// trailing C opens a second. In "BBC" the barriers gather into a key-0 group before the C opens a
// key-1 group, while in "BBH" the hook joins the barriers and that single group gets key 1.
TEST_F(RenderQueueTest, AppendsFormGroups)
{
    struct Group
    {
        uint32_t key;
        uint8_t commands, draws, constants;
    };
    const struct
    {
        const char* ops;
        std::vector<Group> groups;
    } cases[] = {
        {"CDDKC", {{1, 1, 2, 1}, {1, 1, 0, 0}}}, {"KC", {{1, 1, 0, 0}}},
        {"BBC", {{0, 2, 0, 0}, {1, 1, 0, 0}}},   {"BBH", {{1, 3, 0, 0}}},
        {"CDB", {{1, 1, 1, 0}, {1, 1, 0, 0}}},   {"B", {{1, 1, 0, 0}}},
        {"CB", {{0, 1, 0, 0}, {1, 1, 0, 0}}},    {"KB", {{1, 1, 0, 0}}},
        {"CDKC", {{1, 1, 1, 1}, {1, 1, 0, 0}}},
    };
    for (const auto& c : cases)
    {
        // Every case starts from a fresh reset so that groups never carry over from the previous
        // string.
        QueueReset(4096);
        QueueRun(c.ops);
        ASSERT_EQ(layer->GroupCount(), c.groups.size()) << c.ops;
        for (size_t i = 0; i < c.groups.size(); ++i)
        {
            const RenderGroupHeader* h = layer->Group(static_cast<uint32_t>(i));
            EXPECT_EQ(h->key, c.groups[i].key) << c.ops << " group " << i;
            EXPECT_EQ(h->commandCount, c.groups[i].commands) << c.ops << " group " << i;
            EXPECT_EQ(h->drawCount, c.groups[i].draws) << c.ops << " group " << i;
            EXPECT_EQ(h->constantCount, c.groups[i].constants) << c.ops << " group " << i;
        }
    }
}

TEST_F(RenderQueueTest, SortModesOrderTheGroups)
{
    const struct
    {
        const char* name;
        bool priority, nearFirst, farFirst;
        std::vector<std::pair<uint32_t, uint32_t>> classAndDepth;
        std::vector<uint32_t> drawn; // depths in draw order
    } cases[] = {
        {"far first", false, false, true, {{0, 5}, {0, 9}, {0, 7}}, {9, 7, 5}},
        {"near first", false, true, false, {{0, 5}, {0, 9}, {0, 7}}, {5, 7, 9}},
        {"unsorted", false, false, false, {{0, 5}, {0, 9}, {0, 7}}, {5, 9, 7}},
        {"class then far", true, false, true, {{1, 5}, {0, 9}, {1, 7}}, {7, 5, 9}},
        {"class alone keeps queue order", true, false, false, {{1, 5}, {0, 9}, {1, 7}}, {5, 7, 9}},
        {"equal keys in queue order", false, false, true, {{0, 4}, {0, 4}, {0, 6}}, {6, 4, 4}},
    };
    for (const auto& c : cases)
    {
        QueueReset(4096);
        layer->SetSortMode(c.priority, c.nearFirst, c.farFirst, false);
        uint32_t tag = 0;
        std::vector<uint32_t> depthOfTag;
        for (const auto& cd : c.classAndDepth)
        {
            // Depth goes in the low 24 bits, with the class shifted to bit 24 and bit 0 forced on.
            // For near-first the depth is stored as 0xFFFFFF minus depth, so depth 5 gets the
            // largest low bits. In "class then far" both class-1 groups (7, then 5) come before
            // the class-0 depth 9.
            const uint32_t value = c.nearFirst ? 0xFFFFFFu - cd.second : cd.second;
            QueueKeyed((value & 0xFFFFFFu) | cd.first << 24 | 1u, tag++);
            depthOfTag.push_back(cd.second);
        }
        device->ClearCalls();
        layer->Draw();
        std::vector<uint32_t> drawn;
        // Tags run 0, 1, 2 in queue order, so each drawn tag indexes straight into depthOfTag.
        for (uint32_t t : QueueDrawOrder())
            drawn.push_back(depthOfTag[t]);
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST_F(RenderQueueTest, NothingCrossesABarrier)
{
    QueueReset(4096);
    layer->SetSortMode(false, false, true, false);
    // Each key here equals its tag, since setting bit 0 leaves 1, 9, 5 and 3 unchanged. Far-first
    // turns 1, 9 into 9, 1, the barrier's viewport (999) follows, and 5, 3 are already in
    // far-first order.
    QueueKeyed(1 | 1, 1);
    QueueKeyed(9 | 1, 9);
    layer->AppendBarrierCommand(barrier);
    QueueKeyed(5 | 1, 5);
    QueueKeyed(3 | 1, 3);
    device->ClearCalls();
    layer->Draw();
    EXPECT_EQ(QueueDrawOrder(), (std::vector<uint32_t>{9, 1, 999, 5, 3}));
}

// Each group takes 24 header bytes plus three 8-byte entries, 48 in all. At 96 bytes two groups
// fill the buffer exactly, so the third group's header has no room. At 88 the second group falls 8
// bytes short of its constants entry and is dropped whole, while the first still draws.
TEST_F(RenderQueueTest, OverflowKeepsTheEarlierGroups)
{
    // Entries are 8 bytes and headers 24, headers taken from the buffer's end.
    const struct
    {
        const char* name;
        uint32_t capacity;
        std::vector<uint32_t> drawn;
    } cases[] = {
        {"room for all", 4096, {1, 2, 3}},
        {"entries run out in the second group", 88, {1}},
        {"headers run out for the third group", 96, {1, 2}},
        {"too small for one group", 16, {}},
    };
    for (const auto& c : cases)
    {
        QueueReset(c.capacity);
        for (uint32_t tag = 1; tag <= 3; ++tag)
        {
            layer->AppendCommand(command);
            layer->AppendDraw(b.DrawPrimitives(4, 1, tag));
            layer->AppendConstants(constants);
        }
        device->ClearCalls();
        layer->Draw();
        EXPECT_EQ(QueueDrawOrder(), c.drawn) << c.name;
    }
}

TEST_F(RenderQueueTest, AnEmptyLayerMakesNoDeviceCall)
{
    QueueReset(4096);
    device->ClearCalls();
    layer->Draw();
    EXPECT_TRUE(device->calls.empty());

    // A clear block alone still clears; an end block still runs.
    ASSERT_TRUE(layer->SetTargetAndClear(nullptr, 0x3F, 0xFF0000FF, 2.0f, 0));
    EXPECT_EQ(layer->beginKind, RL_BEGIN_CLEAR);
    QueueReset(4096);
    device->ClearCalls();
    layer->Draw();
    const auto clears = DeviceCalls(plGfxCallKind::ClearRect);
    ASSERT_EQ(clears.size(), 1u);
    // The depth of 2.0 given to SetTargetAndClear reaches the device as 1.0.
    EXPECT_EQ(device->lastClearRectDepth, 1.0f); // clamped
    // With a null target, the clear's e field holds the display width.
    EXPECT_EQ(clears[0].e, static_cast<uint32_t>(width));
}

// No reset runs here: SetSortMode is called on the layer SetUp created. The table shows that
// far-first wins over near-first (0x80 alone), and that the state bit 0x100 is kept only when no
// depth mode is set. The scissored flag is set in every case.
TEST_F(RenderQueueTest, SortModeFlags)
{
    const struct
    {
        bool priority, nearFirst, farFirst, state;
        uint32_t flags;
    } cases[] = {
        {true, false, false, false, 0x20},  {false, true, false, false, 0x40},
        {false, false, true, false, 0x80},  {false, true, true, false, 0x80},
        {false, false, false, true, 0x100}, {false, true, false, true, 0x40},
        {true, false, true, true, 0xA0},    {false, false, false, false, 0},
    };
    for (const auto& c : cases)
    {
        layer->SetSortMode(c.priority, c.nearFirst, c.farFirst, c.state);
        EXPECT_EQ(layer->flags & RL_SORT_MODES, c.flags);
        EXPECT_NE(layer->flags & RL_SCISSORED, 0u);
    }
}

TEST_F(RenderQueueTest, EndCommandsResolve)
{
    const struct
    {
        uint32_t mode;
        uint16_t count;
        uint8_t written;
    } cases[] = {{0, 0, 0}, {0x100, 0, 0}, {1, 1, 1}, {7, 1, 3}};
    // Modes 0 and 0x100 give an empty end block. Modes 1 and 7 each give one resolve command,
    // whose second byte is 1 and 3 respectively.
    for (const auto& c : cases)
    {
        ASSERT_TRUE(layer->SetEndCommands(c.mode));
        EXPECT_EQ(layer->endCount, c.count) << c.mode;
        if (c.count)
        {
            EXPECT_EQ(layer->EndBlock()[0], RC_RESOLVE_TARGET);
            EXPECT_EQ(layer->EndBlock()[1], c.written);
        }
    }
}

TEST_F(RenderQueueTest, MultiRectangleDrawsOncePerRectangle)
{
    const float rects[2][4] = {{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}};
    int32_t pixels[2][4] = {{0, 0, 16, 32}, {16, 0, 16, 32}};
    QueueReset(4096);
    layer->SetScissorRects(rects, pixels, 2);
    QueueRun("CDK");
    device->ClearCalls();
    layer->Draw(RenderLayer::DrawMethod::MultiRect);
    const auto scissors = DeviceCalls(plGfxCallKind::SetScissorRect);
    // Two rectangles give two scissor calls, and the single queued draw is issued once under each.
    ASSERT_EQ(scissors.size(), 2u);
    EXPECT_EQ(scissors[1].a, 16u);
    EXPECT_EQ(scissors[1].c, 32u);
    EXPECT_EQ(DeviceCalls(plGfxCallKind::DrawPrimitive).size(), 2u);
}

TEST_F(RenderQueueTest, ArenaRefusesWhatDoesNotFit)
{
    // The arena size has to be set before the reset that follows it.
    layer->arenaSize = 64;
    QueueReset(4096);
    // 40 of 64 bytes fit. A second 40 would reach 80 and is refused without using any space, so 24
    // still fits and fills the arena to exactly 64. The next reset rewinds the arena, so a full 64
    // fits again.
    EXPECT_NE(layer->ArenaAppend(40), nullptr);
    EXPECT_EQ(layer->ArenaAppend(40), nullptr);
    EXPECT_NE(layer->ArenaAppend(24), nullptr);
    QueueReset(4096); // rewound
    EXPECT_NE(layer->ArenaAppend(64), nullptr);
}
} // namespace
