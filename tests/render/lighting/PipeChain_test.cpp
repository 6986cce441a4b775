// The lit mode's post-processing chain over a packaged pipeline: one pass instance per pipeline pass, each
// input of its kind, the display for a pass without a target, the step actions the passes name, and the
// chain the lit mode builds with its passes from the pipeline its settings name.
#include <gtest/gtest.h>

#include <string>

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "display/qdPostProcess.h"
#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/CFActionListEntry.h"
#include "registry/WorldSystem.h"
#include "render/RenderTargetObject.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/MainPasses.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/PipeChain.h"
#include "support/LogCapture.h"
#include "world/WorldNodePools.h"

namespace lit = tarsktech::lighting;

namespace
{
// Fixture giving each test two render targets and a three-pass pipeline whose passes read and
// write them. Pass 0 reads the second target's colour texture and writes the first; pass 1 reads
// the first and writes the second. TearDown destroys both targets before the base display
// teardown.
class PipeChains : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        first = qdCreateRenderTarget(32, 16, 32, 0, 0, 1, nullptr);
        second = qdCreateRenderTarget(8, 8, 32, 0, 0, 1, nullptr);
        // A fatal assert here ends SetUp early, so the pipeline below is left unbuilt and gtest
        // skips the test body.
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // Three passes: a texture into the first target, the first target's surface 0 and its depth into
        // the second, the ring into the display.
        pipe.passes.resize(3);
        PostProcInput texture = {};
        texture.texture = second->colourTextures[0];
        pipe.passes[0].inputs = {texture};
        pipe.passes[0].target = first;
        pipe.passes[0].stepAction = qkNameHash("faHDRLightingDownsample");
        PostProcInput surface = {}, depth = {};
        surface.target = depth.target = first;
        // Per the tests below, selector 0 becomes input index 0 (surface 0) and -1 becomes index
        // -1 (the depth).
        surface.selector = 0, depth.selector = -1;
        pipe.passes[1].inputs = {surface, depth};
        pipe.passes[1].target = second;
        pipe.passes[1].stepAction = qkNameHash("faHDRLightingBrightPass");
        PostProcInput ring = {};
        ring.flags = 0x400;
        ring.ring = {first};
        pipe.passes[2].inputs = {ring};
        // Pass 2 is given no target; the first test expects such a pass to get no output view and
        // the display output flag instead.
        pipe.passes[2].stepAction = qkNameHash("faHDRLightingTonemap");
    }
    void TearDown() override
    {
        qdDestroyRenderTarget(first);
        qdDestroyRenderTarget(second);
        NullDisplayTest::TearDown();
    }
    RenderTarget* first = nullptr;
    RenderTarget* second = nullptr;
    PostProcPipe pipe;
};
} // namespace

// Texture inputs keep their texture and target inputs keep their selector as the index. The ring
// input of pass 2 becomes a NONE input. Both uses of the first target share a single output view.
TEST_F(PipeChains, EveryPipelinePassBuildsItsInstanceWithItsInputsOutputAndStep)
{
    lit::PipeChain built(pipe, nullptr);
    ASSERT_NE(built.chain, nullptr);
    ASSERT_EQ(built.chain->passes.Count(), 3u);
    const ChainPassDescription* d = built.passes.data();
    ASSERT_EQ(d[0].inputCount, 1u);
    EXPECT_EQ(d[0].inputs[0].flags, CHAIN_INPUT_TEXTURE);
    EXPECT_EQ(d[0].inputs[0].texture, second->colourTextures[0]);
    ASSERT_NE(d[0].output, nullptr);
    EXPECT_EQ(d[0].output->colourTarget, first);
    EXPECT_EQ(d[0].outputFlags, 0u);
    ASSERT_EQ(d[1].inputCount, 2u);
    EXPECT_EQ(d[1].inputs[0].flags, CHAIN_INPUT_TARGET);
    EXPECT_EQ(d[1].inputs[0].index, 0);
    EXPECT_EQ(d[1].inputs[1].index, -1);
    EXPECT_EQ(d[1].inputs[0].target, d[0].output) << "one view of a target for all its uses";
    EXPECT_EQ(d[2].inputs[0].flags, CHAIN_INPUT_NONE);
    EXPECT_EQ(d[2].output, nullptr);
    EXPECT_EQ(d[2].outputFlags, CHAIN_OUTPUT_DISPLAY);
    // The built instances read what the descriptions name: the first target's surface for pass 1.
    EXPECT_EQ((*built.chain->passes[1].inputs)[0], first->colourTextures[0]);
    // Pass 2's NONE input leaves its instance reading a null texture.
    EXPECT_EQ((*built.chain->passes[2].inputs)[0], nullptr);
    EXPECT_TRUE(built.chain->outputSet.display);
    const char* const steps[] = {"faHDRLightingDownsample", "faHDRLightingBrightPass",
                                 "faHDRLightingTonemap"};
    // Each stepAction hash resolves to the action list of the same name. Every pass lacks a
    // material, so each carries the no-binding flag.
    for (uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(d[i].actions, nullptr) << i;
        EXPECT_STREQ(d[i].actions->GetName(), steps[i]);
        EXPECT_NE(d[i].flags & CHAIN_PASS_NO_BINDING, 0u) << "no material, no binding";
    }
}

// Only the pass with the unknown hash loses its actions; pass 0 still resolves. The second find
// starts one character past the first match, so npos there proves the message appears exactly
// once.
TEST_F(PipeChains, AnUnknownStepIsLoggedOnceAndThePassHasNone)
{
    pipe.passes[1].stepAction = qkNameHash("faNoSuchStep");
    LogCapture log;
    lit::PipeChain built(pipe, nullptr);
    EXPECT_EQ(built.passes[1].actions, nullptr);
    EXPECT_NE(built.passes[0].actions, nullptr);
    const std::string& text = LogCapture::Text();
    EXPECT_NE(text.find("no step action"), std::string::npos) << text;
    EXPECT_EQ(text.find("no step action", text.find("no step action") + 1), std::string::npos) << text;
}

// Runs once with post-processing off and once with it on. The pipe is registered as a
// QD_RES_POSTPROC resource under the hash that the settings' postChainHash names, so the mode can
// look it up. Setup is undone in reverse order at the end.
TEST_F(PipeChains, TheLitModeBuildsTheChainItsSettingsNameAndLetsItGo)
{
    ConfigStore::Create();
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    CreateBehaviourFactoryTable(16);
    lit::RegisterPropBehaviourClass(false);
    lit::LitWorldMode::SetDisplaySizeOverride(640, 480);
    pipe.entries.push_back({0, 0, {first, nullptr, nullptr, nullptr}});
    // ownChain points into the entries vector, so entries must not grow after this line or the
    // pointer dangles.
    pipe.ownChain.entries = pipe.entries.data();
    pipe.ownChain.count = 1;
    pipe.chain = &pipe.ownChain;
    pipe.nameHash = qkNameHash("hdr chain");
    qkAddResourceOfType(&pipe, nullptr, QD_RES_POSTPROC, 0, 0, 0xFFFFFFFEu);
    for (uint32_t on : {0u, 1u})
    {
        lit::WorldLightingSettings s;
        s.lightingOn = 1, s.forwardMain = 1, s.postProcessingOn = on;
        s.postChainHash = qkNameHash("hdr chain");
        // A fresh mode each iteration, so nothing built with the chain on can carry into the run
        // with it off.
        lit::LitWorldMode mode;
        mode.ApplyLightingSettings(s);
        mode.InitialiseWorldStage(0);
        // The chain is built only when postProcessingOn is set.
        ASSERT_EQ(mode.postProcessing != nullptr, on != 0) << on;
        lit::SolidAlphaPass* main = nullptr;
        for (lit::LightingPass* p : mode.passes)
            if (p->passIndex == lit::PASS_MAIN_FORWARD)
                main = static_cast<lit::SolidAlphaPass*>(p);
        ASSERT_NE(main, nullptr);
        // The main pass draws into the pipeline's first entry, which the chain reads, only with the chain.
        EXPECT_EQ(main->target, on ? first : mode.displayTarget);
        if (on)
        {
            EXPECT_EQ(mode.postProcessing->passes.Count(), 3u);
            // The chain's input view wraps the first target, the same one the main pass draws into
            // when the chain is on.
            EXPECT_EQ(mode.postProcessing->inputSet.target->colourTarget, first);
            EXPECT_EQ(mode.postPipe, &pipe);
            // A frame's items of the chain: the three passes, each with its step.
            mode.OnWorldStarted();
            CFCamera camera;
            // The camera is a local of this block, and it dies before the mode is released. The
            // pointer is set only for ExecutePasses and cleared straight after so the mode never
            // holds it dangling.
            mode.camera = &camera;
            mode.ExecutePasses();
            mode.camera = nullptr;
            lit::PostProcessingPass* post = nullptr;
            for (lit::LightingPass* p : mode.passes)
                if (p->passIndex == lit::PASS_POST_PROCESSING)
                    post = static_cast<lit::PostProcessingPass*>(p);
            ASSERT_NE(post, nullptr);
            // One item per chain pass, three in all.
            ASSERT_EQ(post->items.items.size(), 3u);
            for (const RenderPassItem& item : post->items.items)
                EXPECT_NE(item.actions, nullptr);
        }
        // After release both the chain and its PipeChain are null, in both iterations.
        mode.ReleasePasses();
        EXPECT_EQ(mode.postProcessing, nullptr);
        EXPECT_EQ(mode.pipeChain, nullptr);
    }
    qkReleaseResource(&pipe);
    // The size override is reset to (0, 0) so later tests do not inherit 640 by 480.
    lit::LitWorldMode::SetDisplaySizeOverride(0, 0);
    CreateBehaviourFactoryTable(0);
    WorldNodePoolsShutdown();
    ConfigStore::Destroy();
}
