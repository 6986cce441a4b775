// The shared geometry containers: formats and sizes, the quad pattern, reservations, quad batching into
// draws, and the lock around a frame's render stages.
#include "app/ModeStack.h"
#include "display/qdBuffers.h"
#include "display/qdTestDisplay.h"
#include "display/qdVertexFormat.h"
#include "render/DynamicContainers.h"
#include "render/QuadBatch.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// Each test gets both container sets acquired on the null display and a fresh layer. Teardown
// unlocks and releases them in the reverse order, then asserts that both acquire counts are back
// to zero, so a test that leaves an acquire unbalanced fails here.
class ContainerTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        AcquireFormatContainers();
        AcquireDynamicContainers();
        layer = std::make_unique<RenderLayer>();
        // Both capacities are set before Reset(device), so the layer is rebuilt with them.
        layer->wantedEntryCapacity = 1 << 16;
        layer->arenaSize = 1 << 14;
        layer->Reset(device);
    }
    void TearDown() override
    {
        layer.reset();
        // Teardown unlocks even when the test body already unlocked or never locked, so these
        // calls must tolerate having no lock to undo.
        UnlockFormatContainers();
        UnlockDynamicContainers(1);
        ReleaseDynamicContainers();
        ReleaseFormatContainers();
        ASSERT_EQ(FormatContainerAcquireCount(), 0);
        ASSERT_EQ(DynamicContainerAcquireCount(), 0);
        NullDisplayTest::TearDown();
    }
    // Every draw queued, in order: {base vertex, primitives, index count}.
    std::vector<std::vector<uint32_t>> ContainerDraws() const
    {
        std::vector<std::vector<uint32_t>> out;
        for (uint32_t i = 0; i < layer->GroupCount(); ++i)
        {
            const RenderGroupHeader* h = layer->Group(i);
            for (uint32_t k = 0; k < h->drawCount; ++k)
            {
                // Draw k of a group follows the group's commandCount commands, so it is at
                // listA[commandCount + k].
                const uint8_t* d = h->listA[h->commandCount + k];
                EXPECT_EQ(d[0], RC_DRAW_INDEXED);
                EXPECT_EQ(d[rc::DI_TYPE], 4); // triangle list
                EXPECT_EQ(rcRead<uint32_t>(d, rc::DI_START), 0u);
                // Base vertex and primitive count are 16-bit fields; the index count is 32-bit.
                out.push_back({rcRead<uint16_t>(d, rc::DI_BASE), rcRead<uint16_t>(d, rc::DI_COUNT),
                               rcRead<uint32_t>(d, rc::DI_INDICES)});
            }
        }
        return out;
    }
    // Builds a unit square at x with depth 0.5 and a different colour at each corner. uv is {left
    // u, top v, right u, bottom v}, and the corners take them clockwise from the top left, as
    // checked in AddQuadWritesCornersInOrderAndFlushDraws.
    static void ContainerQuad(QuadBatch& batch, float x)
    {
        const float corners[4][2] = {{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}};
        const uint32_t colours[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
        const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        batch.AddQuad(corners, colours, uv, 0.5f);
    }
    std::unique_ptr<RenderLayer> layer;
};
} // namespace

TEST_F(ContainerTest, FormatsHaveTheirStridesCapacitiesAndStreams)
{
    struct Row
    {
        uint32_t stride0, stride1, capacity;
    };
    // Each row is {stream 0 stride, stream 1 stride, vertex capacity}. Format 10 has a stride but
    // capacity 0, so it gets no buffer. A second buffer exists only where the stream 1 stride is
    // non-zero.
    const Row rows[FORMAT_CONTAINER_COUNT] = {{8, 0, 2048},   {20, 0, 4096}, {32, 0, 4096}, {12, 0, 2048},
                                              {16, 0, 2048},  {24, 0, 8192}, {36, 0, 2048}, {52, 0, 4096},
                                              {36, 12, 2048}, {16, 8, 2048}, {8, 0, 0}};
    for (uint32_t f = 0; f < FORMAT_CONTAINER_COUNT; ++f)
    {
        const FormatContainer& c = g_formatContainers[f];
        EXPECT_EQ(FormatContainerStride(f, 0), rows[f].stride0) << f;
        EXPECT_EQ(FormatContainerStride(f, 1), rows[f].stride1) << f;
        EXPECT_EQ(c.currentCount, rows[f].capacity) << f;
        ASSERT_NE(FormatContainerVertexFormat(f), nullptr) << f;
        EXPECT_EQ(FormatContainerVertexFormat(f)->formatId, QD_CUSTOM_FORMAT_ID) << f;
        EXPECT_EQ(FormatContainerVertexFormat(f)->streamStride[0], rows[f].stride0) << f;
        EXPECT_EQ(c.buffer[0] != nullptr, rows[f].capacity != 0) << f;
        EXPECT_EQ(c.buffer[1] != nullptr, rows[f].stride1 != 0) << f;
        if (c.buffer[0])
            EXPECT_EQ(c.buffer[0]->count, rows[f].capacity) << f;
    }
    // Format 10 stores positions as half floats, and format 7's second texture coordinate sits 36
    // bytes into the vertex.
    EXPECT_EQ(qdVertexFormatGetKind(FormatContainerVertexFormat(10), QD_USAGE_POSITION), QD_KIND_HALF);
    EXPECT_EQ(qdVertexFormatGetOffset(FormatContainerVertexFormat(7), QD_USAGE_TEXCOORD0 + 1), 36);
    // 3000 indices is 500 quads at 6 indices each.
    EXPECT_EQ(g_dynamicContainers[0].currentCount, 1000u);
    EXPECT_EQ(g_dynamicContainers[1].currentCount, 3000u);
    EXPECT_TRUE(g_dynamicContainers[0].buffer->flags & QD_IB_SHADOWED); // never writes the copy being drawn
}

// The index data is the pattern 0,1,2,0,2,3 repeated and shifted by 4 vertices per quad. At 2
// bytes an index, 500 quads need 6000 bytes. The test checks the first two quads, a middle one and
// the last.
TEST_F(ContainerTest, QuadIndexContainerHoldsTheQuadPattern)
{
    const IndexBuffer* b = g_dynamicContainers[QUAD_INDEX_CONTAINER].buffer;
    ASSERT_NE(b, nullptr);
    const std::vector<uint8_t>* bytes = device->BufferData(b->device[0]);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GE(bytes->size(), 6000u);
    const uint16_t* idx = reinterpret_cast<const uint16_t*>(bytes->data());
    const uint16_t shape[6] = {0, 1, 2, 0, 2, 3};
    // For example, k = 250 reads indices 1500..1505 and expects 1000,1001,1002,1000,1002,1003.
    for (uint32_t k : {0u, 1u, 250u, 499u})
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(idx[6 * k + i], 4 * k + shape[i]) << k << " " << i;
}

// Format 3 has a 12-byte stride and 2048 vertices. Reservations move forward from the container's
// start, and the first vertex index is returned through the pointer. A failed reservation returns
// null and leaves usedCount as it was.
TEST_F(ContainerTest, ReservationsBumpUntilFullAndFailWithoutChange)
{
    LockFormatContainers();
    uint32_t first = 99;
    uint8_t* a = ReserveFormatVertices(3, 2000, &first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(first, 0u);
    uint8_t* b = ReserveFormatVertices(3, 40, &first);
    // The second block starts 2000 vertices × 12 bytes = 24000 bytes after the first.
    EXPECT_EQ(b, a + 2000 * 12);
    EXPECT_EQ(first, 2000u);
    // 2040 + 9 = 2049 is over the 2048 capacity; 2040 + 8 lands exactly on it, so the next
    // reservation succeeds.
    EXPECT_EQ(ReserveFormatVertices(3, 9), nullptr);
    EXPECT_EQ(g_formatContainers[3].usedCount, 2040u);
    EXPECT_NE(ReserveFormatVertices(3, 8), nullptr);
    EXPECT_EQ(ReserveFormatVertices(10, 1), nullptr); // no buffer of its own
    EXPECT_EQ(ReserveFormatVertices(FORMAT_CONTAINER_NONE, 1), nullptr);
    UnlockFormatContainers();
    // Unlocking resets usedCount, and reservations are refused until the next lock.
    EXPECT_EQ(g_formatContainers[3].usedCount, 0u);
    EXPECT_EQ(ReserveFormatVertices(3, 1), nullptr); // not locked
}

TEST_F(ContainerTest, QuadBatchReserveFailsPastCapacity)
{
    // The wanted size takes effect at the next lock, which rebuilds format 5 with only 8 vertices.
    SetFormatContainerWanted(5, 8);
    LockFormatContainers(); // builds the new size first
    ASSERT_EQ(g_formatContainers[5].currentCount, 8u);
    QuadBatch batch(layer.get(), 5, nullptr);
    // Each Reserve takes one quad's 4 vertices, so two fit in 8 and the third returns null without
    // moving usedCount.
    EXPECT_NE(batch.Reserve(), nullptr);
    EXPECT_NE(batch.Reserve(), nullptr);
    EXPECT_EQ(batch.Reserve(), nullptr);
    EXPECT_EQ(g_formatContainers[5].usedCount, 8u);
    UnlockFormatContainers();
    ReadFormatContainerSizes();
}

// Draws are cut into runs of at most 1000 triangles (500 quads, 2000 vertices, 3000 indices), and
// each run's base vertex moves by 2000. Example: 2004 vertices from 0 gives one full run at base
// 0, then the remaining 4 vertices as 2 triangles and 6 indices at base 2000. Zero vertices queues
// no draw.
TEST_F(ContainerTest, QuadDrawsSplitAtTheQuadContainer)
{
    struct Case
    {
        uint32_t vertices, first;
        std::vector<std::vector<uint32_t>> draws;
    };
    const Case cases[] = {
        {8000, 16, {{16, 1000, 3000}, {2016, 1000, 3000}, {4016, 1000, 3000}, {6016, 1000, 3000}}},
        {400, 8, {{8, 200, 600}}},
        {4, 0, {{0, 2, 6}}},
        {2004, 0, {{0, 1000, 3000}, {2000, 2, 6}}},
        {0, 0, {}},
    };
    for (const Case& c : cases)
    {
        layer->Reset(device);
        EmitQuadDraws(layer.get(), c.vertices, c.first);
        EXPECT_EQ(ContainerDraws(), c.draws) << c.vertices;
    }
}

// Format 5 vertices are 24 bytes: x, y, depth, colour, u, v. Flushing 8 pending vertices makes one
// draw of 4 triangles and 12 indices from base 0, and moves firstVertex past them to 8.
TEST_F(ContainerTest, AddQuadWritesCornersInOrderAndFlushDraws)
{
    LockFormatContainers();
    LockDynamicContainers(1);
    QuadBatch batch(layer.get(), 5, nullptr);
    ContainerQuad(batch, 10);
    ContainerQuad(batch, 20);
    EXPECT_EQ(batch.pendingVertices, 8u);
    // Nothing else has reserved yet, so the first quad starts at the stream's locked start.
    const uint8_t* v = g_formatContainers[5].locked[0];
    const float uv[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 1.0f}, {0.25f, 1.0f}};
    const float xy[4][2] = {{10, 0}, {11, 0}, {11, 1}, {10, 1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rcRead<float>(v, 24 * i), xy[i][0]);
        EXPECT_EQ(rcRead<float>(v, 24 * i + 4), xy[i][1]);
        EXPECT_EQ(rcRead<float>(v, 24 * i + 8), 0.5f);
        EXPECT_EQ(rcRead<uint32_t>(v, 24 * i + 12), 0xFF000001u + i);
        EXPECT_EQ(rcRead<float>(v, 24 * i + 16), uv[i][0]);
        EXPECT_EQ(rcRead<float>(v, 24 * i + 20), uv[i][1]);
    }
    batch.Flush();
    EXPECT_EQ(ContainerDraws(), (std::vector<std::vector<uint32_t>>{{0, 4, 12}}));
    EXPECT_EQ(batch.firstVertex, 8u);
    // The stream command binds format 5's vertex format and buffer, together with the shared quad
    // index buffer of dynamic container 1.
    ASSERT_NE(batch.streamCommand, nullptr);
    EXPECT_EQ(batch.streamCommand[0], RC_SET_INDEXED_STREAMS);
    EXPECT_EQ(rcRead<const VertexFormat*>(batch.streamCommand, rc::VS_FORMAT),
              FormatContainerVertexFormat(5));
    EXPECT_EQ(rcRead<const VertexBuffer*>(batch.streamCommand, rc::VS_BUFFERS),
              g_formatContainers[5].buffer[0]);
    EXPECT_EQ(rcRead<const IndexBuffer*>(batch.streamCommand, rc::VS_BUFFERS + RC_PTR),
              g_dynamicContainers[1].buffer);
}

// A reservation by another writer breaks the batch's contiguous run. The first two quads flush as
// their own draw, vertices 8..11 belong to the other writer and are skipped, and the third quad is
// drawn from base 12 as 2 triangles.
TEST_F(ContainerTest, AnotherWriterBetweenQuadsSplitsTheRun)
{
    LockFormatContainers();
    QuadBatch batch(layer.get(), 5, nullptr);
    ContainerQuad(batch, 0);
    ContainerQuad(batch, 1);
    ASSERT_NE(ReserveFormatVertices(5, 4), nullptr); // another renderer's quad
    ContainerQuad(batch, 2);
    batch.Flush();
    EXPECT_EQ(ContainerDraws(), (std::vector<std::vector<uint32_t>>{{0, 4, 12}, {12, 2, 6}}));
}

// Wanted sizes outlive a full release. After the last release every buffer, count and lock is
// cleared, and locking then does nothing. Acquiring again rebuilds with the changed sizes (100 and
// 600), while untouched containers go back to their defaults.
TEST_F(ContainerTest, LastReleaseThenAcquireRecreatesTheSameSizes)
{
    SetFormatContainerWanted(2, 100);
    SetDynamicContainerWanted(0, 600);
    LockFormatContainers();
    LockDynamicContainers(1);
    ASSERT_EQ(g_formatContainers[2].currentCount, 100u);
    ASSERT_EQ(g_dynamicContainers[0].currentCount, 600u);
    AcquireFormatContainers(); // a second user: one release keeps everything
    ReleaseFormatContainers();
    EXPECT_NE(g_formatContainers[2].buffer[0], nullptr);
    // This release matches the fixture's acquire and is the last one, so everything is freed.
    ReleaseFormatContainers();
    ReleaseDynamicContainers();
    for (const FormatContainer& c : g_formatContainers)
        EXPECT_TRUE(c.buffer[0] == nullptr && c.buffer[1] == nullptr && c.currentCount == 0 && !c.locked[0]);
    EXPECT_EQ(g_dynamicContainers[0].buffer, nullptr);
    EXPECT_EQ(FormatContainerVertexFormat(0), nullptr);
    LockFormatContainers(); // unacquired: nothing
    EXPECT_EQ(g_formatContainers[2].locked[0], nullptr);
    AcquireFormatContainers();
    AcquireDynamicContainers();
    EXPECT_EQ(g_formatContainers[2].currentCount, 100u);
    EXPECT_EQ(g_formatContainers[5].currentCount, 8192u);
    EXPECT_EQ(g_dynamicContainers[0].currentCount, 600u);
    EXPECT_EQ(g_dynamicContainers[1].currentCount, 3000u);
    ReadFormatContainerSizes();
    ReadDynamicContainerSizes();
}

namespace
{
// Records, in order, what the render stage and the end-scene hook saw.
std::vector<std::string> g_containerFrame;

// A mode that requests every stage. Its Render records whether format 5 and dynamic container 0
// are locked, then reserves one quad so the end-scene hook can see whether that reservation was
// cleared.
class ContainerFrameMode : public CFMode
{
  public:
    ContainerFrameMode() : CFMode("containers") { requestedStages = MODE_ALL_STAGES; }
    void Render() override
    {
        g_containerFrame.push_back(g_formatContainers[5].locked[0] && g_dynamicContainers[0].locked
                                       ? "render locked"
                                       : "render unlocked");
        ReserveFormatVertices(5, 4);
    }
};
} // namespace

TEST_F(ContainerTest, FramesLockAroundTheRenderStages)
{
    g_containerFrame.clear();
    ModeStack stack{8, 8, 0};
    ModeStackHooks hooks;
    hooks.endScene = [](uint32_t)
    {
        // Both the lock pointer and usedCount are checked: "unlocked" means the unlock hook
        // already ran and reset the reservation made in Render.
        g_containerFrame.push_back(g_formatContainers[5].locked[0] || g_formatContainers[5].usedCount
                                       ? "end scene locked"
                                       : "end scene unlocked");
    };
    stack.SetHooks(hooks);
    // Each hook uses the comma operator so both container sets are locked before, and unlocked
    // after, the render stages.
    stack.SetContainerHooks([] { LockFormatContainers(), LockDynamicContainers(1); },
                            [] { UnlockFormatContainers(), UnlockDynamicContainers(1); });
    // The push is only queued; ProcessActions applies it. The two updates that follow must each
    // give "render locked" then "end scene unlocked".
    ASSERT_TRUE(stack.QueuePush(nullptr, new ContainerFrameMode, 1, 0));
    stack.ProcessActions();
    for (int frame = 0; frame < 2; ++frame)
        stack.Update(0);
    EXPECT_EQ(g_containerFrame, (std::vector<std::string>{"render locked", "end scene unlocked",
                                                          "render locked", "end scene unlocked"}));
    EXPECT_EQ(g_dynamicContainers[0].locked, nullptr);
    // The mode is popped before teardown releases the containers it reserved from.
    stack.PopAll(true, 0);
}
