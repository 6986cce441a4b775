// The effect base: switching off twice, keyframes blending cyclically and the pre-warm's saved state.
#include <gtest/gtest.h>

#include <vector>

#include "ParticleTestWorld.h"
#include "app/managers/DisplayManager.h"
#include "effects/CFBehaviourEffect.h"

namespace
{
// Holds the events passed to the callback, in order, and each test that uses it clears it first.
std::vector<int32_t> gEvents;
void RecordEvent(CFBehaviourEffect*, void*, int32_t event)
{
    gEvents.push_back(event);
}

// Records the frame time seen by each Update, so a test can count the pre-warm's steps and check
// the length of each.
class CountingEffect : public CFBehaviourEffect
{
  public:
    CountingEffect() : CFBehaviourEffect(nullptr) {}
    void Update() override { seen.push_back(FrameDeltaTime); }
    std::vector<float> seen;
};

TEST(EffectBase, SwitchedOffTwiceCallsBackOnce)
{
    gEvents.clear();
    CFBehaviourEffect e(nullptr);
    e.callback = RecordEvent;
    e.timerStart = 1.5f;
    e.timer = 4.0f;
    // The first call fires ENDED once and puts the timer back to timerStart (4.0 becomes 1.5), and
    // the second call must do neither again.
    e.SwitchOff();
    e.SwitchOff();
    EXPECT_EQ(gEvents, std::vector<int32_t>{EFFECT_EVENT_ENDED});
    EXPECT_TRUE(e.effectFlags & EFFECT_SWITCHED_OFF);
    EXPECT_EQ(e.timer, 1.5f);
    e.Reset();
    EXPECT_FALSE(e.effectFlags & EFFECT_SWITCHED_OFF);
}

TEST(EffectBase, KeyframesAdvanceCyclically)
{
    CFBehaviourEffect e(nullptr);
    // The three keyframes last 1.0, 2.0 and 0.5 seconds.
    EffectKeyframe frames[3] = {{nullptr, 1.0f}, {nullptr, 2.0f}, {nullptr, 0.5f}};
    e.keyframes = frames;
    e.keyframeCount = 3;
    // The returned value is the elapsed fraction of the current keyframe: 0.5 of 1.0 here, and
    // later 1.0 of 2.0 also gives 0.5.
    EXPECT_FLOAT_EQ(e.AdvanceKeyframes(0.5f), 0.5f);
    EXPECT_EQ(e.currentKeyframe, 0);
    e.AdvanceKeyframes(0.6f); // past 1.0: the second keyframe from 0
    EXPECT_EQ(e.currentKeyframe, 1);
    // The 0.1 past the boundary is not carried into the new keyframe.
    EXPECT_EQ(e.timeInKeyframe, 0.0f);
    EXPECT_FLOAT_EQ(e.AdvanceKeyframes(1.0f), 0.5f);
    // The keyframe's time reaches 2.5 seconds, which passes the second keyframe's 2.0.
    e.AdvanceKeyframes(1.5f);
    EXPECT_EQ(e.currentKeyframe, 2);
    // 0.75 seconds passes the third keyframe's 0.5, so the index wraps to the first keyframe.
    e.AdvanceKeyframes(0.75f);
    EXPECT_EQ(e.currentKeyframe, 0); // wraps
}

TEST(EffectBase, PreWarmRestoresTheFrameTimeAndStep)
{
    CountingEffect e;
    e.preSimulationTime = 2.0f;
    e.preSimulationSteps = 4;
    e.effectFlags |= EFFECT_PRESIM_PENDING;
    FrameDeltaTime = 0.02f;
    FrameSteps = 1.2f;
    // Spreading 2.0 seconds over 4 steps makes Update run four times with FrameDeltaTime at 0.5,
    // after which both frame globals are put back and the pending flag is cleared.
    e.RunPreSimulation();
    ASSERT_EQ(e.seen.size(), 4u);
    EXPECT_FLOAT_EQ(e.seen[0], 0.5f);
    EXPECT_EQ(FrameDeltaTime, 0.02f);
    EXPECT_EQ(FrameSteps, 1.2f);
    EXPECT_FALSE(e.effectFlags & EFFECT_PRESIM_PENDING);
}
} // namespace

namespace
{
// Counts its pre-warms, and in Update it records whether the node's 0x100000 state bit was set
// while the pre-warm ran.
class PreWarmingEffect : public CFBehaviourEffect
{
  public:
    explicit PreWarmingEffect(CFWorldNode* n) : CFBehaviourEffect(n) {}
    void PreSimulate() override
    {
        ++preWarms;
        RunPreSimulation();
    }
    void Update() override { bitDuringWarm = node->StateFlags() & 0x100000u; }
    int preWarms = 0;
    // This starts at 1, so a 0 afterwards shows that Update ran while the bit was cleared.
    uint32_t bitDuringWarm = 1;
};

using EffectOnNode = ParticleWorld;

TEST_F(EffectOnNode, RefreshPreWarmsOnlyWhenAskedAndShown)
{
    CFWorldNode* n = Placed("fx", {0, 0, 0, 1});
    PreWarmingEffect e(n);
    e.preSimulationSteps = 2;
    e.preSimulationTime = 1.0f;
    e.Refresh(); // without flag 0x100: nothing
    EXPECT_EQ(e.preWarms, 0);
    e.effectFlags |= EFFECT_PRESIM_WHEN_ENABLED;
    n->StateFlags() &= ~uint32_t(NODE_STATE_VISIBLE);
    e.Refresh(); // hidden: nothing
    EXPECT_EQ(e.preWarms, 0);
    // The node is shown and the bit is set beforehand, so the test can see the bit cleared during
    // the warm and restored after it.
    n->StateFlags() |= NODE_STATE_VISIBLE | 0x100000u;
    e.Refresh();
    EXPECT_EQ(e.preWarms, 1);
    EXPECT_EQ(e.bitDuringWarm, 0u);                // cleared while warming
    EXPECT_NE(n->StateFlags() & 0x100000u, 0u);    // and restored after
    EXPECT_FALSE(e.effectFlags & EFFECT_PRESIM_PENDING);
}
} // namespace
