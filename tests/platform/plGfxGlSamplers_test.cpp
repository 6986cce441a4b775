// The OpenGL device's sampler states on recording entry points: a change writes only its own GL setting,
// at the next draw; a reset or a new context writes every setting again.
#include "platform/gfx/plGfxGl_local.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One recorded sampler parameter call; the float and vector fakes record a value of 0, so only
// integer settings can be checked by value.
struct SamplerWrite
{
    GLuint sampler;
    GLenum pname;
    GLint value; // integer settings only
};

// Every sampler parameter call in call order. It is global because the fakes are plain function
// pointers with no context. SetUp clears it, and each test clears it again before the step it
// measures.
std::vector<SamplerWrite> g_writes;
// The next sampler name FakeGenSamplers hands out. SetUp resets it so the stage + 1 naming used by
// Written holds. After a Stop and Start inside one test the names keep counting, so the restart
// check counts writes rather than calling Written.
GLuint g_nextSampler = 1;

// Reports one extension for GL_NUM_EXTENSIONS and 0 for every other query, so index 0 is the only
// one asked of FakeGetStringi.
void APIENTRY FakeGetIntegerv(GLenum pname, GLint* data)
{
    *data = pname == GL_NUM_EXTENSIONS ? 1 : 0;
}

// Gives the same extension name for any index.
const GLubyte* APIENTRY FakeGetStringi(GLenum, GLuint)
{
    return reinterpret_cast<const GLubyte*>("GL_EXT_texture_filter_anisotropic");
}

// Names the n new samplers consecutively, e.g. n = 3 from a fresh start gives 1, 2, 3.
void APIENTRY FakeGenSamplers(GLsizei n, GLuint* out)
{
    for (GLsizei i = 0; i < n; ++i)
        out[i] = g_nextSampler++;
}

// Deleting and binding need no effect here; only parameter writes are checked.
void APIENTRY FakeDeleteSamplers(GLsizei, const GLuint*) {}
void APIENTRY FakeBindSampler(GLuint, GLuint) {}

// Only this fake keeps the real value passed in.
void APIENTRY FakeSamplerParameteri(GLuint sampler, GLenum pname, GLint value)
{
    g_writes.push_back({sampler, pname, value});
}

void APIENTRY FakeSamplerParameterf(GLuint sampler, GLenum pname, GLfloat)
{
    g_writes.push_back({sampler, pname, 0});
}

void APIENTRY FakeSamplerParameterfv(GLuint sampler, GLenum pname, const GLfloat*)
{
    g_writes.push_back({sampler, pname, 0});
}

// The full set of GL settings written for one stage, in the order a full write must arrive, since
// the tests compare whole vectors. MipFilter has no entry of its own because it writes
// GL_TEXTURE_MIN_FILTER.
constexpr GLenum kAllSettings[] = {GL_TEXTURE_WRAP_S,       GL_TEXTURE_WRAP_T,        GL_TEXTURE_WRAP_R,
                                   GL_TEXTURE_BORDER_COLOR, GL_TEXTURE_MAG_FILTER,    GL_TEXTURE_MIN_FILTER,
                                   GL_TEXTURE_LOD_BIAS,     GL_TEXTURE_MAX_ANISOTROPY};

class GlSamplerTest : public ::testing::Test
{
  protected:
    // Every fake is installed and the counters reset before Start, so any call Start makes through
    // gl reaches the fakes.
    void SetUp() override
    {
        gl.GetIntegerv.fn = FakeGetIntegerv;
        gl.GetStringi.fn = FakeGetStringi;
        gl.GenSamplers.fn = FakeGenSamplers;
        gl.DeleteSamplers.fn = FakeDeleteSamplers;
        gl.BindSampler.fn = FakeBindSampler;
        gl.SamplerParameteri.fn = FakeSamplerParameteri;
        gl.SamplerParameterf.fn = FakeSamplerParameterf;
        gl.SamplerParameterfv.fn = FakeSamplerParameterfv;
        g_nextSampler = 1;
        g_writes.clear();
        store.Start(&gl);
    }

    void TearDown() override { store.Stop(); }

    // The GL settings written to one stage's sampler since the last call.
    std::vector<GLenum> Written(uint32_t stage, std::vector<SamplerWrite>* values = nullptr)
    {
        std::vector<GLenum> out;
        for (const SamplerWrite& w : g_writes)
            if (w.sampler == stage + 1) // samplers are named 1.. in stage order
            {
                out.push_back(w.pname);
                if (values)
                    values->push_back(w);
            }
        return out;
    }

    plGlFunctions gl;
    plGlTextureStore store;
};
} // namespace

// A full write is each setting of kAllSettings once per stage. The size check at the end also
// rules out duplicate writes.
TEST_F(GlSamplerTest, ANewContextGetsEverySettingOfEveryStageAtTheFirstDraw)
{
    EXPECT_TRUE(g_writes.empty()); // nothing before a draw
    store.BindForDraw();
    for (uint32_t stage : {0u, 7u, PL_GFX_MAX_STAGES - 1})
        EXPECT_EQ(Written(stage), std::vector<GLenum>(std::begin(kAllSettings), std::end(kAllSettings)))
            << "stage " << stage;
    EXPECT_EQ(g_writes.size(), PL_GFX_MAX_STAGES * std::size(kAllSettings));

    // A context made again (after Stop) starts from the defaults, every setting written once more.
    store.SetSampler(2, plGfxSamp::MagFilter, PL_GFX_FILTER_LINEAR);
    store.BindForDraw();
    store.Stop();
    g_writes.clear();
    store.Start(&gl);
    store.BindForDraw();
    EXPECT_EQ(g_writes.size(), PL_GFX_MAX_STAGES * std::size(kAllSettings));
    // The stage 2 change made before Stop is not carried into the new context.
    EXPECT_EQ(store.GetSampler(2, plGfxSamp::MagFilter), uint32_t(PL_GFX_FILTER_POINT));
}

TEST_F(GlSamplerTest, OneChangedStateWritesOnlyItsSetting)
{
    struct Case
    {
        plGfxSamp state;
        uint32_t value;
        GLenum setting;
    } cases[] = {
        {plGfxSamp::AddressU, PL_GFX_ADDRESS_CLAMP, GL_TEXTURE_WRAP_S},
        {plGfxSamp::AddressV, PL_GFX_ADDRESS_MIRROR, GL_TEXTURE_WRAP_T},
        {plGfxSamp::AddressW, PL_GFX_ADDRESS_BORDER, GL_TEXTURE_WRAP_R},
        {plGfxSamp::BorderColor, 0xFF00FF00u, GL_TEXTURE_BORDER_COLOR},
        {plGfxSamp::MagFilter, PL_GFX_FILTER_LINEAR, GL_TEXTURE_MAG_FILTER},
        {plGfxSamp::MinFilter, PL_GFX_FILTER_LINEAR, GL_TEXTURE_MIN_FILTER},
        {plGfxSamp::MipFilter, PL_GFX_FILTER_LINEAR, GL_TEXTURE_MIN_FILTER}, // shares the GL setting
        {plGfxSamp::MipMapLodBias, 0x3F000000u, GL_TEXTURE_LOD_BIAS},
        {plGfxSamp::MaxAnisotropy, 4, GL_TEXTURE_MAX_ANISOTROPY},
    };
    // Flushes the full first write so each case below measures only its own change.
    store.BindForDraw();
    for (const Case& c : cases)
    {
        // Kept so the change can be undone and redone before a draw.
        const uint32_t old = store.GetSampler(3, c.state);
        g_writes.clear();
        store.SetSampler(3, c.state, c.value);
        store.BindForDraw();
        // Exactly one write per change, including MipFilter, which shares GL_TEXTURE_MIN_FILTER
        // with MinFilter.
        EXPECT_EQ(g_writes.size(), 1u) << int(c.state);
        EXPECT_EQ(Written(3), std::vector<GLenum>{c.setting}) << int(c.state);

        // The same value again, or a change undone before the draw, writes nothing.
        g_writes.clear();
        store.SetSampler(3, c.state, c.value);
        store.BindForDraw();
        store.SetSampler(3, c.state, old);
        store.SetSampler(3, c.state, c.value);
        store.BindForDraw();
        EXPECT_TRUE(g_writes.empty()) << int(c.state);
    }
}

TEST_F(GlSamplerTest, AfterAResetEverySettingIsWrittenAgainWithTheKeptValues)
{
    store.SetSampler(5, plGfxSamp::MagFilter, PL_GFX_FILTER_LINEAR);
    store.SetSampler(5, plGfxSamp::AddressU, PL_GFX_ADDRESS_CLAMP);
    store.BindForDraw();
    g_writes.clear();
    // Forgets what GL holds but keeps the stored values, so the next draw writes all settings with
    // those values.
    store.InvalidateSamplers();
    store.BindForDraw();
    EXPECT_EQ(g_writes.size(), PL_GFX_MAX_STAGES * std::size(kAllSettings));
    std::vector<SamplerWrite> values;
    EXPECT_EQ(Written(5, &values), std::vector<GLenum>(std::begin(kAllSettings), std::end(kAllSettings)));
    for (const SamplerWrite& w : values)
    {
        // Only integer settings are checked by value, because float writes are recorded as 0.
        if (w.pname == GL_TEXTURE_MAG_FILTER)
            EXPECT_EQ(w.value, GL_LINEAR);
        if (w.pname == GL_TEXTURE_WRAP_S)
            EXPECT_EQ(w.value, GL_CLAMP_TO_EDGE);
    }
    g_writes.clear();
    store.BindForDraw(); // known again: nothing more
    EXPECT_TRUE(g_writes.empty());
}
