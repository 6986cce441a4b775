// Deferred lighting resources: the shared state blocks against hand-built ones and their reference
// counts, the pre-pass and light accumulation targets, the reduced-resolution answer and the renderer
// factory table capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/ConfigStore.h"
#include "display/qdGlTestDisplay.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkCommandLine.h"
#include "render/RenderCommand.h"
#include "render/SamplerBlock.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LightingRenderTarget.h"
#include "render/lighting/LightingSettings.h"
#include "render/lighting/LitTextureBlocks.h"
#include "render/lighting/MatrixLightTextures.h"
#include "app/ClassFactory.h"
#include "render/RendererFactory.h"
#include "render/lighting/ShadowMapTargets.h"

using namespace tarsktech::lighting;

namespace
{
// A SetRenderStates record built by hand: each {kind, value} expanded by the display layer.
std::vector<uint8_t> HandBuilt(std::initializer_list<std::pair<uint32_t, uint32_t>> settings)
{
    // Each row pairs a device value with its slot, the order rcWriteRenderStates takes them in; n
    // counts the rows filled across all settings.
    uint32_t entries[64][2];
    uint32_t n = 0;
    for (const auto& [kind, value] : settings)
    {
        // One material state may expand into several device slots; the expansion writes at most
        // four here, and each lands in its own row.
        MaterialRenderState s = {value, 0, kind};
        RenderStateSlot slots[4];
        const uint32_t got = qdExpandRenderState(&s, slots, 4);
        // The k < 4 bound keeps the copy inside slots even if the expansion reports more than
        // four.
        for (uint32_t k = 0; k < got && k < 4; ++k)
        {
            entries[n][0] = slots[k].deviceValue;
            entries[n][1] = slots[k].slot;
            ++n;
        }
    }
    // Sized in two calls with the same entries: the null buffer answers the byte count, then the
    // write fills exactly that many bytes.
    std::vector<uint8_t> out(rcWriteRenderStates(nullptr, 0, entries, n, false));
    rcWriteRenderStates(out.data(), static_cast<uint32_t>(out.size()), entries, n, false);
    return out;
}

// The size comes from the block's own command header, so a block of the wrong length fails before
// the memcmp reads past either buffer.
void ExpectBlock(const uint8_t* block, const std::vector<uint8_t>& want, const char* what)
{
    ASSERT_NE(block, nullptr) << what;
    ASSERT_EQ(RenderCommandSize(block), want.size()) << what;
    EXPECT_EQ(std::memcmp(block, want.data(), want.size()), 0) << what;
}
} // namespace

// Acquire hands out one shared object and raises its count, Release lowers it, and the blocks stay
// readable while any reference remains.
TEST(DeferredLightResources, BlocksMatchTheTablesAndLiveUntilTheLastRelease)
{
    ASSERT_EQ(DeferredLightResources::ReferenceCount(), 0u);
    DeferredLightResources* r = DeferredLightResources::Acquire(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->desc.category, "DeferredLightResources");
    EXPECT_EQ(r->desc.flags & 2u, 2u);
    // One value of kind 23 per variant v; each variant has three blocks per family at v * 3 + 0, 1
    // and 2, so index 6 is past the end.
    const uint32_t masks[2] = {0x1010100F, 0x10100F0F};
    for (uint32_t v = 0; v < 2; ++v)
    {
        const uint32_t m = masks[v];
        // In each family the three indices differ only in the kind 3 state: value 3 at +0, none at
        // +1, value 0 at +2.
        ExpectBlock(r->Unmasked(v * 3 + 0), HandBuilt({{23, m}, {1, 1}, {7, 1}, {3, 3}}), "unmasked 0");
        ExpectBlock(r->Unmasked(v * 3 + 1), HandBuilt({{23, m}, {1, 1}, {7, 1}}), "unmasked 1");
        ExpectBlock(r->Unmasked(v * 3 + 2), HandBuilt({{23, m}, {1, 1}, {7, 1}, {3, 0}}), "unmasked 2");
        // Stencil-tested blocks add kinds 5, 6, 21 and 22 around the unmasked states, and kind 7
        // takes 6 instead of 1.
        ExpectBlock(r->StencilTested(v * 3 + 0),
                    HandBuilt({{23, m}, {5, 2}, {1, 1}, {6, 1}, {7, 6}, {21, 0}, {22, 1}, {3, 3}}),
                    "stencil 0");
        ExpectBlock(r->StencilTested(v * 3 + 1),
                    HandBuilt({{23, m}, {5, 2}, {1, 1}, {6, 1}, {7, 6}, {21, 0}, {22, 1}}), "stencil 1");
        ExpectBlock(r->StencilTested(v * 3 + 2),
                    HandBuilt({{23, m}, {5, 2}, {1, 1}, {6, 1}, {7, 6}, {21, 0}, {22, 1}, {3, 0}}),
                    "stencil 2");
        // Volumes the viewer is outside of: front faces, depth tested, no stencil.
        ExpectBlock(r->FrontFaced(v * 3 + 0), HandBuilt({{23, m}, {5, 1}, {1, 2}, {6, 0}, {3, 3}}), "front 0");
        // Front-faced blocks have no kind 7 state, and kind 1 is 2 where the other two families
        // have 1.
        ExpectBlock(r->FrontFaced(v * 3 + 1), HandBuilt({{23, m}, {5, 1}, {1, 2}, {6, 0}}), "front 1");
        ExpectBlock(r->FrontFaced(v * 3 + 2), HandBuilt({{23, m}, {5, 1}, {1, 2}, {6, 0}, {3, 0}}), "front 2");
    }
    // The stencil clear takes no variant and holds no kind 23 state, so one block serves both
    // values of m.
    ExpectBlock(r->StencilClear(), HandBuilt({{5, 2}, {6, 1}, {11, 1}, {10, 1}}), "stencil clear");
    // The two masks differ in the blocks.
    EXPECT_NE(std::memcmp(r->Unmasked(0), r->Unmasked(3), RenderCommandSize(r->Unmasked(0))), 0);
    // Index 6 would be v = 2, beyond the two variants, and answers null rather than a block.
    EXPECT_EQ(r->Unmasked(6), nullptr);

    // With the object already alive, Acquire returns the same pointer; the first acquire plus
    // these two make a count of 3.
    EXPECT_EQ(DeferredLightResources::Acquire(nullptr), r);
    EXPECT_EQ(DeferredLightResources::Acquire(nullptr), r);
    EXPECT_EQ(DeferredLightResources::ReferenceCount(), 3u);
    // Two releases take 3 down to 1; the blocks must still match while that last reference holds.
    DeferredLightResources::Release();
    DeferredLightResources::Release();
    EXPECT_EQ(DeferredLightResources::ReferenceCount(), 1u);
    ExpectBlock(r->StencilClear(), HandBuilt({{5, 2}, {6, 1}, {11, 1}, {10, 1}}), "kept");
    DeferredLightResources::Release();
    EXPECT_EQ(DeferredLightResources::ReferenceCount(), 0u);
    DeferredLightResources::Release(); // one too many does nothing
    EXPECT_EQ(DeferredLightResources::ReferenceCount(), 0u);

    // A second shared block with a count of its own: it holds only kind 5 at value 0.
    const uint8_t* base = LightingBaseStateBlock::Acquire();
    ExpectBlock(base, HandBuilt({{5, 0}}), "base");
    // Two acquires and one release leave 1 here while DeferredLightResources stands at 0, so the
    // two counts are kept apart.
    EXPECT_EQ(LightingBaseStateBlock::Acquire(), base);
    LightingBaseStateBlock::Release();
    EXPECT_EQ(LightingBaseStateBlock::ReferenceCount(), 1u);
    LightingBaseStateBlock::Release();
    EXPECT_EQ(LightingBaseStateBlock::ReferenceCount(), 0u);
}

using DeferredTargetsTest = NullDisplayTest;

// A pre-pass borrows the offered depth buffer only when width and height both match it; otherwise
// it makes and owns a buffer of its own size.
TEST_F(DeferredTargetsTest, PrePassSharesADepthBufferOfItsSizeOnly)
{
    RenderTargetObject display(64, 32, nullptr, true);
    ASSERT_NE(display.depthBuffer, nullptr);
    const struct
    {
        uint16_t width, height;
        bool shares;
    } cases[] = {{64, 32, true}, {32, 32, false}, {64, 16, false}};
    for (const auto& c : cases)
    {
        std::unique_ptr<LightingRenderTarget> t(
            LightingRenderTarget::CreatePrePass(c.width, c.height, 3, display.depthBuffer, nullptr));
        ASSERT_NE(t->colourTarget, nullptr) << c.width;
        EXPECT_EQ(t->passFlags, 3u);
        EXPECT_EQ(t->colourTarget->colourSurfaces, 2u);
        EXPECT_EQ(t->colourTarget->colourBits, 32);
        EXPECT_EQ(t->colourTarget->surfaceFormats[0], plGfxFormat::A8R8G8B8);
        EXPECT_EQ(t->colourTarget->surfaceFormats[1], plGfxFormat::R32F);
        ASSERT_NE(t->depthBuffer, nullptr);
        EXPECT_EQ(t->colourTarget->depth, t->depthBuffer);
        // ownsDepth records which case happened: 0 for the borrowed buffer, 1 for one the pre-pass
        // made.
        EXPECT_EQ(t->ownsDepth, c.shares ? 0u : 1u) << c.width << "x" << c.height;
        EXPECT_EQ(t->depthBuffer == display.depthBuffer, c.shares);
        if (!c.shares)
        {
            // A buffer the pre-pass makes for itself is 24-bit with the flags value shown and
            // takes the pre-pass width.
            EXPECT_EQ(t->depthBuffer->depthBits, 24);
            EXPECT_EQ(t->depthBuffer->flags, 0x14001u);
            EXPECT_EQ(t->depthBuffer->width, c.width);
        }
        ASSERT_NE(t->targetSet, nullptr);
        EXPECT_EQ(t->targetSet->count, 1);
    }
    // The shared depth buffer survived every pre-pass.
    EXPECT_EQ(display.colourTarget->depth, display.depthBuffer);
    EXPECT_EQ(display.depthBuffer->referenceCount, 2u);
}

TEST_F(DeferredTargetsTest, LightAccumulationSurfacesByModeAndIndex)
{
    // With no depth buffer offered the pre-pass makes one, and every accumulation target below is
    // given that buffer.
    std::unique_ptr<LightingRenderTarget> pre(
        LightingRenderTarget::CreatePrePass(64, 64, 3, nullptr, nullptr));
    ASSERT_NE(pre->depthBuffer, nullptr);
    const struct
    {
        uint32_t mode, index;
        uint32_t surfaces;
        uint8_t bits;
        plGfxFormat format;
    } cases[] = {{1, 0, 2, 64, plGfxFormat::A16B16G16R16F},
                 {1, 1, 2, 32, plGfxFormat::A8R8G8B8},
                 {1, 2, 2, 32, plGfxFormat::A8R8G8B8},
                 {0, 0, 1, 32, plGfxFormat::A8R8G8B8},
                 {2, 0, 1, 32, plGfxFormat::A8R8G8B8}};
    for (const auto& c : cases)
    {
        // The index is passed by address and the target keeps that pointer as modeIndex, so index
        // must live as long as t; both end with the iteration.
        uint32_t index = c.index;
        std::unique_ptr<LightingRenderTarget> t(
            LightingRenderTarget::CreateLightAccumulation(64, 64, c.mode, &index, pre.get(), nullptr));
        ASSERT_NE(t->colourTarget, nullptr) << c.mode << "/" << c.index;
        EXPECT_EQ(t->modeIndex, &index);
        EXPECT_EQ(t->colourTarget->colourSurfaces, c.surfaces) << c.mode << "/" << c.index;
        EXPECT_EQ(t->colourTarget->colourBits, c.bits) << c.mode << "/" << c.index;
        for (uint32_t s = 0; s < c.surfaces; ++s)
            EXPECT_EQ(t->colourTarget->surfaceFormats[s], c.format) << c.mode << "/" << c.index;
        EXPECT_EQ(t->ownsDepth, 0u);
        EXPECT_EQ(t->colourTarget->depth, pre->depthBuffer); // depth-tested against the pre-pass
    }
}

TEST(DeferredTargets, ReducedResolutionAnswer)
{
    // Without the 0x40 flag no reduction is wanted and the viewport size comes back. With it, mode
    // 0 halves 800x600 to 400x300, mode 1 quarters it to 200x150, mode 2 clamps to the maximum
    // (640 and 1024 give 640x600) but answers false for 1024x1024, and mode 5 keeps 800x600 yet
    // answers true. An explicit 320x200 is halved to 160x100 only when the field before it is 1;
    // with 0 the viewport is halved.
    const struct
    {
        ReducedSizeSettings s;
        bool wanted;
        uint32_t w, h;
    } cases[] = {
        {{800, 600, 0, 0, 0, 0x00, 0, 0, 0}, false, 800, 600},
        {{800, 600, 0, 0, 0, 0x40, 0, 0, 0}, true, 400, 300},
        {{800, 600, 0, 0, 0, 0x40, 1, 0, 0}, true, 200, 150},
        {{800, 600, 0, 0, 0, 0x40, 2, 1024, 1024}, false, 800, 600}, // maximum above the viewport
        {{800, 600, 0, 0, 0, 0x40, 2, 640, 1024}, true, 640, 600},
        {{800, 600, 0, 0, 0, 0x40, 5, 0, 0}, true, 800, 600},
        {{800, 600, 1, 320, 200, 0x40, 0, 0, 0}, true, 160, 100}, // explicit size in light buffer mode 1
        {{800, 600, 0, 320, 200, 0x40, 0, 0, 0}, true, 400, 300},
    };
    for (const auto& c : cases)
    {
        // w and h start at 0, so even the unwanted cases fail unless the call writes back the
        // viewport size.
        uint32_t w = 0, h = 0;
        EXPECT_EQ(ComputeReducedSize(c.s, &w, &h), c.wanted) << c.s.reductionMode << "," << c.s.maxWidth;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(RendererFactoryTables, CapacityFromTheCommandLineElse32)
{
    ConfigStore::Create();
    // Tables from earlier tests are destroyed first so the checks see a freshly created one.
    RendererFactoryTables::DestroyAll();
    ClassFactoryTable* t = RendererFactoryTables::Create(RENDERER_OVERLAYS);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->capacity, 32u);
    EXPECT_TRUE(t->unsorted);
    EXPECT_EQ(t->count, 0u);
    RendererFactoryTables::DestroyAll();
    ConfigStore::Destroy();

    // The command line is set and parsed, then read into a new ConfigStore, before any table is
    // created; all four kinds then get capacity 7 instead of 32.
    const char* argv[] = {"korvo", "mmrf=7"};
    qkFreeCommandLine();
    qkSetCommandLineArgs(2, argv);
    qkParseCommandLine();
    ConfigStore::Create();
    ConfigStore::ReadCommandLine();
    ClassFactoryTable* tables[] = {RendererFactoryTables::Create(RENDERER_ACTOR_PARTICLES),
                                   RendererFactoryTables::Create(RENDERER_PARTICLES),
                                   RendererFactoryTables::Create(RENDERER_OVERLAYS),
                                   RendererFactoryTables::Create(RENDERER_HALOS)};
    for (ClassFactoryTable* table : tables)
    {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->capacity, 7u);
        ASSERT_NE(table->entries, nullptr);
    }
    // Get answers the very table Create made for that kind.
    EXPECT_EQ(tables[1], RendererFactoryTables::Get(RENDERER_PARTICLES));
    // Registration keeps them sorted by hash.
    ASSERT_NE(RegisterFactory(tables[3], "b", 4, true, 0, 8, nullptr, nullptr), nullptr);
    // Two distinct names give two entries; their order is checked by hash, not by the order they
    // were registered in.
    ASSERT_NE(RegisterFactory(tables[3], "a", 4, true, 0, 8, nullptr, nullptr), nullptr);
    EXPECT_LT(tables[3]->entries[0].nameHash, tables[3]->entries[1].nameHash);
    RendererFactoryTables::DestroyAll();
    // After DestroyAll, Get answers null, so a table pointer kept past this point must not be
    // used.
    EXPECT_EQ(RendererFactoryTables::Get(RENDERER_HALOS), nullptr);
    ConfigStore::Destroy();
    // The command line is freed and cleared so later tests do not see mmrf=7.
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);
}

class DeferredTargetsGlTest : public GlPixelTest
{
};

TEST_F(DeferredTargetsGlTest, TargetsAreMadeWithTheirFormats)
{
    std::unique_ptr<LightingRenderTarget> pre(
        LightingRenderTarget::CreatePrePass(32, 32, 3, nullptr, nullptr));
    ASSERT_NE(pre->colourTarget, nullptr);
    EXPECT_EQ(pre->colourTarget->surfaceFormats[0], plGfxFormat::A8R8G8B8);
    EXPECT_EQ(pre->colourTarget->surfaceFormats[1], plGfxFormat::R32F);
    ASSERT_NE(pre->depthBuffer, nullptr);
    // On the GL device the pre-pass depth buffer is D24S8, so it carries stencil as well as depth.
    EXPECT_EQ(pre->depthBuffer->format, plGfxFormat::D24S8);
    EXPECT_NE(pre->GetColourTexture(0), nullptr);
    EXPECT_NE(pre->GetColourTexture(1), nullptr);
    uint32_t index = 0;
    std::unique_ptr<LightingRenderTarget> acc(
        LightingRenderTarget::CreateLightAccumulation(32, 32, 1, &index, pre.get(), nullptr));
    ASSERT_NE(acc->colourTarget, nullptr);
    EXPECT_EQ(acc->colourTarget->surfaceFormats[0], plGfxFormat::A16B16G16R16F);
    EXPECT_EQ(acc->colourTarget->surfaceFormats[1], plGfxFormat::A16B16G16R16F);
    EXPECT_EQ(acc->colourTarget->depth, pre->depthBuffer);
    // Both draw: select and clear each, and read a pixel back.
    ASSERT_EQ(qdSetRenderTarget(pre->colourTarget, 255, 0, 0, 255, 1.0f, 0,
                                QD_RTCLEAR_COLOUR | QD_RTCLEAR_DEPTH | QD_RTCLEAR_STENCIL),
              1);
    // Only the colour is cleared here; this target's depth is the pre-pass buffer cleared in the
    // call just before.
    ASSERT_EQ(qdSetRenderTarget(acc->colourTarget, 0, 255, 0, 255, 1.0f, 0, QD_RTCLEAR_COLOUR), 1);
    // The default target is selected again before pre and acc are destroyed at the end of the
    // scope.
    qdSelectDefaultTarget();
}

TEST_F(DeferredTargetsTest, ShadowFilterKindsMakeTheirTargets)
{
    using V = ShadowFilterKind::TargetVariant;
    const struct
    {
        V variant;
        uint32_t precision, filter;
        plGfxFormat format;
        uint8_t bits;
        bool depth;
    } cases[] = {
        {V::PlainFloat, 0, 0, plGfxFormat::R32F, 32, false},
        {V::FloatWithDepth, 0, 0, plGfxFormat::R32F, 32, true},
        {V::Filtered, 0, 2, plGfxFormat::G16R16F, 32, true},
        {V::Filtered, 1, 2, plGfxFormat::G32R32F, 64, true},
        {V::Filtered, 0, 0, plGfxFormat::X8R8G8B8, 32, true},
        {V::Filtered, 1, 4, plGfxFormat::A16B16G16R16F, 64, true},
    };
    for (const auto& c : cases)
    {
        ShadowFilterKind kind(c.variant, c.precision, c.filter);
        EXPECT_TRUE(kind.IsA(ShadowFilterKind::BaseId()));
        // IsA takes an identity address; the address of an unrelated object must not match.
        EXPECT_FALSE(kind.IsA(&c));
        ShadowMapTargetSet set(64, 64, &kind, 3, nullptr);
        ASSERT_EQ(set.itemCount, 3u);
        EXPECT_EQ(set.extraSet, nullptr);
        for (uint32_t i = 0; i < 3; ++i)
        {
            const auto& item = set.items[i];
            ASSERT_NE(item.target, nullptr) << int(c.variant) << "/" << c.filter;
            EXPECT_EQ(item.kind, &kind);
            EXPECT_EQ(item.target->surfaceFormats[0], c.format) << int(c.variant) << "/" << c.filter;
            EXPECT_EQ(item.target->colourBits, c.bits);
            EXPECT_EQ(item.target->depth != nullptr, c.depth) << int(c.variant) << "/" << c.filter;
            // The depth pointer is checked again so a failed expectation above does not lead to
            // reading through null.
            if (c.depth && item.target->depth)
            {
                EXPECT_EQ(item.target->depth->depthBits, 24);
            }
            // Every item gets its own one-target set whose only entry is the item's target.
            ASSERT_NE(item.set, nullptr);
            EXPECT_EQ(item.set->count, 1);
            EXPECT_EQ(item.set->targets[0], item.target);
        }
    }
    // An extra object with channel bit 3 makes one extra target.
    ShadowFilterKind withExtra(V::Filtered, 0, 2);
    withExtra.extra = new ShadowFilterKind(V::PlainFloat, 0, 0);
    // Channel bit 3, value 8, is what brings in the extra target; with the mask 0 below, extraSet
    // stays null.
    withExtra.channelMask = 8;
    // Counting live targets shows two items plus one extra, 3 in all, made by the set and all
    // released when it leaves scope.
    const uint32_t before = qdRenderTargetCount();
    {
        ShadowMapTargetSet set(32, 32, &withExtra, 2, nullptr);
        ASSERT_NE(set.extraSet, nullptr);
        EXPECT_EQ(set.extraSet->targets[0]->surfaceFormats[0], plGfxFormat::R32F);
        EXPECT_EQ(qdRenderTargetCount(), before + 3);
    }
    EXPECT_EQ(qdRenderTargetCount(), before);
    withExtra.channelMask = 0;
    ShadowMapTargetSet none(32, 32, &withExtra, 1, nullptr);
    EXPECT_EQ(none.extraSet, nullptr);
}

TEST_F(DeferredTargetsTest, MatrixLightTextureBlock)
{
    std::unique_ptr<LightingRenderTarget> pre(
        LightingRenderTarget::CreatePrePass(64, 64, 3, nullptr, nullptr));
    uint32_t index = 0;
    std::unique_ptr<LightingRenderTarget> acc(
        LightingRenderTarget::CreateLightAccumulation(64, 64, 1, &index, pre.get(), nullptr));
    RenderTargetObject reduced(32, 32, nullptr, true);
    const uint8_t blockA[4] = {RC_SET_PASS, 0, 0, 0};
    alignas(8) uint8_t arena[512];
    PassCommandBuffer buffer = {arena, arena + sizeof arena, arena};

    // With mode flags 0 and no reduced target, the input block blockA is returned as is and the
    // buffer position does not move.
    MatrixLightTextureInputs in = {blockA, nullptr, pre.get(), acc.get(), 0, 0};
    EXPECT_EQ(BuildMatrixLightTextureBlock(buffer, in), blockA);
    EXPECT_EQ(buffer.position, arena);

    // Two stages: the pre-pass float surface (no reduced target) and its colour surface.
    in.modeFlags = 0x1000;
    // Built at the buffer's start, since the earlier call consumed nothing.
    const uint8_t* full = BuildMatrixLightTextureBlock(buffer, in);
    ASSERT_EQ(full, arena);
    // Seven stages: 0 and 1 the pre-pass float then colour surfaces, 2 to 4 empty, 5 and 6 the two
    // accumulation surfaces.
    const TextureHandle* want[7] = {
        pre->GetColourTexture(1), pre->GetColourTexture(0), nullptr, nullptr, nullptr,
        acc->GetColourTexture(0), acc->GetColourTexture(1)};
    SamplerSettings s[7];
    for (SamplerSettings& x : s)
        x.address = 7, x.filter = 1;
    // The expected block is measured with a null buffer, then written, every stage set to address
    // 7 and filter 1.
    std::vector<uint8_t> expect(BuildSamplerBlock(want, s, 0, 7, nullptr, 0, true, 0, SAMPLER_FORCE_FILTER));
    BuildSamplerBlock(want, s, 0, 7, expect.data(), static_cast<uint32_t>(expect.size()), true, 0,
                      SAMPLER_FORCE_FILTER);
    ASSERT_EQ(RenderCommandSize(full), expect.size());
    EXPECT_EQ(std::memcmp(full, expect.data(), expect.size()), 0);

    // Clearing 0x1000 and giving a reduced target drops to two stages, with the reduced target's
    // depth texture on stage 0 in place of the pre-pass float surface.
    in.modeFlags = 0;
    in.reduced = &reduced;
    const uint8_t* two = BuildMatrixLightTextureBlock(buffer, in);
    ASSERT_NE(two, nullptr);
    const TextureHandle* want2[2] = {reduced.GetDepthTexture(), pre->GetColourTexture(0)};
    std::vector<uint8_t> expect2(
        BuildSamplerBlock(want2, s, 0, 2, nullptr, 0, true, 0, SAMPLER_FORCE_FILTER));
    BuildSamplerBlock(want2, s, 0, 2, expect2.data(), static_cast<uint32_t>(expect2.size()), true, 0,
                      SAMPLER_FORCE_FILTER);
    EXPECT_EQ(std::memcmp(two, expect2.data(), expect2.size()), 0);

    // No room: no block.
    PassCommandBuffer small = {arena, arena + 8, arena};
    EXPECT_EQ(BuildMatrixLightTextureBlock(small, in), nullptr);
}

namespace
{
// Puts each texture on its given stage among eight, leaving the rest null, and builds count stages
// with the InitEight settings; stage indices must be below 8.
std::vector<uint8_t>
HandBuiltSamplers(std::initializer_list<std::pair<uint32_t, const TextureHandle*>> stages, uint32_t count)
{
    const TextureHandle* textures[8] = {};
    for (const auto& s : stages)
        textures[s.first] = s.second;
    SamplerSettings settings[8];
    SamplerSettings::InitEight(settings);
    std::vector<uint8_t> out(
        BuildSamplerBlock(textures, settings, 0, count, nullptr, 0, true, 0, SAMPLER_FORCE_FILTER));
    BuildSamplerBlock(textures, settings, 0, count, out.data(), uint32_t(out.size()), true, 0,
                      SAMPLER_FORCE_FILTER);
    return out;
}

// Only the first want.size() bytes of the block are compared, so the block's length is not checked
// here.
void ExpectSamplers(const uint8_t* block, const std::vector<uint8_t>& want, const char* what, uint32_t flags)
{
    ASSERT_NE(block, nullptr) << what << " " << flags;
    EXPECT_EQ(std::vector<uint8_t>(block, block + want.size()), want) << what << " " << flags;
}
} // namespace

TEST_F(DeferredTargetsTest, LitTextureBlocksBindTheDeferredSurfacesOnTheirStages)
{
    SamplerSettings eight[8];
    // Every field is filled with a non-default value first, so the checks show InitEight
    // overwrites all of them.
    for (SamplerSettings& s : eight)
        s = {7, 2, 4, 1.5f, 0xFFFFFFFF};
    SamplerSettings::InitEight(eight);
    for (const SamplerSettings& s : eight)
    {
        EXPECT_EQ(s.address, 0);
        EXPECT_EQ(s.filter, 5);
        EXPECT_EQ(s.anisotropy, 0);
        EXPECT_EQ(s.lodBias, 0.0f);
        EXPECT_EQ(s.border, 0u);
    }

    std::unique_ptr<LightingRenderTarget> pre(
        LightingRenderTarget::CreatePrePass(32, 32, 3, nullptr, nullptr));
    // In mode 1 the accumulation target has a second surface a1, in mode 0 none; that decides
    // stage 7 of block B and the shape of the third block.
    const uint32_t index = 1;
    for (uint32_t mode : {1u, 0u})
    {
        std::unique_ptr<LightingRenderTarget> acc(
            LightingRenderTarget::CreateLightAccumulation(32, 32, mode, &index, pre.get(), nullptr));
        ASSERT_NE(acc->GetColourTexture(0), nullptr);
        const TextureHandle* p0 = pre->GetColourTexture(0);
        const TextureHandle* p1 = pre->GetColourTexture(1);
        const TextureHandle* a0 = acc->GetColourTexture(0);
        const TextureHandle* a1 = acc->GetColourTexture(1);
        ASSERT_EQ(a1 != nullptr, mode == 1);
        for (uint32_t flags : {0u, uint32_t(LIT_TWO_LIGHT_SURFACES), uint32_t(LIT_LIGHT_INPUTS)})
        {
            // A fresh arena for each build, so each Build starts from empty storage.
            uint8_t storage[1024];
            PassCommandBuffer arena = {storage, storage + sizeof storage, storage};
            const LitTextureBlockSet b = LitTextureBlocks::Build(arena, {pre.get(), acc.get(), flags});
            // LIT_LIGHT_INPUTS makes block B the same pointer as A, with the accumulation surfaces
            // on stages 6 and 7; otherwise A holds only the pre-pass surfaces and B adds them,
            // with stage 7 filled only under LIT_TWO_LIGHT_SURFACES.
            if (flags & LIT_LIGHT_INPUTS)
            {
                ExpectSamplers(b.blockA, HandBuiltSamplers({{0, p1}, {1, p0}, {6, a0}, {7, a1}}, 8), "A",
                               flags);
                EXPECT_EQ(b.blockB, b.blockA);
            }
            else
            {
                ExpectSamplers(b.blockA, HandBuiltSamplers({{0, p1}, {1, p0}}, 8), "A", flags);
                const TextureHandle* seventh = (flags & LIT_TWO_LIGHT_SURFACES) ? a1 : nullptr;
                ExpectSamplers(b.blockB, HandBuiltSamplers({{0, p1}, {1, p0}, {6, a0}, {7, seventh}}, 8), "B",
                               flags);
            }
            // The third block ignores the flags: three stages when a1 exists, otherwise two, with
            // the pre-pass colour surface after the accumulation surfaces.
            if (a1)
                ExpectSamplers(b.third, HandBuiltSamplers({{0, a0}, {1, a1}, {2, p0}}, 3), "third", flags);
            else
                ExpectSamplers(b.third, HandBuiltSamplers({{0, a0}, {1, p0}}, 2), "third", flags);
        }
    }
    // An arena without room leaves the blocks null.
    uint8_t small[8];
    PassCommandBuffer tight = {small, small + sizeof small, small};
    // Eight bytes hold no block, and with no accumulation target as well, both blockA and third
    // come back null.
    const LitTextureBlockSet none = LitTextureBlocks::Build(tight, {pre.get(), nullptr, 0});
    EXPECT_EQ(none.blockA, nullptr);
    EXPECT_EQ(none.third, nullptr);
}
