// The lit world mode from in-memory settings: the flags, the pass list and its layers, masks, clears and
// states, the frame's field-of-view guard, rebuilding after world event -1, and the prop class and auto
// clear that follow the live lit modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "display/qdRenderState.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/Renderable.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/MainPasses.h"
#include "render/lighting/ScreenSpaceShadowPass.h"
#include "world/CFBehaviour.h"
#include "world/WorldNodePools.h"
#include "support/RenderBlockBuilder.h"

namespace lit = tarsktech::lighting;

namespace
{
// Every pass's two layer slots take the given masks.
struct LitSettingsTables
{
    lit::LayerSettings layers[2];
    lit::PassSettings passes[lit::PASS_NAME_COUNT];
    lit::PrePassOptions prePass = {0, 0};

    // Each pass record gets its own index and shares both layer slots, each with the given bucket
    // and layer masks.
    explicit LitSettingsTables(uint32_t bucketMask = 0x0FFF, uint32_t layerMask = 0xFFFFFF)
    {
        layers[0] = {0, bucketMask, layerMask};
        layers[1] = {1, bucketMask, layerMask};
        for (uint32_t i = 0; i < lit::PASS_NAME_COUNT; ++i)
            passes[i] = {i, layers, 2};
    }
    // The links point into this object's arrays, so the tables must stay alive for as long as any
    // settings or mode reads them. The tests keep them in the same scope as the mode.
    lit::LightingSettingsLinks Links()
    {
        lit::LightingSettingsLinks l;
        l.passes = passes;
        l.passCount = lit::PASS_NAME_COUNT;
        l.prePass = &prePass;
        return l;
    }
};

// Default settings with only lighting switched on. The cases switch on the rest.
lit::WorldLightingSettings LitOn()
{
    lit::WorldLightingSettings s;
    s.lightingOn = 1;
    return s;
}

class LitModeTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        ConfigStore::Create();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(16);
        lit::RegisterPropBehaviourClass(false);
        // Flags and buffer sizes are computed against a 640×480 display. The override is reset to
        // 0×0 on tear-down so it does not leak into later tests.
        lit::LitWorldMode::SetDisplaySizeOverride(640, 480);
    }
    void TearDown() override
    {
        lit::LitWorldMode::SetDisplaySizeOverride(0, 0);
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ConfigStore::Destroy();
        NullDisplayTest::TearDown();
    }
    // Maps each viewport layer's name hash back to a known name, or "?" when none matches, so a
    // failed comparison shows which layers were built.
    static std::vector<std::string> LayerNames(lit::LitWorldMode& mode)
    {
        static const char* const kKnown[] = {"Shadow Map Generation",
                                             "Geometry Pre-pass",
                                             "Reduced Resolution Downsize",
                                             "Screen Space Shadow Mapping",
                                             "Matrix Light Accumulation",
                                             "Light Accumulation",
                                             "Upsize Lighting Result And/Or Restore Z",
                                             "Solid",
                                             "Deferred Decals",
                                             "Alpha",
                                             "Post Processing",
                                             "2D Overlays"};
        std::vector<std::string> out;
        for (uint32_t i = 0; i < mode.viewport.LayerCount(); ++i)
        {
            std::string name = "?";
            for (const char* k : kKnown)
                if (qkNameHash(k) == mode.viewport.Layer(i)->nameHash)
                    name = k;
            out.push_back(name);
        }
        return out;
    }
};
} // namespace

TEST(LitSettings, FlagsFollowTheSettings)
{
    struct Case
    {
        const char* what;
        void (*set)(lit::WorldLightingSettings&);
        // The display size passed to ComputeLitFlags. Every row uses 640×480.
        uint32_t display[2];
        uint32_t want;
    };
    // Deferred lighting needs both deferred bytes and yields 0x4, and forward yields 0x2. Shadow
    // maps add 0x10 and 0x20 only when they are usable. Reduced matrix lights add 0x8, 0x40 and
    // 0x100.
    const Case cases[] = {
        {"lighting off",
         [](lit::WorldLightingSettings& s) { s.lightingOn = 0, s.forwardMain = 1; },
         {640, 480},
         0},
        {"deferred and forward",
         [](lit::WorldLightingSettings& s) { s.forwardMain = 1, s.deferred[0] = s.deferred[1] = 1; },
         {640, 480},
         0x2 | 0x4},
        {"one deferred byte is not deferred",
         [](lit::WorldLightingSettings& s) { s.deferred[0] = 1; },
         {640, 480},
         0},
        {"screen-space shadows without shadow maps",
         [](lit::WorldLightingSettings& s) { s.deferred[0] = s.deferred[1] = 1, s.screenShadows = 1; },
         {640, 480},
         0x4},
        {"shadow maps and screen-space shadows",
         [](lit::WorldLightingSettings& s)
         {
             s.deferred[0] = s.deferred[1] = 1, s.screenShadows = 1;
             s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 1024, s.shadowStreams = 2;
         },
         {640, 480},
         0x4 | 0x10 | 0x20},
        {"no shadow-map streams",
         [](lit::WorldLightingSettings& s)
         { s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 1024, s.shadowStreams = 0; },
         {640, 480},
         0},
        {"shadow map past what the device allows",
         [](lit::WorldLightingSettings& s)
         { s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 70000, s.shadowStreams = 1; },
         {640, 480},
         0},
        {"stream budget whose bytes overflow 32 bits",
         [](lit::WorldLightingSettings& s)
         {
             s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 512, s.shadowStreams = 1;
             // 0x400000 × 1024 is exactly 2^32, one past the 32-bit range, so the whole setup is
             // expected to give no flags at all.
             s.streamBufferK = 0x400000;
         },
         {640, 480},
         0},
        {"matrix lights reduced by half",
         [](lit::WorldLightingSettings& s) {
             s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.reducedAllowed = 1, s.matrixReduced = 1;
         },
         {640, 480},
         0x4 | 0x8 | 0x40 | 0x100},
        {"mode 2 with a maximum above the display",
         [](lit::WorldLightingSettings& s)
         {
             s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.reducedAllowed = 1, s.matrixReduced = 1;
             // Reduction mode 2 with a 4096×4096 maximum, which is larger than the 640×480
             // display, drops the reduced flags and keeps only 0x4 and 0x8.
             s.reductionMode = 2, s.maxReducedWidth = 4096, s.maxReducedHeight = 4096;
         },
         {640, 480},
         0x4 | 0x8},
        {"light buffer mode 1, format 1",
         [](lit::WorldLightingSettings& s) { s.lightBufferMode = 1, s.lightBufferFormat = 1; },
         {640, 480},
         0x800 | 0x1000},
        {"light buffer mode 1, format 0",
         [](lit::WorldLightingSettings& s) { s.lightBufferMode = 1, s.lightBufferFormat = 0; },
         {640, 480},
         0x800},
        {"post-processing", [](lit::WorldLightingSettings& s) { s.postProcessingOn = 1; }, {640, 480}, 0x400},
    };
    for (const Case& c : cases)
    {
        lit::WorldLightingSettings s = LitOn();
        c.set(s);
        // The reduced width and height come back through these pointers, but this test checks only
        // the flags.
        uint16_t w = 0, h = 0;
        EXPECT_EQ(lit::ComputeLitFlags(s, c.display[0], c.display[1], lit::ShadowLimits(), &w, &h), c.want)
            << c.what;
    }
}

TEST(LitSettings, EntityDataIsReadAtItsOffsetsAndShortDataRefused)
{
    std::vector<uint8_t> data(lit::kLightingSettingsSize, 0);
    data[0] = 1, data[1] = 1, data[2] = 0x10, data[3] = 0x20, data[4] = 0x30;
    data[96] = 1, data[103] = 1, data[106] = 1;
    // With the byte at 228 set to 2, the test expects lightBufferFormat to read 2.
    data[224] = 1, data[228] = 2;
    data[238] = 0x20, data[239] = 0x03; // 800
    data[244] = 1;
    data[53] = 1, data[60] = 0x78, data[61] = 0x56, data[62] = 0x34, data[63] = 0x12; // the blur's material
    lit::WorldLightingSettings s;
    // No links are given, so only the fixed offsets are read.
    ASSERT_TRUE(lit::ReadWorldLightingSettings(data.data(), uint32_t(data.size()), {}, &s));
    EXPECT_EQ(s.lightingOn, 1);
    EXPECT_EQ(s.mainClear[1], 0x20);
    EXPECT_EQ(s.forwardMain, 1);
    EXPECT_EQ(s.deferred[1], 1);
    EXPECT_EQ(s.lightBufferFormat, 2u);
    EXPECT_EQ(s.explicitWidth, 800);
    EXPECT_EQ(s.postProcessingOn, 1u);
    EXPECT_EQ(s.shadowFilterBlur, 1);
    EXPECT_EQ(s.shadowBlurMaterialHash, 0x12345678u);

    // 100 bytes is shorter than the record, so the read is refused and the output is still reset,
    // leaving lighting off.
    EXPECT_FALSE(lit::ReadWorldLightingSettings(data.data(), 100, {}, &s));
    EXPECT_EQ(s.lightingOn, 0);
    // A null record of length 0 is accepted and yields the defaults.
    EXPECT_TRUE(lit::ReadWorldLightingSettings(nullptr, 0, {}, &s));
    EXPECT_EQ(s.lightingOn, 0);
}

TEST(LitSettings, PassNamesAndMissingRecordsGiveZeroMasks)
{
    const char* const names[] = {"Shadow Map Generation",
                                 "Geometry Pre-pass",
                                 "Reduced Resolution Downsize",
                                 "Screen Space Shadow Mapping",
                                 "Matrix Light Accumulation",
                                 "Light Accumulation",
                                 "Upsize Lighting Result And/Or Restore Z",
                                 "Main Pass (Deferred Lit)",
                                 "Main Pass (Forward Lit)",
                                 "Post Processing",
                                 "2D Overlays"};
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_STREQ(lit::PassName(i), names[i]);
    // There are names for indices 0 to 10 only, and any index past that gives null.
    EXPECT_EQ(lit::PassName(11), nullptr);

    lit::LayerSettings one[] = {{0, 0xFFFF, 0xFFFFFFFF}};
    // Pass 5 appears twice. The first record, which has one layer slot, is the one whose masks are
    // read.
    lit::PassSettings passes[] = {{5, one, 1}, {5, nullptr, 0}};
    lit::LightingSettingsLinks links;
    links.passes = passes;
    links.passCount = 2;
    uint32_t b = 1, l = 1;
    // The bucket mask is cut to twelve bits with bits 1 to 4 cleared, so 0xFFFF becomes 0xFFF &
    // ~0x1E = 0xFE1. The layer mask is cut to 24 bits, so 0xFFFFFFFF becomes 0xFFFFFF.
    EXPECT_TRUE(lit::PassLayerMasks(links, 5, 0, &b, &l));
    EXPECT_EQ(b, 0xFE1u); // buckets 1-4 hold lights
    EXPECT_EQ(l, 0xFFFFFFu);
    // Every failed lookup zeroes both outputs, so a caller may use them without checking the
    // return.
    EXPECT_FALSE(lit::PassLayerMasks(links, 5, 1, &b, &l)); // no slot 1
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(l, 0u);
    EXPECT_FALSE(lit::PassLayerMasks(links, 7, 0, &b, &l)); // no pass 7
    EXPECT_EQ(b | l, 0u);
}

TEST(LitPasses, DownsizeOffsetsCentreTheSamples)
{
    const struct
    {
        uint32_t registers, n;
        float m;
    } cases[] = {{4, 2, -0.5f}, {9, 3, -1.0f}, {16, 4, -1.5f}, {8, 0, 0.0f}};
    for (const auto& c : cases)
    {
        float out[16][4] = {};
        // The return is the number of offsets written. For 9 registers, row 0 column 2 holds
        // (−1/100, 1/50, 0): rows are scaled by the first size and columns by the second.
        ASSERT_EQ(lit::DownsizeOffsets(c.registers, 100.0f, 50.0f, out), c.n * c.n) << c.registers;
        for (uint32_t r = 0; r < c.n; ++r)
            for (uint32_t col = 0; col < c.n; ++col)
            {
                EXPECT_FLOAT_EQ(out[r * c.n + col][0], (c.m + float(r)) / 100.0f);
                EXPECT_FLOAT_EQ(out[r * c.n + col][1], (c.m + float(col)) / 50.0f);
                EXPECT_EQ(out[r * c.n + col][2], 0.0f);
            }
    }
}

TEST(LitPasses, DecalStatesInTheirOrder)
{
    lit::StateSetting s[20];
    const lit::StateSetting want[] = {{23, 0}, {5, 0},  {0, 0},    {1, 2},    {2, 1},    {3, 7},
                                      {6, 2},  {10, 6}, {12, 255}, {13, 255}, {20, 255}, {17, 7},
                                      {14, 1}, {7, 1},  {8, 255},  {21, 1},   {22, 0},   {4, 1}};
    // DecalStates writes 18 settings in a fixed order and returns the count. The array of 20
    // leaves room to spare.
    ASSERT_EQ(lit::DeferredLitPass::DecalStates(s), 18u);
    for (uint32_t i = 0; i < 18; ++i)
    {
        EXPECT_EQ(s[i].kind, want[i].kind) << i;
        EXPECT_EQ(s[i].value, want[i].value) << i;
    }
}

TEST_F(LitModeTest, LightingOffBuildsNothingAndLeavesPropsPlain)
{
    lit::LitWorldMode mode;
    mode.ApplyLightingSettings(lit::WorldLightingSettings());
    mode.InitialiseWorldStage(0);
    EXPECT_FALSE(mode.LightingOn());
    EXPECT_EQ(mode.passes.Count(), 0u);
    EXPECT_EQ(mode.viewport.LayerCount(), 0u);
    // With lighting off, the mode is not counted as live and does not swap in the lit prop class.
    EXPECT_EQ(lit::LitWorldMode::LiveCount(), 0u);
    const ClassFactoryEntry* prop = FindBehaviourClass(qkNameHash("CFBehaviourProp"));
    ASSERT_NE(prop, nullptr);
    EXPECT_NE(prop->size, uint32_t(sizeof(lit::LitProp)));
}

TEST_F(LitModeTest, PassListLayersMasksAndClears)
{
    struct Case
    {
        const char* what;
        void (*set)(lit::WorldLightingSettings&);
        std::vector<std::string> layers;
        uint32_t mainIndex, mainClear;
    };
    // The main pass clears with 63 when forward has a clear colour, 48 when forward has none, 15
    // when deferred has a clear colour and 0 when deferred has none. The clear colour is
    // 0xFF112233 only when it was given, and opaque black otherwise.
    const Case cases[] = {
        {"forward, clear colour given",
         [](lit::WorldLightingSettings& s) { s.forwardMain = 1, s.mainClearGiven = 1; },
         {"Solid", "Alpha", "2D Overlays"},
         8,
         63},
        {"forward without a clear colour, with a viewport manager",
         [](lit::WorldLightingSettings& s) { s.forwardMain = 1, s.viewportManagerEnabled = 1; },
         {"Solid", "Alpha", "2D Overlays"},
         8,
         48},
        {"deferred and forward",
         [](lit::WorldLightingSettings& s) { s.forwardMain = 1, s.deferred[0] = s.deferred[1] = 1; },
         {"Geometry Pre-pass", "Light Accumulation", "Solid", "Alpha", "2D Overlays"},
         8,
         48},
        {"deferred with matrix lights and post-processing, clear colour given",
         [](lit::WorldLightingSettings& s)
         {
             s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.postProcessingOn = 1;
             s.mainClearGiven = 1;
         },
         {"Geometry Pre-pass", "Matrix Light Accumulation", "Light Accumulation", "Solid", "Deferred Decals",
          "Alpha", "Post Processing", "2D Overlays"},
         7,
         15},
        {"deferred without a clear colour",
         [](lit::WorldLightingSettings& s) { s.deferred[0] = s.deferred[1] = 1; },
         {"Geometry Pre-pass", "Light Accumulation", "Solid", "Deferred Decals", "Alpha", "2D Overlays"},
         7,
         0},
        {"reduced matrix lights",
         [](lit::WorldLightingSettings& s) {
             s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.reducedAllowed = 1, s.matrixReduced = 1;
         },
         {"Geometry Pre-pass", "Reduced Resolution Downsize", "Matrix Light Accumulation",
          "Upsize Lighting Result And/Or Restore Z", "Light Accumulation", "Solid", "Deferred Decals",
          "Alpha", "2D Overlays"},
         7,
         0},
    };
    for (const Case& c : cases)
    {
        // The over-wide masks are cut to 0xFE1 and 0xFFFFFF by the same rules PassLayerMasks
        // applies.
        LitSettingsTables tables(0xFFFF, 0xFFFFFFFF);
        lit::WorldLightingSettings s = LitOn();
        c.set(s);
        // The three bytes 0x11, 0x22 and 0x33 appear as 0xFF112233 when the colour is given.
        s.mainClear[0] = 0x11, s.mainClear[1] = 0x22, s.mainClear[2] = 0x33;
        s.links = tables.Links();
        lit::LitWorldMode mode;
        mode.ApplyLightingSettings(s);
        mode.InitialiseWorldStage(0);
        EXPECT_EQ(LayerNames(mode), c.layers) << c.what;
        lit::SolidAlphaPass* main = nullptr;
        for (lit::LightingPass* p : mode.passes)
        {
            EXPECT_EQ(p->nameHash, qkNameHash(lit::PassName(p->passIndex))) << c.what;
            // Indices 7 and 8 are the deferred-lit and forward-lit main passes. Overlays,
            // downsize, upsize and post-processing are left out of the bucket mask check.
            if (p->passIndex == 7 || p->passIndex == 8)
                main = static_cast<lit::SolidAlphaPass*>(p);
            else if (p->passIndex != lit::PASS_OVERLAYS && p->passIndex != lit::PASS_DOWNSIZE &&
                     p->passIndex != lit::PASS_UPSIZE && p->passIndex != lit::PASS_POST_PROCESSING)
                EXPECT_EQ(p->bucketMask, 0xFE1) << c.what << " " << int(p->passIndex);
        }
        ASSERT_NE(main, nullptr) << c.what;
        EXPECT_EQ(main->passIndex, c.mainIndex) << c.what;
        EXPECT_EQ(main->clearFlags, c.mainClear) << c.what;
        EXPECT_EQ(main->clearColour, c.mainClear == 15 || c.mainClear == 63 ? 0xFF112233u : 0xFF000000u)
            << c.what;
        // Whatever is configured, the main pass draws buckets 5 to 11 (0x0FE0), its solid side
        // keeps the cut mask 0xFE1 and its alpha layer mask keeps 24 bits.
        EXPECT_EQ(main->bucketMask, 0x0FE0);
        EXPECT_EQ(main->solidBucketMask, 0xFE1);
        EXPECT_EQ(main->alphaLayerMask, 0xFFFFFFu);
        EXPECT_EQ(mode.viewportManager != nullptr, s.viewportManagerEnabled != 0) << c.what;
        mode.OnWorldStarted();
        CFCamera camera;
        mode.camera = &camera;
        // ExecutePasses reads the mode's camera. It is cleared afterwards so the mode never keeps
        // a pointer to the local camera.
        mode.ExecutePasses(); // every pass with its (empty) buckets
        mode.camera = nullptr;
        // With the forward main pass chosen, no pass may carry the deferred-lit name.
        for (const std::string& deferred : {std::string("Main Pass (Deferred Lit)")})
            if (c.mainIndex == 8)
                for (lit::LightingPass* p : mode.passes)
                    EXPECT_NE(p->nameHash, qkNameHash(deferred.c_str()));
        mode.ReleasePasses();
    }
}

TEST_F(LitModeTest, DefaultsBufferSizesAndPrePassClears)
{
    lit::MainPassArgs args = {nullptr, 0, 0xFF000000u, false};
    lit::LitWorldMode mode;
    lit::ForwardLitPass forward(&mode, mode.viewport, args);
    // The defaults split buckets between solid (0x05E0) and alpha (0x0A60). Together they make the
    // pass's 0x0FE0.
    EXPECT_EQ(forward.solidBucketMask, 0x05E0);
    EXPECT_EQ(forward.alphaBucketMask, 0x0A60);
    EXPECT_EQ(forward.bucketMask, 0x0FE0);
    EXPECT_EQ(forward.solidLayerMask, 0xFFFFFFu);
    // The test pins 100 to an arena size of 112 and 5 to an entry capacity of 8 for every layer.
    forward.SetBufferSizes(100, 5);
    for (uint32_t i = 0; i < forward.LayerCount(); ++i)
    {
        EXPECT_EQ(forward.GetContext(i)->arenaSize, 112u);
        EXPECT_EQ(forward.GetContext(i)->wantedEntryCapacity, 8u);
    }
    const struct
    {
        uint8_t first, second;
        uint32_t flags, targets;
    } cases[] = {{0, 0, 48, 0}, {1, 0, 63, 1}, {0, 1, 63, 2}, {1, 1, 63, 3}};
    for (const auto& c : cases)
    {
        RenderViewport viewport;
        lit::GeometryPrePass pre(&mode, viewport, nullptr, c.first, c.second, 0x20, 0xFFFFFF);
        EXPECT_EQ(pre.clearFlags, c.flags);
        EXPECT_EQ(pre.clearTargetMask, c.targets);
        EXPECT_EQ(pre.clearColours[0], 0xFF000000u);
        EXPECT_EQ(pre.clearColours[1], 0xFFFFFFFFu);
        // An arena argument of 0x20 gives an arena size of 20480.
        EXPECT_EQ(pre.GetContext(0)->arenaSize, 20480u);
        // Each case's viewport is released before the next one is built.
        viewport.Release();
    }
}

namespace
{
struct LitCountingPass : lit::LightingPass
{
    void Execute(const Matrix44*, const Matrix44*) override { ++executed; }
    void EndFrame() override { ++ended; }
    int executed = 0, ended = 0;
};
} // namespace

TEST_F(LitModeTest, FieldOfViewOutsideTheLimitsExecutesNoPass)
{
    lit::LitWorldMode mode;
    auto* pass = new LitCountingPass();
    mode.passes.PushBack(pass);
    CFCamera camera;
    mode.camera = &camera;
    const struct
    {
        float fovH;
        int executed;
    } cases[] = {{70.0f, 1}, {0.0f, 1}, {180.0f, 1}, {-10.0f, 1}, {90.0f, 2}};
    for (const auto& c : cases)
    {
        camera.fovH = c.fovH;
        mode.ExecutePasses();
        EXPECT_EQ(pass->executed, c.executed) << c.fovH;
    }
    // EndPasses ends the frame once for every pass, whether or not it executed.
    mode.EndPasses();
    EXPECT_EQ(pass->ended, 1);
    mode.camera = nullptr;
}

TEST_F(LitModeTest, WorldEventMinusOneThenStageZeroRebuildsWithTheSameFlags)
{
    LitSettingsTables tables;
    lit::WorldLightingSettings s = LitOn();
    s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1;
    s.links = tables.Links();
    lit::LitWorldMode mode;
    mode.ApplyLightingSettings(s);
    mode.InitialiseWorldStage(0);
    const uint16_t flags = mode.litFlags;
    const std::vector<std::string> layers = LayerNames(mode);
    const uint32_t count = mode.passes.Count();
    // World event -1 drops every pass and viewport layer.
    mode.OnWorldEvent(-1);
    EXPECT_EQ(mode.passes.Count(), 0u);
    EXPECT_EQ(mode.viewport.LayerCount(), 0u);
    // Stage 1 builds nothing. Only stage 0 rebuilds the passes, from the settings kept earlier,
    // with the same flags and layers.
    mode.InitialiseWorldStage(1);
    EXPECT_EQ(mode.passes.Count(), 0u);
    mode.InitialiseWorldStage(0);
    EXPECT_EQ(mode.litFlags, flags);
    EXPECT_EQ(mode.passes.Count(), count);
    EXPECT_EQ(LayerNames(mode), layers);
}

TEST_F(LitModeTest, PropsStayLitUntilTheLastLitModeGoes)
{
    const uint32_t propHash = qkNameHash("CFBehaviourProp");
    // Clear flags are set to 7 so that the lit mode's change to 0, and its restore, can both be
    // seen.
    qdSetRenderState(QD_RS_CLEAR_FLAGS, 7, 0);
    auto* first = new lit::LitWorldMode();
    auto* second = new lit::LitWorldMode();
    // The first live lit mode swaps in the lit prop class, sets the clear flags to 0 and holds 4
    // renderers.
    first->ApplyLightingSettings(LitOn());
    EXPECT_EQ(FindBehaviourClass(propHash)->size, uint32_t(sizeof(lit::LitProp)));
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CLEAR_FLAGS, nullptr), 0u);
    EXPECT_EQ(lit::LitWorldMode::RendererHoldCount(), 4u);
    second->ApplyLightingSettings(LitOn());
    EXPECT_EQ(lit::LitWorldMode::LiveCount(), 2u);
    // While the second mode lives, the prop class and clear flags stay lit.
    delete first;
    EXPECT_EQ(lit::LitWorldMode::LiveCount(), 1u);
    EXPECT_EQ(FindBehaviourClass(propHash)->size, uint32_t(sizeof(lit::LitProp)));
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CLEAR_FLAGS, nullptr), 0u);
    // The last lit mode going restores the plain prop class, the clear flags of 7 and a hold count
    // of 0.
    delete second;
    EXPECT_EQ(lit::LitWorldMode::LiveCount(), 0u);
    EXPECT_EQ(lit::LitWorldMode::RendererHoldCount(), 0u);
    EXPECT_NE(FindBehaviourClass(propHash)->size, uint32_t(sizeof(lit::LitProp)));
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CLEAR_FLAGS, nullptr), 7u);
}

namespace
{
struct LitRecordingRenderable : Renderable
{
    explicit LitRecordingRenderable(uint32_t key) { sortKey = key; }
    // Keeps the layer and depth of each draw, so the test can tell which layers drew it and in
    // what order.
    void Draw(const RenderDrawContext& c) override
    {
        layers.push_back(c.layer);
        depths.push_back(c.depth);
    }
    std::vector<RenderLayer*> layers;
    std::vector<uint32_t> depths;
};
} // namespace

TEST_F(LitModeTest, ForwardPassDrawsItsBucketsUnderTheLayerMasks)
{
    // Solid takes layer bit 0x1, Alpha every layer.
    lit::LayerSettings layers[] = {{0, 0x05E0, 0x1}, {1, 0x0A60, 0xFFFFFF}};
    // Bucket mask 0x05E0 holds buckets 5, 6, 7, 8 and 10, and 0x0A60 holds buckets 5, 6, 9 and 11.
    // Bucket 5 is in both layers, bucket 9 only in Alpha, and bucket 2 in neither.
    lit::PassSettings passes[] = {{lit::PASS_MAIN_FORWARD, layers, 2}, {lit::PASS_OVERLAYS, layers, 2}};
    lit::WorldLightingSettings s = LitOn();
    s.forwardMain = 1;
    s.links.passes = passes;
    s.links.passCount = 2;
    lit::LitWorldMode mode;
    mode.ApplyLightingSettings(s);
    mode.OnWorldStarted();
    mode.InitialiseWorldStage(0);
    ASSERT_NE(mode.renderLists, nullptr);
    // Sort keys 0x105 and 0x205 differ above the low byte. Solid, whose layer mask is 0x1, accepts
    // the first and rejects the second, while Alpha accepts both.
    LitRecordingRenderable inSolid(0x105), notInSolid(0x205), alpha(0x209), light(0x102);
    const float box[6] = {0, 0, 10, 0, 0, 10};
    mode.renderLists->depthPlane[2] = 1.0f; // depth is z
    mode.renderLists->Insert(&inSolid, 5, 0, box);
    mode.renderLists->Insert(&notInSolid, 5, 0, box);
    mode.renderLists->Insert(&alpha, 9, 0, box);
    mode.renderLists->Insert(&light, 2, 0, box); // lights are never drawn as renderables
    CFCamera camera;
    mode.camera = &camera;
    mode.ExecutePasses();
    RenderLayer* solid = mode.viewport.FindLayer(qkNameHash("Solid"));
    RenderLayer* alphaLayer = mode.viewport.FindLayer(qkNameHash("Alpha"));
    // Bucket 5 is in both layers' defaults; Solid also asks for layer bit 0x1.
    ASSERT_EQ(inSolid.layers.size(), 2u);
    EXPECT_EQ(inSolid.layers[0], solid);
    EXPECT_EQ(inSolid.layers[1], alphaLayer);
    // The box spans z = 10 to 10, and the depth plane picks z, so the depth is 10.
    EXPECT_EQ(inSolid.depths[0], 10u);
    ASSERT_EQ(notInSolid.layers.size(), 1u);
    EXPECT_EQ(notInSolid.layers[0], alphaLayer);
    ASSERT_EQ(alpha.layers.size(), 1u);
    EXPECT_EQ(alpha.layers[0], alphaLayer);
    EXPECT_TRUE(light.layers.empty());
    mode.camera = nullptr;
}

TEST_F(LitModeTest, ScreenSpaceShadowsBuildTheirChannelsAndBuffersWithThePasses)
{
    std::vector<uint8_t> data(lit::kLightingSettingsSize, 0);
    // Byte 132 gives the screen shadow buffer count and byte 133 gives the grouping.
    data[0] = 1, data[132] = 2, data[133] = 1;
    lit::WorldLightingSettings read;
    ASSERT_TRUE(lit::ReadWorldLightingSettings(data.data(), uint32_t(data.size()), {}, &read));
    EXPECT_EQ(read.screenShadowBuffers, 2);
    EXPECT_EQ(read.screenShadowGrouping, 1);

    for (bool screen : {false, true})
    {
        LitSettingsTables tables;
        lit::WorldLightingSettings s = LitOn();
        s.deferred[0] = s.deferred[1] = 1;
        s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 512, s.shadowStreams = 1;
        s.screenShadows = screen ? 1 : 0;
        s.screenShadowBuffers = 2;
        s.links = tables.Links();
        lit::LitWorldMode mode;
        mode.ApplyLightingSettings(s);
        mode.InitialiseWorldStage(0);
        // Deferred lighting with usable shadow maps sets the screen-shadow flag only when screen
        // shadows are asked for.
        ASSERT_EQ((mode.litFlags & lit::LIT_SCREEN_SHADOWS) != 0, screen);
        // The deferred passes read their inputs through the mode's texture blocks.
        EXPECT_NE(mode.lightInput, nullptr);
        EXPECT_NE(mode.mainInput, nullptr);
        EXPECT_NE(mode.decalInput, nullptr);
        EXPECT_NE(mode.matrixLightInput, nullptr);
        if (!screen)
        {
            EXPECT_EQ(mode.screenShadows, nullptr);
            EXPECT_EQ(mode.shadowBuffers, nullptr);
            continue;
        }
        ASSERT_NE(mode.screenShadows, nullptr);
        ASSERT_EQ(mode.screenShadows->batchCount, 2u);
        ASSERT_NE(mode.shadowBuffers, nullptr);
        for (uint32_t i = 0; i < 2; ++i)
        {
            ASSERT_NE(mode.shadowBuffers->buffers[i].target, nullptr);
            // Each channel batch draws into the colour target of the buffer with the same index.
            EXPECT_EQ(mode.screenShadows->batches[i].target,
                      mode.shadowBuffers->buffers[i].target->colourTarget);
        }
        // The buffers take the display size override, 640×480.
        EXPECT_EQ(mode.shadowBuffers->width, 640);
        EXPECT_EQ(mode.shadowBuffers->height, 480);
        // The pass draws the mode's channels into its buffers, its layer aimed at the first.
        lit::ScreenSpaceShadowPass* pass = nullptr;
        for (lit::LightingPass* p : mode.passes)
            if (p->passIndex == lit::PASS_SCREEN_SHADOWS)
                pass = dynamic_cast<lit::ScreenSpaceShadowPass*>(p);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->set, mode.screenShadows);
        EXPECT_EQ(pass->buffers, mode.shadowBuffers);
        ASSERT_NE(pass->GetContext(0), nullptr);
        EXPECT_EQ(pass->GetContext(0)->target, mode.shadowBuffers->buffers[0].target->colourTarget);
        EXPECT_EQ(pass->blur, nullptr); // no blur material named
        // ReleasePasses also clears the texture inputs and the screen-shadow set and buffers, so a
        // rebuild starts from nothing.
        mode.ReleasePasses();
        EXPECT_EQ(mode.lightInput, nullptr);
        EXPECT_EQ(mode.screenShadows, nullptr);
        EXPECT_EQ(mode.shadowBuffers, nullptr);
    }
}

namespace
{
// Draws one group per light, taking arena room as a volume light's transform and constants do, and
// keeps the camera it was drawn for.
struct LitQueuedLight : lit::LightRenderObject
{
    void Draw(RenderLayer* layer, uint32_t) override
    {
        // Keeps the view of the layer's camera at the time of drawing.
        seenView = lit::LightCameraFromView(layer->View()).view;
        // Reserves 300 arena bytes. When the layer is full the light draws nothing and its group
        // stays empty, which is what LitDrawnGroups detects.
        if (!layer->ArenaAppend(300))
            return;
        layer->AppendCommand(block);
        layer->AppendDraw(draw);
    }
    const uint8_t* block = nullptr;
    const uint8_t* draw = nullptr;
    Matrix44 seenView = {};
};

uint32_t LitDrawnGroups(const RenderLayer& layer)
{
    uint32_t n = 0;
    // Counts only groups that hold at least one draw.
    for (uint32_t i = 0; i < layer.GroupCount(); ++i)
        n += layer.Group(i)->drawCount ? 1u : 0u;
    return n;
}
} // namespace

TEST_F(LitModeTest, LightAccumulationSeesTheViewInItsFirstFrameAndGrowsPastItsRoom)
{
    lit::LitWorldMode mode;
    lit::LightAccumulationPass pass(&mode, mode.viewport, false, nullptr, false, 0, 0, 0, 0xFFF, 0xFFFFFF);
    Matrix44 view = qmIdentityMatrix, projection = qmIdentityMatrix;
    // A view translation of 5 on z and a perspective-style projection, so the lights can tell this
    // camera apart from an identity.
    view.m[3][2] = 5.0f;
    projection.m[2][3] = 1.0f;
    projection.m[3][3] = 0.0f;
    mode.viewport.SetMatrices(view, projection, qmIdentityMatrix, 1.0f, 1.0f, 1.0f, 100.0f, 0.0f, 0);

    RenderBlockBuilder b;
    // 96 lights are more than the layer's default room holds in the first frame, which forces it
    // to grow.
    constexpr uint32_t kLights = 96;
    std::vector<LitQueuedLight> lights(kLights);
    std::vector<lit::LightRenderObject*> list;
    for (LitQueuedLight& l : lights)
    {
        l.block = b.RenderStates({{0, 1}});
        l.draw = b.DrawPrimitives(4, 2, 0);
        list.push_back(&l);
    }
    TFArray<lit::LightRenderObject*> storage;
    // The storage backs the mode's plain light list. It is emptied with a null fill before the
    // lights vector goes away.
    mode.plainLights.Fill(storage, list.data(), kLights);

    RenderLayer* layer = pass.GetContext(0);
    const uint32_t arena = layer->arenaSize, entries = layer->wantedEntryCapacity;
    uint32_t frames = 0;
    for (; frames < 8; ++frames)
    {
        // Each frame resets the layer before executing the pass, as a real frame would, so the
        // grown sizes take effect.
        layer->Reset(device);
        pass.Execute(nullptr, nullptr);
        if (frames == 0)
        {
            // No viewport has drawn yet: the lights still see its camera, not an identity.
            EXPECT_EQ(lights[0].seenView.m[3][2], 5.0f);
            EXPECT_LT(LitDrawnGroups(*layer), kLights); // the default room holds fewer
        }
        if (LitDrawnGroups(*layer) == kLights)
            break;
    }
    EXPECT_LT(frames, 8u) << "the layer never grew to hold every light";
    // A frame that ran out of room sets saidFull. Both the arena size and the entry capacity end
    // above where they started.
    EXPECT_TRUE(pass.saidFull);
    EXPECT_GT(layer->arenaSize, arena);
    EXPECT_GT(layer->wantedEntryCapacity, entries);

    // Once the lights fit, the sizes stay.
    const uint32_t grown = layer->arenaSize;
    layer->Reset(device);
    pass.Execute(nullptr, nullptr);
    EXPECT_EQ(LitDrawnGroups(*layer), kLights);
    EXPECT_EQ(layer->arenaSize, grown);
    mode.plainLights.Fill(storage, nullptr, 0);
    mode.viewport.Release();
}
