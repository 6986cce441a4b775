// The post-processing behaviour: switching a pipeline on and off, the frame rule's HDR pair, the update's
// rule and leaving the scene.
#include <gtest/gtest.h>

#include <memory>

#include "behaviours/BehaviourStockWorld.h"
#include "behaviours/CFBehaviourPostProcessing.h"
#include "display/qdPostProcess.h"
#include "registry/stock/StockWorld.h"
#include "world/SectorTestWorld.h"

namespace
{
class PostProcessingTest : public SectorWorld
{
  protected:
    // The node is linked under sector 1, and the behaviour is owned through a unique_ptr.
    void SetUp() override
    {
        SectorWorld::SetUp();
        node = MakeNode("post");
        node->LinkAsSibling(SectorAt(1), nullptr);
        behaviour = std::make_unique<CFBehaviourPostProcessing>(node);
    }
    void TearDown() override
    {
        // The behaviour is destroyed before the active pipe is cleared, and then the node is
        // unlinked and released.
        behaviour.reset();
        qdSetActivePostProcPipe(nullptr);
        node->Unlink();
        node->Release();
        SectorWorld::TearDown();
    }
    CFWorldNode* node = nullptr;
    std::unique_ptr<CFBehaviourPostProcessing> behaviour;
    PostProcPipe pipe;
};

TEST_F(PostProcessingTest, NoPipelineNorDefaultAnswersZero)
{
    // With a null pipe and no default pipeline, Enable returns 0 and leaves the active pipe unset.
    EXPECT_EQ(behaviour->Enable(nullptr, true), 0);
    EXPECT_EQ(behaviour->active, 0);
    EXPECT_EQ(qdGetActivePostProcPipe(), nullptr);

    behaviour->defaultPipeline = &pipe;
    // With a null argument, Enable falls back to defaultPipeline, stores it as pipeline and makes
    // it the active pipe.
    EXPECT_NE(behaviour->Enable(nullptr, true), 0);
    EXPECT_EQ(behaviour->active, 1);
    EXPECT_EQ(behaviour->pipeline, &pipe);
    EXPECT_EQ(qdGetActivePostProcPipe(), &pipe);
    behaviour->Enable(nullptr, false);
    EXPECT_EQ(behaviour->active, 0);
    EXPECT_EQ(qdGetActivePostProcPipe(), nullptr);
    EXPECT_EQ(behaviour->pipeline, &pipe); // remembered for the next switch on
}

TEST_F(PostProcessingTest, FrameRuleKeepsALockedPair)
{
    pipe.exposure[0] = 0.5f;
    pipe.exposure[1] = 4.0f;
    pipe.pipeFlags = POSTPROC_CHAIN_LOCKED;
    // A locked chain keeps its exposure pair through RestoreExposure.
    RestoreExposure(&pipe);
    EXPECT_EQ(pipe.exposure[0], 0.5f);
    pipe.pipeFlags = 0;
    qdSetActivePostProcPipe(&pipe);
    // Unlocked and active, ProcessFrame sets the pair to 0.9 and 2.0.
    behaviour->ProcessFrame();
    EXPECT_EQ(pipe.exposure[0], 0.9f);
    EXPECT_EQ(pipe.exposure[1], 2.0f);
}

TEST_F(PostProcessingTest, UpdateFollowsTheSwitchesAndTheModeFlag)
{
    behaviour->defaultPipeline = &pipe;
    // World flag 0x8 is set, but the two switches are not, so Update leaves the behaviour off.
    world->flags |= 0x8;
    behaviour->Update();
    EXPECT_EQ(behaviour->active, 0); // neither switch set
    // The level refresh and scene entry set the two switches. With flag 0x8 still set, the next
    // Update switches the pipeline on.
    behaviour->RefreshVisibilityLevel(0);
    behaviour->EnterScene();
    behaviour->Update();
    EXPECT_EQ(behaviour->active, 1);
    world->flags &= ~0x8u; // the mode stops rendering: off at the next update
    EXPECT_EQ(behaviour->active, 1);
    behaviour->Update();
    EXPECT_EQ(behaviour->active, 0);
    world->flags |= 0x8;
    behaviour->Update();
    EXPECT_EQ(behaviour->active, 1);
    // SetVisibilityLevel switches off at once, without waiting for Update, and clears levelSwitch.
    behaviour->SetVisibilityLevel(0);
    EXPECT_EQ(behaviour->active, 0);
    EXPECT_EQ(behaviour->levelSwitch, 0);
}

TEST_F(PostProcessingTest, LeavingTheSceneSwitchesOffOnlyInView)
{
    behaviour->Enable(&pipe, true);
    // Out of view, LeaveScene keeps active at 1 but drops the stored pipeline.
    node->FeatureFlags() &= ~uint32_t(NODE_IN_VIEW);
    behaviour->LeaveScene();
    EXPECT_EQ(behaviour->active, 1);
    EXPECT_EQ(behaviour->pipeline, nullptr);
    behaviour->Enable(&pipe, true);
    // In view, LeaveScene switches off and clears the active pipe.
    node->FeatureFlags() |= NODE_IN_VIEW;
    behaviour->LeaveScene();
    EXPECT_EQ(behaviour->active, 0);
    EXPECT_EQ(qdGetActivePostProcPipe(), nullptr);
}

TEST_F(PostProcessingTest, StockSwitchGoesThroughTheMainSectorsBehaviour)
{
    world->mainSector = SectorAt(1);
    // Registering the behaviour in the main sector's kind list routes the stock switch through it.
    SectorAt(1)->AddToKindList(behaviour.get());
    EXPECT_NE(EnablePostProcessingPipeline(world, &pipe, true), 0);
    EXPECT_EQ(behaviour->active, 1);
    EXPECT_EQ(behaviour->pipeline, &pipe);
    SectorAt(1)->RemoveFromKindList(behaviour.get());
    // Without one the chain is switched directly.
    EnablePostProcessingPipeline(world, &pipe, false);
    // The switch went straight to the chain, so the unregistered behaviour keeps its active flag.
    EXPECT_EQ(behaviour->active, 1);
    EXPECT_EQ(qdGetActivePostProcPipe(), nullptr);
    // A null pipe with no registered behaviour returns 0.
    EXPECT_EQ(EnablePostProcessingPipeline(world, nullptr, true), 0);
}

// The stock action's world call reaches the same switch: the behaviour when the main sector has one.
TEST_F(PostProcessingTest, StockWorldServiceSwitchesThroughTheBehaviour)
{
    StockWorldServices* services = GetBehaviourStockWorld();
    world->mainSector = SectorAt(1);
    SectorAt(1)->AddToKindList(behaviour.get());
    // The service call enables through the registered behaviour, which also sets the active pipe.
    services->EnablePostProcessingPipeline(world, &pipe, true);
    EXPECT_EQ(behaviour->active, 1);
    EXPECT_EQ(behaviour->pipeline, &pipe);
    EXPECT_EQ(qdGetActivePostProcPipe(), &pipe);
    services->EnablePostProcessingPipeline(world, nullptr, false);
    EXPECT_EQ(behaviour->active, 0);
    EXPECT_EQ(qdGetActivePostProcPipe(), nullptr);
    SectorAt(1)->RemoveFromKindList(behaviour.get());
    // Once the behaviour is unregistered, the service sets the active pipe itself and the
    // behaviour stays off.
    services->EnablePostProcessingPipeline(world, &pipe, true);
    EXPECT_EQ(behaviour->active, 0);
    EXPECT_EQ(qdGetActivePostProcPipe(), &pipe);
}
} // namespace
