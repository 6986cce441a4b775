// Layer filters and post-processing chains on the null device: default states, targets, blocks with and
// without a resolve, blur constants, chain pass instances, their inputs and shared copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "render/BuildCursor.h"
#include "render/LayerFilter.h"
#include "render/PostProcessChain.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/ShapeProducers.h"
#include "support/RenderBlockBuilder.h"

namespace
{
// Reports resolve mode 0, so the filter builds its block without a ResolveTarget command.
class NoResolveFilter : public BlurFilter
{
  public:
    using BlurFilter::BlurFilter;
    uint32_t ResolveMode() const override { return 0; }
};

// A mesh with one material whose pixel constants are the blur kernel (5 registers) and its parameters.
struct BlurMaterial
{
    // The kernel binds 5 registers from register 0 and the parameters 1 register at register 5.
    // That needs 6 registers × 4 floats = 24 pixel values, filled with -7 so every value the blur
    // step writes can be told apart from an untouched one.
    BlurMaterial()
    {
        std::strcpy(kernel.name, "kernel");
        kernel.nameHash = BLUR_KERNEL_KEY;
        kernel.elementCount = 5;
        kernel.registersPerElement = 1;
        std::strcpy(params.name, "params");
        params.nameHash = BLUR_PARAMETERS_KEY;
        params.elementCount = 1;
        params.registersPerElement = 1;
        Material m = {};
        m.bindings.push_back({&kernel, BLUR_KERNEL_KEY, 0, true});
        m.bindings.push_back({&params, BLUR_PARAMETERS_KEY, 5, true});
        m.pixelValues.assign(6 * 4, -7.0f);
        mesh.sets.push_back({0, {m}});
        material.mesh = &mesh;
        material.materialIndex = 0;
    }
    // Four floats per register: kernel taps at 0..19, parameters at 20..23.
    const float* Values() const { return mesh.sets[0].materials[0].pixelValues.data(); }
    ShaderConstant kernel = {}, params = {};
    Mesh mesh;
    FilterMaterial material;
};

// Runs on the null display, with a builder for the command records the materials point at.
class FilterTest : public NullDisplayTest
{
  protected:
    RenderBlockBuilder b;
};
} // namespace

TEST_F(FilterTest, DefaultStatesTargetAndSteps)
{
    BlurFilter f(64, 32);
    MaterialRenderState s[8];
    ASSERT_EQ(f.DefaultStates(s), 8u);
    // The expected {id, value} pairs, in order; every parameter is zero.
    const uint32_t want[8][2] = {{5, 0}, {0, 0}, {1, 1}, {2, 0}, {3, 4}, {4, 1}, {6, 0}, {23, 0x0F0F0F0F}};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(s[i].id, want[i][0]) << i;
        EXPECT_EQ(s[i].value, want[i][1]) << i;
        EXPECT_EQ(s[i].parameter, 0u) << i;
    }
    ASSERT_NE(f.target.colourTarget, nullptr);
    EXPECT_EQ(f.target.colourTarget->colourBits, 32);
    EXPECT_EQ(f.target.colourTarget->width, 64);
    EXPECT_EQ(f.target.colourTarget->colourSurfaces, 1u);
    EXPECT_EQ(f.target.colourTarget->flags & 0x45000u, 0x45000u);
    EXPECT_EQ(f.target.depthBuffer, nullptr);
    EXPECT_NE(f.shape, nullptr);
    EXPECT_EQ(f.samplerSettings.filter, 5);
    EXPECT_EQ(f.word1, 1u);

    // Attach keeps one step per material that can be drawn. A material that needs an instance and
    // has none is dropped. One with an instance draws through it. One that needs none draws with
    // its own command and a null instance.
    FilterMaterial materials[3];
    materials[0].command = b.RenderStates({{1, 0}});
    materials[0].needsInstance = true; // no instance could be built: no step
    materials[1].command = b.RenderStates({{2, 0}});
    materials[1].instance = b.RenderStates({{3, 0}});
    materials[1].needsInstance = true;
    materials[2].command = b.RenderStates({{4, 0}}); // needs none: drawn with the material
    ASSERT_TRUE(f.Attach(materials, 3, nullptr));
    ASSERT_EQ(f.steps.Count(), 2u);
    EXPECT_EQ(f.steps[0].instance, materials[1].instance);
    EXPECT_EQ(f.steps[1].instance, nullptr);
    EXPECT_EQ(f.steps[1].material, &materials[2]);
    // The block: ResolveTarget mode 1 first, then the default states as expanded.
    ASSERT_EQ(f.resolveCommand, f.commandBlock);
    EXPECT_EQ(f.resolveCommand[0], RC_RESOLVE_TARGET);
    EXPECT_EQ(f.resolveCommand[1], 1);
    ASSERT_EQ(f.stateCommand, f.commandBlock + 4);
    // A reference block built with the same 4-byte cursor argument and the same 8 states.
    // Comparing the record's full size requires the filter's state command to match the generic
    // expansion byte for byte.
    uint8_t want2[512];
    BuildCursor c = BuildCursorOver(want2, sizeof want2, 4);
    const uint8_t* built = AppendSetRenderStates(c, s, 8, nullptr);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(std::memcmp(f.stateCommand, built, RenderCommandSize(built)), 0);

    RenderLayer layer;
    layer.wantedEntryCapacity = 2048;
    layer.Reset(device);
    // Step 1 is materials[2], so group 0 starts with that material's command, then the shared
    // shape's stream record, and holds one draw. Passing true queues the resolve command in a
    // second group.
    f.DrawStep(&layer, 1, true);
    const RenderGroupHeader* g = layer.Group(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->listA[0], materials[2].command);
    EXPECT_EQ(g->listA[1], f.shape->streamRecord[1]);
    EXPECT_EQ(g->drawCount, 1);
    ASSERT_EQ(layer.GroupCount(), 2u); // the resolve as a barrier
    EXPECT_EQ(layer.Group(1)->listA[0], f.resolveCommand);
}

// Without a resolve, the state command sits at the start of the block. DrawStep's flag then adds
// nothing, and each run still has 2 commands in group 0.
TEST_F(FilterTest, ResolveModeZeroWritesNoResolveAndTheFlagAddsNothing)
{
    NoResolveFilter f(32, 32);
    FilterMaterial m;
    m.command = b.RenderStates({{1, 0}});
    ASSERT_TRUE(f.Attach(&m, 1, nullptr));
    EXPECT_EQ(f.resolveCommand, nullptr);
    EXPECT_EQ(f.stateCommand, f.commandBlock);
    EXPECT_EQ(f.commandBlock[0], RC_SET_RENDER_STATES);
    uint32_t counts[2];
    for (bool flag : {false, true})
    {
        RenderLayer layer;
        layer.wantedEntryCapacity = 2048;
        layer.Reset(device);
        f.DrawStep(&layer, 0, flag);
        counts[flag] = layer.GroupCount();
        EXPECT_EQ(layer.Group(0)->commandCount, 2);
    }
    EXPECT_EQ(counts[0], counts[1]);
}

// Execute fills the kernel from the size source's dimensions and the filter's scales. With width
// 200 and offsetScale 2, tap i has x offset (i − 2)/200 × 2, so tap 0 is −0.02 and tap 4 is +0.02.
// The weights add up to weightScale 0.5, and the centre weighs more than the edge. The parameters
// follow as {parameter, farDistance, 0, 1}.
TEST_F(FilterTest, BlurStepWritesKernelAndParametersThenDraws)
{
    BlurMaterial bm;
    bm.material.command = b.RenderStates({{1, 0}});
    BlurFilter f(64, 64);
    ASSERT_TRUE(f.Attach(&bm.material, 1, nullptr));
    RenderTargetObject sized(200, 100, nullptr);
    f.sizeSource = &sized;
    f.offsetScale = 2.0f;
    f.weightScale = 0.5f;
    f.parameter = 3;
    f.farDistance = 900.0f;
    RenderLayer layer;
    layer.wantedEntryCapacity = 2048;
    layer.arenaSize = 256;
    layer.Reset(device);
    f.Execute(&layer, 0, &f.target, false);

    const float* v = bm.Values();
    float weights = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(v[i * 4 + 0], static_cast<float>(i - 2) / 200.0f * 2.0f) << i; // horizontal
        EXPECT_EQ(v[i * 4 + 1], 0.0f);
        weights += v[i * 4 + 2];
    }
    EXPECT_NEAR(weights, 0.5f, 1e-6f);
    EXPECT_GT(v[2 * 4 + 2], v[0 * 4 + 2]);
    EXPECT_EQ(v[20], 3.0f);
    EXPECT_EQ(v[21], 900.0f);
    EXPECT_EQ(v[22], 0.0f);
    EXPECT_EQ(v[23], 1.0f);

    // Queued: the SelectTarget of the target as a barrier, the state, then the step.
    ASSERT_GE(layer.GroupCount(), 2u);
    const uint8_t* select = layer.Group(0)->listA[0];
    EXPECT_EQ(select[0], RC_SELECT_TARGET);
    EXPECT_EQ(rcRead<const RenderTargetSet*>(select, rc::SEL_SET), f.target.targetSet);
    const RenderGroupHeader* g = layer.Group(1);
    EXPECT_EQ(g->listA[0], f.stateCommand);
    EXPECT_EQ(g->listA[1], bm.material.command);

    // Vertical taps step by the height.
    f.direction = 0;
    // The material's constants are written again in place, so v is reread after the second
    // Execute. With direction 0, tap 4's y offset is 2/100 × 2 = 0.04, using the height 100.
    layer.Reset(device);
    f.Execute(&layer, 0, &f.target, false);
    EXPECT_FLOAT_EQ(v[4 * 4 + 1], 2.0f / 100.0f * 2.0f);
    EXPECT_EQ(v[4 * 4 + 0], 0.0f);

    // No room in the arena: the step is skipped.
    RenderLayer tiny;
    tiny.wantedEntryCapacity = 2048;
    tiny.arenaSize = 0;
    tiny.Reset(device);
    f.Execute(&tiny, 0, &f.target, false);
    // Groups may still be queued; only their draw counts must be zero.
    for (uint32_t i = 0; i < tiny.GroupCount(); ++i)
        EXPECT_EQ(tiny.Group(i)->drawCount, 0);
}

// Pass 0's five inputs resolve to: the named texture; null, because NONE wins over TEXTURE; the
// target's colour texture 0; its depth texture for index −1; and null for the raw flags 0x1, even
// though both a texture and a target are given.
TEST_F(FilterTest, ChainsBuildOneInstancePerPassWithTheirInputs)
{
    RenderTargetObject a(64, 32, nullptr, true), out1(32, 16, nullptr), out2(16, 8, nullptr),
        out3(8, 4, nullptr);
    TextureHandle* named = a.GetColourTexture(0);
    ASSERT_NE(named, nullptr);
    const ChainInput inputs[] = {{CHAIN_INPUT_TEXTURE, 0, named, nullptr},
                                 {CHAIN_INPUT_NONE | CHAIN_INPUT_TEXTURE, 0, named, nullptr},
                                 {CHAIN_INPUT_TARGET, 0, nullptr, &a},
                                 {CHAIN_INPUT_TARGET, -1, nullptr, &a},
                                 {0x1, 0, named, &a}};
    FilterMaterial m;
    m.command = b.RenderStates({{1, 0}});
    const ChainPassDescription passes[3] = {{inputs, 5, &out1, 0, 0, &m},
                                            {inputs, 1, &out2, 0, CHAIN_PASS_NO_BINDING, &m},
                                            {nullptr, 0, &out3, 0, 0, &m}};
    const ChainDescription description = {passes, 3, &a};
    {
        PostProcessChain chain(description, nullptr);
        // The chain's allocation description takes its category from the post-processing pipeline
        // entry.
        EXPECT_STREQ(chain.desc.category, qkAllocDesc(QK_AD_POST_PROCESSING_PIPELINE)->category);
        chain.Build();
        ASSERT_EQ(chain.passes.Count(), 3u);
        // The chain's output is the last pass's target, and its input is the description's source.
        EXPECT_EQ(chain.outputSet.target, &out3);
        EXPECT_EQ(chain.inputSet.target, &a);
        const PassInstance& p0 = chain.passes[0];
        ASSERT_EQ(p0.inputs->Count(), 5u);
        const TextureHandle* want[5] = {named, nullptr, a.GetColourTexture(0), a.GetDepthTexture(), nullptr};
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ((*p0.inputs)[i], want[i]) << i;
        EXPECT_NE(a.GetDepthTexture(), nullptr);
        EXPECT_EQ(*p0.shareCount, 1u); // the temporary was dropped
        EXPECT_EQ(p0.stateCommand, m.command);
        // A pass flagged CHAIN_PASS_NO_BINDING gets neither a binding nor a state command; pass 0
        // uses the material's command directly.
        EXPECT_EQ(chain.passes[1].materialBinding, nullptr);
        EXPECT_EQ(chain.passes[1].stateCommand, nullptr);
        // The block: SelectTarget of the output, then SetViewport {0, 0, width, height}.
        ASSERT_EQ(p0.targetCommand, p0.commandBlock);
        EXPECT_EQ(rcRead<const RenderTargetSet*>(p0.targetCommand, rc::SEL_SET), out1.targetSet);
        ASSERT_NE(p0.viewportCommand, nullptr);
        EXPECT_EQ(p0.viewportCommand[0], RC_SET_VIEWPORT);
        // The viewport takes out1's size, 32 × 16.
        EXPECT_EQ(rcRead<int32_t>(p0.viewportCommand, rc::VP_W), 32);
        EXPECT_EQ(rcRead<int32_t>(p0.viewportCommand, rc::VP_H), 16);
        // The full-screen shape is shared by reference count: one while the chain lives, none once
        // the scope closes.
        EXPECT_EQ(FullScreenShapeProducer::RefCount(), 1);
    }
    EXPECT_EQ(FullScreenShapeProducer::RefCount(), 0);

    // Copies share one count; the last drop frees.
    PassInstance p;
    ASSERT_TRUE(p.Build(passes[2], nullptr));
    PassInstance q = p.Copy();
    EXPECT_EQ(p.shareCount, q.shareCount);
    EXPECT_EQ(*q.shareCount, 2u);
    p.Drop();
    EXPECT_EQ(p.shareCount, nullptr);
    ASSERT_NE(q.commandBlock, nullptr);
    EXPECT_EQ(*q.shareCount, 1u);
    EXPECT_EQ(q.commandBlock[0], RC_SELECT_TARGET); // still readable
    q.Drop();
    EXPECT_EQ(q.commandBlock, nullptr);
}

#include "display/qdGlTestDisplay.h"
#include "display/qdRenderTarget.h"

// Draws with the real GL device so the test can read pixels back.
class FilterGlTest : public GlPixelTest
{
};

// A blur step with the stock textured full-screen programs drawn into the filter's target: the source's
// colour comes back from the target.
TEST_F(FilterGlTest, BlurStepDrawsIntoItsTarget)
{
    RenderTargetObject source(32, 32, nullptr);
    ASSERT_NE(source.colourTarget, nullptr);
    // The source is cleared to red and the filter's target to blue, so the colour read back shows
    // which one the step drew from.
    ASSERT_EQ(qdSetRenderTarget(source.colourTarget, 255, 0, 0, 255, 1.0f, 0, QD_RTCLEAR_COLOUR), 1);
    qdSelectDefaultTarget();

    RenderBlockBuilder b;
    ShaderRecord* vs = qdGetBuiltinVertexShader(6);
    ShaderRecord* ps = qdGetBuiltinPixelShader(6);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    uint8_t* shaders = b.SetShaders(vs, ps);
    const TextureHandle* textures[1] = {source.GetColourTexture(0)};
    SamplerSettings point;
    point.filter = 1;
    // The first call, with no buffer, returns the size needed; the second fills the space taken
    // from the builder. The samplers must directly follow the shader record, because the
    // material's command starts at that record with a count of 2.
    const uint32_t size =
        BuildSamplerBlock(textures, &point, 0, 1, nullptr, 0, true, 0, SAMPLER_FORCE_FILTER);
    uint8_t* samplers = b.Take(size);
    ASSERT_EQ(samplers, shaders + RenderCommandSize(shaders));
    BuildSamplerBlock(textures, &point, 0, 1, samplers, size, true, 0, SAMPLER_FORCE_FILTER);
    FilterMaterial m;
    m.command = b.CallRun(shaders, 2);

    BlurFilter f(32, 32);
    ASSERT_NE(f.target.colourTarget, nullptr);
    ASSERT_EQ(qdSetRenderTarget(f.target.colourTarget, 0, 0, 255, 255, 1.0f, 0, QD_RTCLEAR_COLOUR), 1);
    qdSelectDefaultTarget();
    ASSERT_TRUE(f.Attach(&m, 1, nullptr));
    auto layer = std::make_unique<RenderLayer>();
    layer->wantedEntryCapacity = 4096;
    layer->arenaSize = 1024;
    layer->Reset(qdGetDevice());
    f.Execute(layer.get(), 0, &f.target, false);
    layer->Draw();

    uint16_t w = 0, h = 0;
    uint32_t pitch = 0;
    uint8_t bpp = 0, format = 0;
    auto* pixels = static_cast<const uint8_t*>(
        qdLockRenderTarget(f.target.colourTarget, &w, &h, &pitch, &bpp, &format, 0, 0, 0));
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(bpp, 32);
    // Reads x = 16 in three rows, at 4 bytes a pixel (32 bpp) with rows pitch bytes apart; masking
    // ignores alpha.
    for (int y : {2, 16, 29})
    {
        uint32_t p;
        std::memcpy(&p, pixels + y * pitch + 16 * 4, 4);
        EXPECT_EQ(p & 0x00FFFFFFu, 0x00FF0000u) << y; // the source's red, not the target's blue
    }
    qdUnlockRenderTarget(f.target.colourTarget, 0, 0, 0);
    // The layer is released before the GL fixture tears down.
    layer.reset();
}

// Slots are collected only for steps that have a sampler record: step 0 gets slots 0..1, step 1
// none, and step 2 starts at slot 2. SetStepTexture binds only when the key names a parameter
// whose stage is present in that step's record, and it writes the texture pointer at that stage's
// offset. An unknown key, a missing record or stage, or a step index past the count returns false.
TEST_F(FilterTest, StepsCollectTheirTextureSlotsAndBindTexturesByKey)
{
    BlurFilter f(32, 32);
    const TextureHandle* texture = f.target.GetColourTexture(0);
    ASSERT_NE(texture, nullptr);
    const FilterTextureParameter params[2] = {{0x1111, 2}, {0x2222, 3}};
    FilterMaterial m[3];
    for (FilterMaterial& one : m)
    {
        one.command = b.RenderStates({{1, 0}});
        one.textures = params;
        one.textureCount = 2;
    }
    // Two stages (texture pointers at 12 and 20); none; stage 2 alone (its pointer at 12).
    m[0].samplers = b.Samplers({{2, nullptr}, {3, nullptr}}, {}, 0, false);
    m[2].samplers = b.Samplers({{2, nullptr}}, {}, 0, false);
    ASSERT_TRUE(f.Attach(m, 3, nullptr));
    ASSERT_EQ(f.steps.Count(), 3u);
    EXPECT_EQ(f.steps[0].slotCount, 2u);
    EXPECT_EQ(f.steps[1].slotCount, 0u); // no sampler record: no slots
    EXPECT_EQ(f.steps[2].slotCount, 2u);
    EXPECT_EQ(f.steps[2].firstSlot, 2u);
    struct Case
    {
        uint32_t step, key;
        bool bound;
        uint32_t at; // where the texture pointer lies in the step's record
    };
    const Case cases[] = {
        {0, 0x1111, true, 12}, {0, 0x2222, true, 20}, {0, 0x3333, false, 0},
        {1, 0x1111, false, 0}, {2, 0x1111, true, 12}, {2, 0x2222, false, 0}, // stage 3 not in the record
        {3, 0x1111, false, 0},                                               // no such step
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(f.SetStepTexture(c.step, c.key, texture), c.bound) << c.step << " " << c.key;
        if (c.bound)
            EXPECT_EQ(rcRead<const TextureHandle*>(m[c.step].samplers, c.at), texture)
                << c.step << " " << c.key;
    }
    // A second attach collects afresh.
    ASSERT_TRUE(f.Attach(m, 1, nullptr));
    EXPECT_EQ(f.textureSlots.Count(), 2u);
}

// The display's shut-down frees every buffer and target still held: a filter let go after it frees
// none of them again, and the next display makes the shared shape afresh.
TEST_F(FilterTest, AFilterDeletedAfterTheDisplayShutDownFreesNothingTwice)
{
    // The filter holds the shared shape and its buffers across the shutdown. Releasing the filter
    // afterwards still brings the shape's count to zero.
    auto filter = std::make_unique<BlurFilter>(64, 32);
    ASSERT_NE(filter->shape, nullptr);
    ASSERT_NE(filter->shape->buffer[0], nullptr);
    ASSERT_EQ(FullScreenShapeProducer::RefCount(), 1);
    qdShutdownDisplay();
    filter.reset();
    EXPECT_EQ(FullScreenShapeProducer::RefCount(), 0);

    ASSERT_EQ(qdInitDisplay(), 1);
    ASSERT_EQ(qdOpenDisplay(width, height, 32, 24, QD_DISPLAY_WINDOWED), 1);
    // A new shape adds two vertex buffers to the display's list, and letting the filter go while
    // the display is open removes both.
    const uint32_t buffersBefore = qdVertexBufferListCount();
    {
        BlurFilter again(64, 32);
        ASSERT_NE(again.shape, nullptr);
        EXPECT_NE(again.shape->buffer[1], nullptr);
        EXPECT_EQ(qdVertexBufferListCount(), buffersBefore + 2);
    }
    EXPECT_EQ(qdVertexBufferListCount(), buffersBefore) << "let go while the display lives: freed at once";
}
