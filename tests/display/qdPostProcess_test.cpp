// Post-processing pipelines on the null device: fix-up checks, the runner's order, stops, loops, repeats,
// rings and restored states, processor passes and the stock filters' values.
#include "display/qdPostProcess.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "qdTestDisplay.h"

#include <cmath>
#include <cstring>

namespace
{
using PostProcessTest = NullDisplayTest;

std::vector<int> g_order;
int g_stopAt = -1;

int Record(PostProcPass* pass)
{
    const int index = static_cast<int>(pass - pass->pipe->passes.data());
    g_order.push_back(index);
    EXPECT_EQ(qdCurrentPostProcPass(), pass);
    return index == g_stopAt ? 0 : 1;
}

PostProcPipe MakePipe(int passes)
{
    PostProcPipe p;
    p.passes.resize(static_cast<size_t>(passes));
    for (PostProcPass& pass : p.passes)
    {
        pass.pipe = &p;
        pass.callback = Record;
        pass.flags = QD_PASS_NO_QUAD;
    }
    return p;
}

TEST_F(PostProcessTest, PassesRunInOrderAndAStopRestoresTheStates)
{
    PostProcPipe p = MakePipe(3);
    for (PostProcPass& pass : p.passes)
        pass.pipe = &p;
    p.rings = {{3, 0}, {1, 0}};
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    qdSetRenderState(QD_RS_CULL, 2, 0);
    g_order.clear();
    g_stopAt = -1;
    qdRunPostProcPasses(&p);
    EXPECT_EQ(g_order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(p.rings[0].index, 1u);
    EXPECT_EQ(p.rings[1].index, 0u);
    EXPECT_EQ(qdCurrentPostProcPass(), nullptr);
    g_order.clear();
    g_stopAt = 1;
    qdRunPostProcPasses(&p);
    EXPECT_EQ(g_order, (std::vector<int>{0, 1}));
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 1u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), 2u);
    EXPECT_EQ(p.rings[0].index, 2u); // a stopped run still advances the rings
    // No passes: nothing runs and the rings stay.
    PostProcPipe empty;
    empty.rings = {{3, 1}};
    qdRunPostProcPasses(&empty);
    EXPECT_EQ(empty.rings[0].index, 1u);
    g_stopAt = -1;
}

TEST_F(PostProcessTest, LoopsAndRepeats)
{
    PostProcPipe p = MakePipe(4);
    for (PostProcPass& pass : p.passes)
        pass.pipe = &p;
    p.loops = {{0, 0, false, 2}}; // a spent group: passes 0 and 1 are skipped
    p.passes[0].loop = p.passes[1].loop = 0;
    p.passes[3].repeatTarget = 2; // pass 3 sends the run back to 2 twice
    p.passes[3].repeatCount = 2;
    g_order.clear();
    qdRunPostProcPasses(&p);
    EXPECT_EQ(g_order, (std::vector<int>{2, 3, 2, 3, 2, 3}));
    // A group with a count runs its passes that many times in all.
    p.loops[0].count = 1;
    p.passes[3].repeatCount = 0;
    g_order.clear();
    qdRunPostProcPasses(&p);
    EXPECT_EQ(g_order, (std::vector<int>{0, 2, 3}));
}

int g_hooked = 0;
int Hook(PostProcPipe*, PostProcPass*)
{
    ++g_hooked;
    return 1;
}

uint32_t Texel(PostProcPass*, float u, float v)
{
    return 0xFF000000u | static_cast<uint32_t>(u * 255) << 16 | static_cast<uint32_t>(v * 255) << 8;
}

TEST_F(PostProcessTest, CallbackOnlyFormWithHooksAndProcessorPasses)
{
    PostProcPipe p = MakePipe(3);
    for (PostProcPass& pass : p.passes)
        pass.pipe = &p;
    p.pipeFlags = QD_PIPE_CALLBACKS_ONLY;
    p.passes[1].flags = QD_PASS_HOOK;
    TextureHandle* src = qdCreateTexture(nullptr, 32, 32, 1, 1, 0, 1, nullptr);
    TextureHandle* dst = qdCreateTexture(nullptr, 32, 32, 1, 1, 0, 1, nullptr);
    ASSERT_TRUE(src && dst);
    p.passes[2].flags = QD_PASS_SPECIAL;
    p.passes[2].texelCallback = Texel;
    p.passes[2].processorSource = src;
    p.passes[2].processorDestination = dst;
    qdSetPostProcessCallbacks(nullptr, nullptr, nullptr);
    g_order.clear();
    qdRunPostProcPipe(&p); // a missing hook counts as done
    EXPECT_EQ(g_order, (std::vector<int>{0}));
    qdSetPostProcessCallbacks(nullptr, nullptr, Hook);
    g_hooked = 0;
    qdRunPostProcPipe(&p);
    EXPECT_EQ(g_hooked, 1);
    uint32_t row = 0;
    auto* pixels = static_cast<const uint8_t*>(qdTextureLock(dst, 0, nullptr, nullptr, &row, nullptr, 0));
    ASSERT_NE(pixels, nullptr);
    uint32_t texel = 0;
    std::memcpy(&texel, pixels + 16 * row + 8 * 4, 4);
    EXPECT_EQ(texel, 0xFF000000u | (8 * 255 / 32) << 16 | (16 * 255 / 32) << 8);
    qdTextureUnlock(dst, 0, 0, 0);
    qdSetPostProcessCallbacks(nullptr, nullptr, nullptr);
    qdReleaseTexture(src);
    qdReleaseTexture(dst);
}

TEST_F(PostProcessTest, StockFilterValues)
{
    PostProcTaps t;
    qdPostProcBloomTaps(1.5707964f, 100, 50, &t);
    EXPECT_FLOAT_EQ(t.offsets[1][0], std::cos(1.5707964f) / 100);
    EXPECT_NE(t.offsets[1][0], 0.0f);
    EXPECT_FLOAT_EQ(t.offsets[1][1], 1.0f / 50);
    EXPECT_FLOAT_EQ(t.offsets[8][1], -1.0f / 50);
    const float g0 = 2.0f / std::sqrt(6.2831855f * 9.0f);
    EXPECT_FLOAT_EQ(t.weights[0][0], g0);
    EXPECT_EQ(t.weights[0][3], 1.0f);
    EXPECT_EQ(t.weights[15][0], 0.0f);
    EXPECT_EQ(qdPostProcGaussTaps(64, 64, &t), 13u);
    EXPECT_FLOAT_EQ(t.offsets[0][0], -2.0f / 64); // x outer from -2
    EXPECT_FLOAT_EQ(t.weights[6][2], 1.0f / std::sqrt(6.2831855f)); // the centre tap
    EXPECT_EQ(t.weights[13][0], 0.0f);
    qdPostProcOffsets(4, 8, 8, &t);
    EXPECT_FLOAT_EQ(t.offsets[0][0], -1.5f / 8);
    EXPECT_FLOAT_EQ(t.offsets[15][1], 1.5f / 8);
    const float expected[12] = {0, 0.07f, 1.6f, 1, 0, 0, 0.00234568f, 1.71f, 1, 0, 0.08f, 1};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(qdSsaoDefaults()[i], expected[i]) << i;
}

TEST_F(PostProcessTest, DamagedImagesAreRefused)
{
    std::vector<uint8_t> image(76 + 44, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(52, 1); // one pass at 76
    put(56, 76);
    put(76 + 16, 0xFFFFFFFFu); // no loop
    put(76 + 20, 0xFFFFFFFFu); // no repeat
    PostProcPipe* ok = qdFixupPostProcPipe(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->passes.size(), 1u);
    qdReleasePostProcPipe(ok);
    delete ok;
    struct Case
    {
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {{52, 2}, {56, 100}, {76 + 16, 3}, {76 + 20, 5}, {76 + 28, 17}, {76 + 28, 1}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = image;
        std::memcpy(&bad[c.at], &c.value, 4);
        EXPECT_EQ(qdFixupPostProcPipe(bad.data(), static_cast<uint32_t>(bad.size())), nullptr) << c.at;
    }
    EXPECT_EQ(qdFixupPostProcPipe(image.data(), 60), nullptr);
}
} // namespace

namespace
{
std::vector<int> g_workerOrder;
int WorkerPass(PostProcPass* pass)
{
    g_workerOrder.push_back(static_cast<int>(pass - pass->pipe->passes.data()));
    return qdCurrentPostProcPass() == pass ? 1 : 0;
}

TEST(PostProcessWorkerTest, OnlyCallbackPipelinesRunOnAWorker)
{
    PostProcPipe p;
    p.passes.resize(2);
    for (PostProcPass& pass : p.passes)
        pass.pipe = &p, pass.callback = WorkerPass;
    p.rings = {{2, 0}};
    EXPECT_EQ(qdStartPostProcWorker(&p), 0); // draws passes: main thread only
    p.pipeFlags = QD_PIPE_CALLBACKS_ONLY;
    ASSERT_EQ(qdStartPostProcWorker(&p), 1);
    for (int run = 0; run < 3; ++run)
    {
        g_workerOrder.clear();
        qdRunPostProcPipe(&p);
        qdWaitPostProcWorker(&p);
        EXPECT_EQ(g_workerOrder, (std::vector<int>{0, 1})) << run;
    }
    EXPECT_EQ(p.rings[0].index, 1u);
    qdStopPostProcWorker(&p);
    EXPECT_EQ(p.worker, nullptr);
    p.passes[1].flags = QD_PASS_SPECIAL; // a processor pass keeps the pipeline on the main thread
    EXPECT_EQ(qdStartPostProcWorker(&p), 0);
}
} // namespace
