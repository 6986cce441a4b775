// The shadow filters' extra objects on the null device: the filter pass's resolve, source, states,
// constants and quad; the blur's two steps per iteration with their first-iteration differences; both
// draw nothing without a material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/qdDeviceStateBlock.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "render/ShapeProducers.h"
#include "render/lighting/ShadowFilterObjects.h"

using namespace tarsktech::lighting;

namespace
{
// Runs the shadow filters' extra objects, and the mode filter that owns them, on the null device.
// They queue into a RenderLayer, and every queued record is turned into a name so whole sequences
// can be compared as string lists. SetUp builds a one-pass material whose pixel shader declares
// the filter-pass constant, creates three 16 by 16 colour targets and resets the layer; TearDown
// frees them. Name first matches a record by identity against the object's state block, material
// binding and quad records. Otherwise it names the record by opcode, mapping targets, sampler
// blocks and constant blocks back to their index in lists the test passes in.
class ShadowFilterObjectsTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        // The constant sits at pixel register 4 with two one-register elements, which is why the
        // queued constant block reads as register 4 followed by eight floats.
        ShaderConstant k = {};
        std::snprintf(k.name, sizeof k.name, "filterPass");
        k.nameHash = SHADOW_FILTER_PASS_KEY;
        k.flags = QD_SCF_PIXEL;
        k.firstRegister = 4;
        k.elementCount = 2;
        k.registersPerElement = 1;
        const char* source = "void main() {}";
        shader = qdCreatePixelShaderRecord(source, uint32_t(std::strlen(source)), "filter", &k, 1);
        ASSERT_NE(shader, nullptr);
        MaterialSet set;
        set.nameHash = 1;
        Material pass{};
        pass.passCount = 1;
        pass.pixelShader = shader;
        set.materials.push_back(pass);
        material.sets.push_back(set);
        layer.wantedEntryCapacity = 4096;
        layer.arenaSize = 4096;
        layer.Reset(device);
        // Each target has 32 colour bits and no depth; Texture(i) returns its first colour
        // texture.
        for (RenderTarget*& t : targets)
        {
            t = qdCreateRenderTarget(16, 16, 32, 0, 0, 1, nullptr);
            ASSERT_NE(t, nullptr);
        }
    }
    void TearDown() override
    {
        for (RenderTarget* t : targets)
            qdDestroyRenderTarget(t);
        layer.Release();
        qdReleasePixelShader(shader);
        NullDisplayTest::TearDown();
    }

    // Every queued record in order, named.
    std::vector<std::string> Names(const ShadowFilterExtra& f,
                                   const std::vector<const TextureHandle*>& textures,
                                   const std::vector<const RenderTargetSet*>& sets) const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < layer.GroupCount(); ++i)
        {
            const RenderGroupHeader* g = layer.Group(i);
            // Each group's listA is walked over its command, draw and constant counts together, so
            // the names keep queue order within each group.
            const uint32_t n = g->commandCount + g->drawCount + g->constantCount;
            for (uint32_t k = 0; k < n; ++k)
                out.push_back(Name(f, g->listA[k], textures, sets));
        }
        return out;
    }

    std::string Name(const ShadowFilterExtra& f, const uint8_t* r,
                     const std::vector<const TextureHandle*>& textures,
                     const std::vector<const RenderTargetSet*>& sets) const
    {
        // Identity checks run before the opcode switch, so the object's own records are named by
        // their role whatever their opcode.
        if (r == f.stateBlock)
            return "states";
        if (r == f.binding)
            return "material";
        if (r == f.quad->streamRecord[1])
            return "stream";
        if (r == f.quad->drawRecord)
            return "draw";
        if (r == f.quad->transformRecord)
            return "transform";
        switch (r[0])
        {
        case RC_SET_PASS:
            return "pass " + std::to_string(r[1]);
        case RC_RESOLVE_TARGET:
            // The resolve mode byte is printed, so the expected lists can tell modes 1 and 3
            // apart.
            return "resolve " + std::to_string(r[rc::RT_MODE]);
        case RC_SELECT_TARGET:
            // A selection is named by the position of its target-set pointer in sets; an unknown
            // set gives "select ?".
            for (size_t i = 0; i < sets.size(); ++i)
                if (rcPointer(r, rc::SEL_SET) == reinterpret_cast<const uint8_t*>(sets[i]))
                    return "select " + std::to_string(i);
            return "select ?";
        case RC_SET_SAMPLERS:
            // For each candidate texture, a one-texture sampler block is built and compared byte
            // for byte over its built size; a zero size never matches.
            for (size_t i = 0; i < textures.size(); ++i)
            {
                const TextureHandle* one[1] = {textures[i]};
                uint8_t want[64] = {};
                const uint32_t size = BuildSamplerBlock(one, nullptr, 0, 1, want, sizeof want, true, 0, 0);
                if (size && std::memcmp(want, r, size) == 0)
                    return "texture " + std::to_string(i);
            }
            return "texture ?";
        case RC_STATE_RECORD:
        {
            const uint8_t* block = r + rc::SR_SAMPLERS;
            // The block holds a pointer to its vectors; eight floats are printed, which is two
            // registers of four.
            const float* v = rcRead<const float*>(block, QD_SCB_VECTORS);
            char text[96];
            std::snprintf(text, sizeof text, "constants %u: %g %g %g %g / %g %g %g %g",
                          unsigned(rcRead<uint16_t>(block, QD_SCB_FIRST)), v[0], v[1], v[2], v[3], v[4], v[5],
                          v[6], v[7]);
            return text;
        }
        default:
            return "op " + std::to_string(r[0]);
        }
    }

    ShaderRecord* shader = nullptr;
    Mesh material;
    RenderLayer layer;
    // Three colour textures to bind; the target sets are stand-ins whose addresses alone are compared.
    RenderTarget* targets[3] = {};
    uint32_t fakeSets[2] = {};
    const TextureHandle* Texture(int i) const { return targets[i]->colourTextures[0]; }
    const RenderTargetSet* Set(int i) const { return reinterpret_cast<const RenderTargetSet*>(&fakeSets[i]); }
};
} // namespace

// The pass, given cell {0.75, 0, 0.25} in a 1024 atlas, resolves, binds the atlas, sets states and
// the cell constants, draws the quad and resolves again. The constants trace as 1 / 1024 =
// 0.000976562 twice, two zeros, then 0.75, 0 and 0.25 twice.
TEST_F(ShadowFilterObjectsTest, TheFilterPassResolvesBindsItsSourceAndDrawsTheCellConstants)
{
    ShadowFilterPass pass(&material);
    ASSERT_NE(pass.binding, nullptr);
    // IsA answers true for the class and for its filter-kind base, but not for the sibling blur.
    EXPECT_TRUE(pass.IsA(ShadowFilterPass::Id()));
    EXPECT_TRUE(pass.IsA(ShadowFilterKind::BaseId()));
    EXPECT_FALSE(pass.IsA(ShadowBlur::Id()));
    // Cell 5 of size 2 in a 1024 atlas.
    ASSERT_TRUE(pass.Draw(&layer, Texture(0), 1024.0f, {0.75f, 0.0f, 0.25f}));
    const std::vector<std::string> want = {
        "resolve 1", "texture 0", "states", "constants 4: 0.000976562 0.000976562 0 0 / 0.75 0 0.25 0.25",
        "material",  "stream",    "draw",   "transform",
        "resolve 1"};
    EXPECT_EQ(Names(pass, {Texture(0)}, {}), want);
}

TEST_F(ShadowFilterObjectsTest, TheBlurRunsTwoStepsAnIterationTheFirstFromTheFilterTarget)
{
    ShadowBlur blur(&material);
    ASSERT_NE(blur.binding, nullptr);
    EXPECT_TRUE(blur.IsA(ShadowBlur::Id()));
    EXPECT_FALSE(blur.IsA(ShadowFilterPass::Id()));
    // By the expected names, Set(0) and Texture(0) belong to the shadow map and Set(1) and
    // Texture(1) to the filter target. Texture(2) is what step one reads after the first
    // iteration, with pass 1 instead of pass 0 and resolve mode 1 instead of 3.
    const ShadowBlurTargets targets = {Set(0), Texture(0), Set(1), Texture(1), Texture(2)};
    // Into the shadow map (select 0) from the filter target, then into the filter target (select 1) from
    // the shadow map.
    const auto stepOne = [](bool first)
    {
        return std::vector<std::string>{"states",
                                        "resolve " + std::string(first ? "3" : "1"),
                                        "select 0",
                                        "states",
                                        first ? "texture 1" : "texture 2",
                                        first ? "pass 0" : "pass 1",
                                        "material",
                                        "stream",
                                        "draw",
                                        "transform"};
    };
    // Step two always draws pass 2 from the shadow map into the filter target, and it ends with a
    // resolve that step one lacks.
    const std::vector<std::string> stepTwo = {"states",    "resolve 1", "select 1", "states",
                                              "texture 0", "pass 2",    "material", "stream",
                                              "draw",      "transform", "resolve 1"};
    struct Case
    {
        uint32_t iterations;
    };
    // Zero iterations still return true but must queue nothing; two iterations expect 10 + 11
    // names twice, 42 in all.
    for (const Case c : {Case{1}, Case{2}, Case{0}})
    {
        layer.Reset(device);
        ASSERT_TRUE(blur.Draw(&layer, targets, c.iterations));
        std::vector<std::string> want;
        for (uint32_t i = 0; i < c.iterations; ++i)
        {
            const auto one = stepOne(i == 0);
            want.insert(want.end(), one.begin(), one.end());
            want.insert(want.end(), stepTwo.begin(), stepTwo.end());
        }
        EXPECT_EQ(Names(blur, {Texture(0), Texture(1), Texture(2)}, {Set(0), Set(1)}), want)
            << c.iterations << " iterations";
    }
}

TEST_F(ShadowFilterObjectsTest, WithoutAMaterialOrRoomNothingIsDrawnAndNothingIsHeld)
{
    // Live bindings and shared quad references are counted before the scope and checked after it,
    // so every object built inside must give back what it took.
    const uint32_t live = MaterialBinding::LiveCount();
    const int32_t quads = FullScreenShapeProducer::RefCount();
    {
        ShadowFilterPass pass(nullptr);
        ShadowBlur blur(nullptr);
        EXPECT_EQ(pass.binding, nullptr);
        // Without a material the pass has no binding, and Draw fails without queueing anything;
        // the blur fails the same way.
        EXPECT_FALSE(pass.Draw(&layer, Texture(0), 512.0f, {0.0f, 0.0f, 1.0f}));
        const ShadowBlurTargets targets = {Set(0), Texture(0), Set(1), Texture(1), Texture(2)};
        EXPECT_FALSE(blur.Draw(&layer, targets, 1));
        EXPECT_TRUE(Names(pass, {}, {}).empty());
        // A layer without arena room: the per-draw records cannot be had.
        ShadowFilterPass bound(&material);
        RenderLayer tight;
        tight.wantedEntryCapacity = 4096;
        // A 16-byte arena leaves no room for the per-draw records, so Draw must fail and leave no
        // command or draw in any group.
        tight.arenaSize = 16;
        tight.Reset(device);
        EXPECT_FALSE(bound.Draw(&tight, Texture(0), 512.0f, {0.0f, 0.0f, 1.0f}));
        for (uint32_t i = 0; i < tight.GroupCount(); ++i)
            EXPECT_EQ(tight.Group(i)->commandCount + tight.Group(i)->drawCount, 0);
        tight.Release();
    }
    EXPECT_EQ(MaterialBinding::LiveCount(), live);
    EXPECT_EQ(FullScreenShapeProducer::RefCount(), quads);
}

// The mode's filter object of each kind: its value, channel mask and extra object, and the targets a
// set of it makes (the atlas item stays an R32F target with depth for every kind).
TEST_F(ShadowFilterObjectsTest, EachKindGetsItsMaskValueAndExtraObject)
{
    enum Extra
    {
        None,
        Blur,
        Pass
    };
    // Rows traced: kind 2 without blur has mask 7, value 0 and no extra, while with blur the mask
    // grows to 31 and a filter pass is attached. Kind 1 with blur 0 still gets a blur extra, mask
    // 15 and a second working target. Kinds 0, 3 and 9 keep value -1, mask 7 and no extra.
    struct Case
    {
        uint32_t kind;
        uint8_t blur;
        uint32_t mask;
        int32_t value;
        Extra extra;
        bool scratch; // a second working target
    } cases[] = {{0, 1, 7, -1, None, false}, {1, 0, 15, -1, Blur, true}, {2, 0, 7, 0, None, false},
                 {2, 1, 31, 0, Pass, false}, {4, 1, 31, 0, Pass, false}, {3, 1, 7, -1, None, false},
                 {9, 1, 7, -1, None, false}};
    const uint32_t live = MaterialBinding::LiveCount();
    for (const Case& c : cases)
    {
        ShadowFilterSettings settings;
        settings.kind = c.kind;
        settings.blur = c.blur;
        settings.assistantMaterial = settings.blurMaterial = &material;
        ModeShadowFilter filter(settings);
        EXPECT_EQ(filter.channelMask, c.mask) << c.kind;
        EXPECT_EQ(filter.value, c.value) << c.kind;
        EXPECT_EQ(filter.scale, 1.0f);
        EXPECT_EQ(filter.extra != nullptr && filter.extra->IsA(ShadowBlur::Id()), c.extra == Blur) << c.kind;
        EXPECT_EQ(filter.extra != nullptr && filter.extra->IsA(ShadowFilterPass::Id()), c.extra == Pass)
            << c.kind;
        EXPECT_EQ(filter.extra == nullptr, c.extra == None) << c.kind;
        EXPECT_TRUE(filter.IsA(ModeShadowFilter::Id(c.kind)));
        EXPECT_TRUE(filter.IsA(ShadowFilterKind::BaseId()));
        EXPECT_EQ(filter.IsA(ModeShadowFilter::Id(1)), c.kind == 1) << c.kind;

        // Builds a one-item 16 by 16 set; extraSet appears exactly when the filter has an extra
        // object, and scratchSet only for the kind-1 row.
        ShadowMapTargetSet set(16, 16, &filter, 1, nullptr);
        ASSERT_EQ(set.itemCount, 1u);
        ASSERT_NE(set.items[0].target, nullptr);
        EXPECT_EQ(set.items[0].target->surfaceFormats[0], plGfxFormat::R32F) << c.kind;
        EXPECT_NE(set.items[0].target->depth, nullptr) << c.kind;
        EXPECT_EQ(set.extraSet != nullptr, c.extra != None) << c.kind;
        EXPECT_EQ(set.scratchSet != nullptr, c.scratch) << c.kind;
        // A filter with an extra object filters the set and gives receivers a texture other than
        // the atlas; without one, receivers keep the atlas.
        EXPECT_EQ(filter.Filters(set), c.extra != None) << c.kind;
        const TextureHandle* atlas = set.items[0].target->colourTextures[0];
        EXPECT_EQ(filter.ReceiverTexture(set, atlas) != atlas, c.extra != None) << c.kind;
    }
    // Each ModeShadowFilter built in the loop must have released its material bindings by the time
    // it went out of scope.
    EXPECT_EQ(MaterialBinding::LiveCount(), live);
    // Kinds 2 and 4 share one filter; a kind-1 object without its assistant's material filters nothing
    // and its receivers keep the atlas.
    EXPECT_EQ(ModeShadowFilter::Id(2), ModeShadowFilter::Id(4));
    EXPECT_NE(ModeShadowFilter::Id(0), ModeShadowFilter::Id(1));
    ShadowFilterSettings bare;
    bare.kind = 1;
    // With no assistant material there is no extra object, so Filters is false, the atlas passes
    // through unchanged and FilterCell refuses.
    ModeShadowFilter unready(bare);
    ShadowMapTargetSet set(16, 16, &unready, 1, nullptr);
    const TextureHandle* atlas = set.items[0].target->colourTextures[0];
    EXPECT_FALSE(unready.Filters(set));
    EXPECT_EQ(unready.ReceiverTexture(set, atlas), atlas);
    EXPECT_FALSE(unready.FilterCell(&layer, set, atlas, 16.0f, {0.0f, 0.0f, 1.0f}));
}

// A camera's cell is filtered out of the atlas into the filter's own targets: the atlas is only ever
// read, never selected as a target.
TEST_F(ShadowFilterObjectsTest, FilteringACellReadsTheAtlasAndWritesOnlyItsOwnTargets)
{
    // Kind 2 takes the filter-pass path and kind 1 the blur path, both over a 1024 by 1024 set.
    for (uint32_t kind : {2u, 1u})
    {
        ShadowFilterSettings settings;
        settings.kind = kind;
        settings.blur = 1;
        settings.blurIterations = 2;
        settings.assistantMaterial = settings.blurMaterial = &material;
        ModeShadowFilter filter(settings);
        ShadowMapTargetSet set(1024, 1024, &filter, 1, nullptr);
        ASSERT_TRUE(filter.Filters(set)) << kind;
        const TextureHandle* atlas = set.items[0].target->colourTextures[0];
        const TextureHandle* own = set.extraSet->targets[0]->colourTextures[0];
        // Kind 2 has no scratch set, so its third texture entry is null and only the atlas and the
        // own texture can match.
        const TextureHandle* scratch =
            set.scratchSet ? set.scratchSet->targets[0]->colourTextures[0] : nullptr;
        layer.Reset(device);
        ASSERT_TRUE(filter.FilterCell(&layer, set, atlas, 1024.0f, {0.75f, 0.0f, 0.25f})) << kind;
        const auto* extra = static_cast<const ShadowFilterExtra*>(filter.extra);
        // Set indices: 0 is the atlas item's set, 1 the filter's extra set and 2 the scratch set;
        // "select 0" must never appear.
        const std::vector<std::string> names =
            Names(*extra, {atlas, own, scratch}, {set.items[0].set, set.extraSet, set.scratchSet});
        EXPECT_EQ(std::count(names.begin(), names.end(), "select 0"), 0) << kind;
        if (kind == 2)
        {
            // Into the own target's copy of the cell (viewport 768, 0, 256, 256), from the atlas.
            ASSERT_GE(names.size(), 4u);
            // The first record selects the own target, the second sets a viewport and the fourth
            // binds the atlas; the third is left unchecked.
            EXPECT_EQ(names[0], "select 1");
            EXPECT_EQ(names[1], "op " + std::to_string(RC_SET_VIEWPORT));
            EXPECT_EQ(names[3], "texture 0");
        }
        else
        {
            // The first step reads the atlas, every later one the own targets; both are written.
            EXPECT_EQ(std::count(names.begin(), names.end(), "texture 0"), 1);
            EXPECT_EQ(std::count(names.begin(), names.end(), "select 1"), 2);
            EXPECT_EQ(std::count(names.begin(), names.end(), "select 2"), 2);
        }
    }
}
