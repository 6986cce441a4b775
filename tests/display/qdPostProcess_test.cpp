// Post-processing pipelines on the null device: fix-up checks, the runner's order, stops, loops, repeats,
// rings and restored states, processor passes and the stock filters' values.
#include "display/qdPostProcess.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTransform.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "qdTestDisplay.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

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
    std::vector<uint8_t> image(84 + 44 + 20 + 24, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(52, 1); // one pass at 84
    put(56, 84);
    put(84 + 16, 0xFFFFFFFFu); // no loop
    put(84 + 20, 0xFFFFFFFFu); // no repeat
    put(84 + 28, 1);           // one input at 128, from entry 0's ring
    put(84 + 32, 128);
    put(128, 0x400);
    put(76, 1); // one render-target entry at 148, resolved elsewhere
    put(80, 148);
    put(148, 0x400);
    PostProcPipe* ok = qdFixupPostProcPipe(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->passes.size(), 1u);
    EXPECT_EQ(ok->entries.size(), 1u);
    EXPECT_EQ(ok->chain, &ok->ownChain);
    qdReleasePostProcPipe(ok);
    EXPECT_EQ(ok->chain, nullptr);
    delete ok;
    struct Case
    {
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {52, 2},       // a second pass past the image
        {56, 200},     // passes past the image
        {84 + 16, 3},  // a loop group that does not exist
        {84 + 20, 5},  // a repeat past the passes
        {84 + 28, 17}, // too many inputs
        {84 + 32, 0},  // inputs without an offset
        {128 + 16, 1}, // a ring from an entry that does not exist
        {76, 2},       // a second entry past the image
        {80, 0},       // entries without an offset
        {148 + 16, 4}, // four further names
        {148 + 12, 2}, // a ring of two over one target
        {148 + 16, 1}, // a further name without its offset
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = image;
        std::memcpy(&bad[c.at], &c.value, 4);
        EXPECT_EQ(qdFixupPostProcPipe(bad.data(), static_cast<uint32_t>(bad.size())), nullptr) << c.at;
    }
    EXPECT_EQ(qdFixupPostProcPipe(image.data(), 80), nullptr);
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

namespace
{
// A pass material whose material 0 declares the given pixel constants (name hash, registers), values zero.
struct ParamMaterial
{
    std::vector<ShaderConstant> constants;
    Mesh mesh;

    explicit ParamMaterial(const std::vector<std::pair<uint32_t, uint16_t>>& params)
    {
        constants.reserve(params.size());
        Material m{};
        uint16_t offset = 0;
        for (const auto& [hash, registers] : params)
        {
            ShaderConstant c{};
            c.nameHash = hash;
            c.elementCount = 1;
            c.registersPerElement = registers;
            constants.push_back(c);
            m.bindings.push_back({&constants.back(), hash, offset, true});
            offset = static_cast<uint16_t>(offset + registers);
        }
        m.pixelValues.assign(static_cast<size_t>(offset) * 4, 0.0f);
        mesh.sets.push_back({0, {m}});
    }
    ParamMaterial(const ParamMaterial&) = delete;
    ParamMaterial& operator=(const ParamMaterial&) = delete;

    std::vector<float> Get(uint32_t hash, uint32_t registers = 1) const
    {
        const Material& m = mesh.sets[0].materials[0];
        for (const ParameterBinding& b : m.bindings)
            if (b.hash == hash)
                return std::vector<float>(m.pixelValues.begin() + b.offset * 4,
                                          m.pixelValues.begin() + (b.offset + registers) * 4);
        return {};
    }
    void Set(uint32_t hash, std::initializer_list<float> v)
    {
        Material& m = mesh.sets[0].materials[0];
        for (const ParameterBinding& b : m.bindings)
            if (b.hash == hash)
                std::copy(v.begin(), v.end(), m.pixelValues.begin() + b.offset * 4);
    }
};

using Vec = std::vector<float>;

void ExpectNear(const Vec& got, const Vec& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " [" << i << "]";
}

// Keeps the post-processing state of the run and gives it back afterwards.
class PostProcessStateTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        saved = qdPostProcessingState();
    }
    void TearDown() override
    {
        qdSetActivePostProcPipe(nullptr);
        qdPostProcessingState() = saved;
        NullDisplayTest::TearDown();
    }
    PostProcessingState saved;
};

// The stock filters' single values, from the post-processing state, the camera and the active chain.
TEST_F(PostProcessStateTest, FilterCallbacksWriteTheStateValues)
{
    PostProcessingState& st = qdPostProcessingState();
    qdSetNearFar(10.0f, 1000.0f);
    st.dofBlur = 0.5f, st.dofFocus = 12.0f, st.dofFocusRange = 4.0f;
    st.adaptRate = 2.0f, st.adaptTarget = 0.3f;
    st.middleGrey = 0.2f, st.luminanceIncrease = 1.25f, st.resultMiddleGrey = 0.4f;
    st.toneMap[0] = 1, st.toneMap[1] = 2, st.toneMap[2] = 3, st.toneMap[3] = 4;
    st.luminanceScale[0] = 5, st.luminanceScale[1] = 6;
    PostProcPipe chain;
    chain.exposure[0] = 7, chain.exposure[1] = 8;
    qdSetActivePostProcPipe(&chain);
    qdDisplay.frameTicks = 0; // no time between frames: no adaptation
    struct Case
    {
        const char* name;
        qdPassCallback callback;
        std::vector<std::pair<uint32_t, float>> values;
    };
    const Case cases[] = {
        {"dof blur", qdPostProcDofBlur, {{0x93CC6A75u, 0.5f}}},
        {"dof result", qdPostProcDofResult, {{0xDCBDACADu, 12.0f}, {0xF005FA48u, 0.25f}, {0x87706713u, 1000.0f}}},
        {"adapt", qdPostProcHdrAdaptLuminance, {{0x0DF022E7u, 0.0f}, {0x8FDAD613u, 0.3f}}},
        {"bright pass",
         qdPostProcHdrBrightPass,
         {{0x803671F6u, 0.2f}, {0x71AC254Fu, 7.0f}, {0x072FF5DDu, 8.0f}, {qkNameHash("g_fLuminanceIncrease"), 1.25f}}},
        {"result",
         qdPostProcHdrResult,
         {{0x803671F6u, 0.4f}, {0x9982C04Eu, 1}, {0xE2674220u, 2}, {0xBAE09C19u, 3}, {0x91CB2937u, 4}}},
        {"luminance final", qdPostProcHdrLuminanceFinal, {{0xD1FD8788u, 5.0f}, {0x0D225218u, 6.0f}}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<uint32_t, uint16_t>> params;
        for (const auto& v : c.values)
            params.push_back({v.first, 1});
        ParamMaterial mat(params);
        PostProcPass pass;
        pass.material = &mat.mesh;
        EXPECT_EQ(c.callback(&pass), 1) << c.name;
        for (const auto& [hash, value] : c.values)
            ExpectNear(mat.Get(hash), {value, 0, 0, 0}, c.name);
    }
    // A material without the parameters, or no material, is no fault.
    ParamMaterial none({});
    PostProcPass bare;
    EXPECT_EQ(qdPostProcHdrBrightPass(&bare), 1);
    bare.material = &none.mesh;
    EXPECT_EQ(qdPostProcHdrResult(&bare), 1);
}

TEST_F(PostProcessStateTest, AdaptationFollowsTheFrameTime)
{
    EXPECT_FLOAT_EQ(qdPostProcAdaptFactor(1.0f, 0.0f), 0.0f);
    EXPECT_NEAR(qdPostProcAdaptFactor(1.0f, 1.0f / 30.0f), 0.02f, 1e-6f); // one step of 0.98 at 30 Hz
    EXPECT_NEAR(qdPostProcAdaptFactor(2.0f, 1.0f / 15.0f), 2.0f * (1.0f - 0.98f * 0.98f), 1e-6f);
    qdPostProcessingState().adaptRate = 1.0f;
    qdDisplay.frameTicks = 1000;
    ParamMaterial mat({{0x0DF022E7u, 1}});
    PostProcPass pass;
    pass.material = &mat.mesh;
    qdPostProcHdrAdaptLuminance(&pass);
    const float seconds = qkTicksToMilliseconds(1000) / 1000.0f;
    EXPECT_FLOAT_EQ(mat.Get(0x0DF022E7u)[0], qdPostProcAdaptFactor(1.0f, seconds));
    EXPECT_GT(mat.Get(0x0DF022E7u)[0], 0.0f);
}

// SSAO: the override of "cUVRadius_zRange" keeps the material's own value and gives it back on a restore;
// the rotation writes its sine and cosine only while switched on.
TEST_F(PostProcessStateTest, SsaoOverrideRestoreAndRotation)
{
    PostProcessingState& st = qdPostProcessingState();
    qdInitSsaoDefaults();
    const uint32_t uv = qkNameHash("cUVRadius_zRange"), misc = qkNameHash("cMiscData"),
                   misc2 = qkNameHash("cMiscData2");
    ParamMaterial mat({{uv, 1}, {misc, 1}, {misc2, 1}});
    mat.Set(uv, {0.5f, 3.0f, 9.0f, 9.0f});
    TextureHandle* input = qdCreateTexture(nullptr, 64, 32, 1, 1, 0, 1, nullptr);
    ASSERT_NE(input, nullptr);
    PostProcPass pass;
    pass.material = &mat.mesh;
    PostProcInput in = {};
    in.texture = input;
    pass.inputs.push_back(in);
    struct Step
    {
        const char* what;
        bool override, restore;
        float rotate, rate;
        Vec uv, misc2;
    };
    const float a = 0.25f;
    const Step steps[] = {
        {"defaults", false, false, 0, 0, {0.5f, 3, 9, 9}, {0, 0, 0, 0}},
        {"override", true, false, 0, 0, {0.07f, 1.6f, 0, 0}, {0, 0, 0, 0}},
        {"restore", false, true, 0, 0, {0.5f, 3, 0, 0}, {0, 0, 0, 0}},
        {"after the restore", false, false, 1, 0, {0.5f, 3, 0, 0}, {1.71f, 1, 0, 1}},
        {"rotation", false, false, 1, a, {0.5f, 3, 0, 0}, {1.71f, 1, std::sin(a), std::cos(a)}},
        {"rotation again", false, false, 1, a, {0.5f, 3, 0, 0}, {1.71f, 1, std::sin(2 * a), std::cos(2 * a)}},
    };
    for (const Step& s : steps)
    {
        st.ssaoOverride = s.override;
        st.ssaoRestore = st.ssaoRestore || s.restore;
        st.ssao[0] = s.rotate;
        st.ssao[6] = s.rate;
        EXPECT_EQ(qdPostProcSsao(&pass), 1);
        ExpectNear(mat.Get(uv), s.uv, s.what);
        ExpectNear(mat.Get(misc), {1.71f, 1, 64, 128}, s.what);
        ExpectNear(mat.Get(misc2), s.misc2, s.what);
        EXPECT_FALSE(st.ssaoRestore) << s.what;
    }
    // A full turn wraps: the angle stays within one turn.
    st.ssao[6] = 7.0f;
    qdPostProcSsao(&pass);
    EXPECT_GE(st.ssaoAngle, 0.0f);
    EXPECT_LT(st.ssaoAngle, 6.2831855f);
    qdReleaseTexture(input);
}

TEST_F(PostProcessStateTest, SsaoSoftenAndCombineScaleByTheInput)
{
    PostProcessingState& st = qdPostProcessingState();
    qdInitSsaoDefaults();
    st.softenScale[0] = 2.0f, st.softenScale[1] = 4.0f;
    const uint32_t misc = qkNameHash("cMiscData"), misc2 = qkNameHash("cMiscData2");
    ParamMaterial mat({{misc, 1}, {misc2, 1}});
    TextureHandle* input = qdCreateTexture(nullptr, 64, 32, 1, 1, 0, 1, nullptr);
    RenderTarget* target = qdCreateRenderTarget(128, 96, 32, 0, 0, 1, nullptr);
    ASSERT_TRUE(input && target);
    PostProcPass pass;
    pass.material = &mat.mesh;
    pass.target = target;
    PostProcInput in = {};
    in.texture = input;
    pass.inputs.push_back(in);
    qdPostProcSsaoSoften(&pass);
    ExpectNear(mat.Get(misc), {1.0f / 64, 1.0f / 32, 2.0f / 64, 4.0f / 32}, "soften");
    qdPostProcSsaoCombine(&pass); // the combine angle stands still: (sin, cos) = (0, 1)
    ExpectNear(mat.Get(misc), {0.08f / 64, 0.08f / 32, 0, 1}, "combine");
    ExpectNear(mat.Get(misc2), {128, 96, 1, 0}, "combine target");
    st.ssao[5] = 1, st.ssao[6] = 0.5f;
    qdPostProcSsaoCombine(&pass);
    ExpectNear(mat.Get(misc), {0.08f / 64, 0.08f / 32, std::sin(0.5f), std::cos(0.5f)}, "combine turning");
    // The packaged callback ids reach every stock filter.
    for (uint32_t id = 1; id <= 17; ++id)
        EXPECT_NE(qdPostProcCallbackById(id), nullptr) << id;
    EXPECT_EQ(qdPostProcCallbackById(18), nullptr);
    qdDestroyRenderTarget(target);
    qdReleaseTexture(input);
}
} // namespace

namespace
{
std::atomic<int> g_runsDone{0};
std::atomic<bool> g_letGo{false}, g_started{false};

int HeldPass(PostProcPass*)
{
    g_started = true;
    while (!g_letGo)
        std::this_thread::yield();
    ++g_runsDone;
    return 1;
}

int g_passesReleased = 0;
int CountRelease(PostProcPipe*, PostProcPass*)
{
    ++g_passesReleased;
    return 1;
}

// The end of a chain whose pipeline runs on a worker waits for the run in flight; the release stops the
// worker, leaves the frame target current, tells the release callback of each hooked pass and ends the chain.
TEST_F(PostProcessTest, ChainEndWaitsForTheWorkerAndReleaseEndsTheChain)
{
    RenderTarget* own = qdCreateRenderTarget(32, 32, 32, 0, 0, 1, nullptr);
    ASSERT_NE(own, nullptr);
    RenderTargetChainEntry entries[1] = {{0, 0, {own, nullptr, nullptr, nullptr}}};
    RenderTargetChain chain = {entries, 1, nullptr, nullptr};
    auto* p = new PostProcPipe();
    p->pipeFlags = QD_PIPE_CALLBACKS_ONLY;
    p->chain = &chain;
    p->passes.resize(2);
    for (PostProcPass& pass : p->passes)
        pass.pipe = p, pass.callback = HeldPass;
    p->passes[1].flags = QD_PASS_HOOK;
    ASSERT_EQ(qdStartPostProcWorker(p), 1);
    EXPECT_NE(chain.waitWorker, nullptr);
    qdSetPostProcessCallbacks(nullptr, CountRelease, nullptr);
    g_runsDone = 0, g_letGo = false, g_started = false;
    qdRunPostProcPipe(p);
    std::thread releaser(
        []
        {
            while (!g_started)
                std::this_thread::yield();
            g_letGo = true;
        });
    EXPECT_EQ(qdSelectRenderTargetChain(&chain, 0, 1), 1); // returns once the run is over
    EXPECT_EQ(g_runsDone.load(), 1);
    EXPECT_EQ(entries[0].slots[0], nullptr);
    releaser.join();
    // Released while active: worker gone, frame target current, passes and chain emptied.
    RenderTarget* again = qdCreateRenderTarget(32, 32, 32, 0, 0, 1, nullptr);
    entries[0].slots[0] = again;
    qdSetActivePostProcPipe(p);
    qdSetRenderTarget(again, 0, 0, 0, 0, 1.0f, 0, 0);
    g_passesReleased = 0;
    EXPECT_EQ(qdReleasePostProcPipe(p), 1);
    EXPECT_EQ(p->worker, nullptr);
    EXPECT_EQ(chain.waitWorker, nullptr);
    EXPECT_EQ(g_passesReleased, 1);
    EXPECT_TRUE(p->passes.empty());
    EXPECT_EQ(qdGetActivePostProcPipe(), nullptr);
    EXPECT_EQ(qdDisplay.currentTarget, qdDisplay.frameTarget);
    EXPECT_EQ(entries[0].slots[0], nullptr);
    EXPECT_EQ(qdReleasePostProcPipe(p), 1); // a second release is harmless
    qdSetPostProcessCallbacks(nullptr, nullptr, nullptr);
    delete p;
}

// Closing the display releases the active pipeline: its worker is stopped before the device goes.
TEST_F(PostProcessTest, DisplayCloseReleasesTheActivePipeline)
{
    auto* p = new PostProcPipe();
    p->pipeFlags = QD_PIPE_CALLBACKS_ONLY;
    p->passes.resize(1);
    p->passes[0].pipe = p;
    ASSERT_EQ(qdStartPostProcWorker(p), 1);
    qdSetActivePostProcPipe(p);
    qdCloseDisplay(1);
    EXPECT_EQ(p->worker, nullptr);
    EXPECT_TRUE(p->passes.empty());
    EXPECT_EQ(qdGetActivePostProcPipe(), nullptr);
    qdReleaseActivePostProcPipe(); // none active: nothing to do
    delete p;
}
} // namespace

#include "kernel/services/qkPackage.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

namespace
{
// A fixed-size 32 x 32 render-target resource image.
std::vector<uint8_t> FixedTargetImage()
{
    std::vector<uint8_t> image(84, 0);
    const uint16_t side = 32;
    std::memcpy(&image[64], &side, 2);
    std::memcpy(&image[66], &side, 2);
    image[68] = 32;
    image[70] = 255, image[73] = 200;
    image[75] = 1;
    const float depth = 1.0f;
    std::memcpy(&image[76], &depth, 4);
    return image;
}

// Entries resolve their named targets and further names; a ring input takes the entry's targets; the chain
// over the entries never destroys the resources' own targets.
TEST_F(PostProcessTest, EntriesResolveTargetsIntoAChainAndRings)
{
    qkClearResources();
    const uint32_t tag = qkResourceTypeTag(QD_RES_RENDER_TARGET);
    const char tagText[5] = {char(tag & 0xFF), char(tag >> 8), char(tag >> 16), char(tag >> 24), 0};
    const uint32_t a = qkNameHash("pipe_a"), b = qkNameHash("pipe_b");
    auto l = LoadPackageFromBytes(
        PackageBuilder(16).Add(a, tagText, FixedTargetImage()).Add(b, tagText, FixedTargetImage()).Build(),
        "pipetargets.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    ASSERT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 2);
    RenderTarget* ta = qdRenderTargetOfRecord(qkFindResource(a, QD_RES_RENDER_TARGET, 0));
    RenderTarget* tb = qdRenderTargetOfRecord(qkFindResource(b, QD_RES_RENDER_TARGET, 0));
    ASSERT_TRUE(ta && tb);

    std::vector<uint8_t> image(84 + 44 + 20 + 48 + 4, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(52, 1);
    put(56, 84);
    put(84 + 16, 0xFFFFFFFFu);
    put(84 + 20, 0xFFFFFFFFu);
    put(84 + 28, 1);
    put(84 + 32, 128);
    put(128, 0x400); // the input's ring: entry 0
    put(84 + 8, b);  // the pass draws into b
    put(76, 2);
    put(80, 148);
    put(148 + 8, a); // entry 0: a, then b, a ring of two
    put(148 + 12, 2);
    put(148 + 16, 1);
    put(148 + 20, 196);
    put(196, b);
    put(172, 0x400); // entry 1: not resolved here
    put(172 + 8, a);
    const size_t targets = qdRenderTargetCount();
    PostProcPipe* p = qdFixupPostProcPipe(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->entries.size(), 2u);
    EXPECT_EQ(p->entries[0].slots[0], ta);
    EXPECT_EQ(p->entries[0].slots[1], tb);
    EXPECT_EQ(p->entries[0].flags & QD_CHAIN_RESOURCES, QD_CHAIN_RESOURCES);
    EXPECT_EQ(p->entries[1].slots[0], nullptr);
    ASSERT_EQ(p->passes[0].inputs[0].ring.size(), 2u);
    EXPECT_EQ(p->passes[0].inputs[0].ring[1], tb);
    EXPECT_EQ(p->passes[0].target, tb);
    // The pipeline as the active chain, begun and ended: the resources' targets stay.
    ASSERT_NE(p->chain, nullptr);
    qdSelectRenderTargetChain(p->chain, 1, 0);
    EXPECT_EQ(qdChainCurrentTarget(), ta);
    qdSelectRenderTargetChain(p->chain, 0, 1);
    EXPECT_EQ(qdRenderTargetCount(), targets);
    qdReleasePostProcPipe(p);
    delete p;
    EXPECT_EQ(qdRenderTargetCount(), targets);
    for (uint32_t hash : {a, b})
    {
        QkResourceRecord* r = qkFindResource(hash, QD_RES_RENDER_TARGET, 0);
        qkReleaseResource(r);
        EXPECT_EQ(qkReleaseResourceImage(r), 1);
    }
    qkClearResources();
}
} // namespace
