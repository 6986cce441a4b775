// The clip node: play-state tables, finish phase and crossing fraction, manual mode, speed 0, sync groups,
// markers and root motion across wraps.
#include "actor/ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimPlayState.h"
#include "animgraph/AnimSyncGroup.h"
#include "animgraph/CFAnimClipNode.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>

namespace
{
// An animation record with only its start and end (1/1024-frame units).
std::array<uint8_t, 64> ClipNodeTestClip(int32_t start, int32_t end)
{
    // All other bytes of the record stay zero, so only the start and end fields carry meaning in
    // these tests.
    std::array<uint8_t, 64> r{};
    qaSetU32(r.data(), QA_ANIM_START, static_cast<uint32_t>(start));
    qaSetU32(r.data(), QA_ANIM_END, static_cast<uint32_t>(end));
    return r;
}

// 61440 units are 60 frames of 1024 units, taken as one second here, so a step of 60 units moves a
// one-second clip by one whole phase.
constexpr int32_t kOneSecond = 61440;
// The end threshold passed to Advance: a new phase at or past 0.999 snaps to exactly 1.0 instead
// of wrapping.
constexpr float kThreshold = 0.999f;
} // namespace

TEST(AnimPlayState, AdvanceTable)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        int32_t loops;
        float phase;
        float deltaPhase; // the step in phases
        float newPhase;
        int32_t wraps;
        float unclamped;
        uint32_t playing;
        int32_t loopsLeft;
    };
    // Worked counted case: 0.5 + 2.7 gives 3.2 unclamped, which crosses the end twice, so the
    // phase keeps 0.2 and loopsLeft drops from 3 to 1. With one loop left, 0.5 + 0.7 = 1.2 stops
    // at 1.0 and playing goes to 0, as a once clip does.
    const Case cases[] = {
        {"loop wraps once", ANIM_PLAY_LOOP, 1, 0.9f, 0.3f, 0.2f, 1, 1.2f, 1, 0},
        {"once stops at the end", ANIM_PLAY_ONCE, 1, 0.9f, 0.3f, 1.0f, 0, 1.2f, 0, 0},
        {"near the end snaps to it", ANIM_PLAY_LOOP, 1, 0.9f, 0.0995f, 1.0f, 0, 0.9995f, 1, 0},
        {"two and a half phases wrap twice", ANIM_PLAY_LOOP, 1, 0.0f, 2.5f, 0.5f, 2, 2.5f, 1, 0},
        {"counted loops limit the wraps", ANIM_PLAY_COUNTED, 3, 0.5f, 2.7f, 0.2f, 2, 3.2f, 1, 1},
        {"last counted loop stops", ANIM_PLAY_COUNTED, 1, 0.5f, 0.7f, 1.0f, 0, 1.2f, 0, 0},
    };
    const auto clip = ClipNodeTestClip(0, kOneSecond); // rate 1/60 phase per unit step
    for (const Case& c : cases)
    {
        AnimPlayState s;
        s.Init(clip.data(), c.loops, c.mode);
        s.SetPhase(c.phase);
        AnimStepResult r;
        // The clip moves 1/60 phase per unit, so multiplying the wanted phase step by 60 gives the
        // unit step.
        s.Advance(r, c.deltaPhase * 60.0f, kThreshold);
        EXPECT_EQ(r.advanced, 1u) << c.what;
        EXPECT_NEAR(r.previousPhase, c.phase, 1e-6f) << c.what;
        EXPECT_NEAR(r.newPhase, c.newPhase, 1e-5f) << c.what;
        EXPECT_EQ(r.wraps, c.wraps) << c.what;
        EXPECT_NEAR(r.unclampedPhase, c.unclamped, 1e-5f) << c.what;
        EXPECT_EQ(s.playing, c.playing) << c.what;
        EXPECT_EQ(s.loopsLeft, c.loopsLeft) << c.what;
        EXPECT_NEAR(s.phase, c.newPhase, 1e-5f) << c.what;
        // The stored time must always match the stored phase, including after a wrap or a snap to
        // the end.
        EXPECT_EQ(s.time, ClipTimeAtPhase(clip.data(), s.phase)) << c.what;
    }
}

// Exact equality matters: the snap must give 1.0 and the end time 61440 with no rounding left
// over.
TEST(AnimPlayState, SnapToTheEndIsExact)
{
    const auto clip = ClipNodeTestClip(0, kOneSecond);
    AnimPlayState s;
    s.Init(clip.data(), 1, ANIM_PLAY_LOOP);
    s.SetPhase(0.9f);
    AnimStepResult r;
    s.Advance(r, 0.0995f * 60.0f, kThreshold);
    EXPECT_EQ(r.newPhase, 1.0f);
    EXPECT_EQ(s.time, kOneSecond);
}

TEST(AnimPlayState, StoppedAndManualStatesDoNotMove)
{
    const auto clip = ClipNodeTestClip(0, kOneSecond);
    AnimPlayState once;
    once.Init(clip.data(), 1, ANIM_PLAY_ONCE);
    once.SetPhase(0.95f);
    AnimStepResult r;
    // A step of 60 units from 0.95 carries the once clip past its end, so it stops.
    once.Advance(r, 60.0f, kThreshold);
    ASSERT_EQ(once.playing, 0u);
    once.SetPhase(0.1f); // does not restart
    // A stopped state reports advanced 0 and keeps a phase set after it stopped.
    once.Advance(r, 6.0f, kThreshold);
    EXPECT_EQ(r.advanced, 0u);
    EXPECT_FLOAT_EQ(once.phase, 0.1f);

    AnimPlayState manual;
    manual.Init(clip.data(), 1, ANIM_PLAY_MANUAL);
    manual.SetPhase(0.4f);
    // Manual mode ignores the step: the phase stays where SetPhase put it and no wrap is counted.
    manual.Advance(r, 30.0f, kThreshold);
    EXPECT_FLOAT_EQ(r.previousPhase, 0.4f);
    EXPECT_FLOAT_EQ(r.newPhase, 0.4f);
    EXPECT_EQ(r.wraps, 0);
}

TEST(AnimPlayState, WrapPhaseCountsWholeCyclesAndKeepsTheRest)
{
    struct Case
    {
        const char* what;
        float e;
        float phase;
        int32_t wraps;
    };
    const int32_t most = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {"inside the clip", 0.5f, 0.5f, 0},
        {"past the end threshold", 0.995f, 1.0f, 0},
        {"one wrap", 1.5f, 0.5f, 1},
        {"three wraps", 3.25f, 0.25f, 3},
        // Far past what an int counts (a stored speed out of all measure): as many wraps as it holds.
        {"5.5e22 cycles", 5.5e22f, 0.0f, most},
        {"infinite", std::numeric_limits<float>::infinity(), 0.0f, most},
        {"not a number", std::nanf(""), 0.0f, most},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both outputs start at -1 so each case proves that WrapPhase writes them.
        float phase = -1.0f;
        int32_t wraps = -1;
        // Threshold 0.99 here, so 0.995 snaps to 1.0 with no wrap; huge, infinite and NaN inputs
        // saturate the wrap count at the int maximum and leave phase 0.
        WrapPhase(c.e, 0.99f, phase, wraps);
        EXPECT_EQ(wraps, c.wraps);
        EXPECT_FLOAT_EQ(phase, c.phase);
    }
}

TEST(AnimPlayState, PhasesNoClipPlaysGiveTimesAnIntHolds)
{
    // Phases from stored data out of all measure: not a number lands on the start, the rest at an int's ends.
    struct Case
    {
        const char* what;
        float phase;
        int32_t time;
    };
    const int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {"half way", 0.5f, kOneSecond / 2},
        {"not a number", std::nanf(""), 0},
        {"1e30", 1e30f, most},
        {"-1e30", -1e30f, least},
        {"infinite", std::numeric_limits<float>::infinity(), most},
    };
    const auto clip = ClipNodeTestClip(0, kOneSecond);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClipTimeAtPhase(clip.data(), c.phase), c.time);
        // Seconds are always the time divided by 61440, so the saturated and NaN cases convert the
        // same way.
        EXPECT_FLOAT_EQ(SecondsAtPhase(clip.data(), c.phase), static_cast<float>(c.time) / 61440.0f);
    }
}

TEST(AnimPlayState, CrossingFractionsAndFinishPhase)
{
    // The end at 1.0 lies 0.1 into a 0.3 step from 0.9 to unclamped 1.2, a crossing fraction of
    // 1/3; a once clip uses its unclamped phase the same way, and a step that stays inside the
    // clip gives 1.0.
    AnimStepResult loop{1, 0.9f, 0.2f, 1.2f, 1};
    EXPECT_NEAR(CrossingFraction(loop, ANIM_PLAY_LOOP), 1.0f / 3.0f, 1e-5f);
    AnimStepResult once{1, 0.9f, 1.0f, 1.2f, 0};
    EXPECT_NEAR(CrossingFraction(once, ANIM_PLAY_ONCE), 1.0f / 3.0f, 1e-5f);
    AnimStepResult inside{1, 0.2f, 0.4f, 0.4f, 0};
    EXPECT_EQ(CrossingFraction(inside, ANIM_PLAY_LOOP), 1.0f);

    // These results match 1 minus seconds over clip length: 1 - 0.5/2 = 0.75; a lead longer than
    // the clip clamps to 0, and a zero-length clip gives 0.
    const auto twoSeconds = ClipNodeTestClip(0, 122880);
    EXPECT_FLOAT_EQ(RemainingFraction(twoSeconds.data(), 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(RemainingFraction(twoSeconds.data(), 5.0f), 0.0f);
    const auto empty = ClipNodeTestClip(10, 10);
    EXPECT_EQ(RemainingFraction(empty.data(), 0.5f), 0.0f);
    // A 2 s cycle at 60 units per second needs 1/120 phase per unit; zero seconds gives rate 0,
    // not an infinity.
    EXPECT_FLOAT_EQ(PhaseRateForSeconds(2.0f), 1.0f / 120.0f);
    EXPECT_EQ(PhaseRateForSeconds(0.0f), 0.0f);
}

struct ClipNodeRig : ::testing::Test
{
    std::array<uint8_t, 64> clip = ClipNodeTestClip(0, kOneSecond);
    // Clip, loop mode, phase 0, speed 1, and a 0.25 s finish lead that sets the 0.75 finish phase
    // checked below.
    AnimClipValues values{clip.data(), ANIM_PLAY_LOOP, 0.0f, 1.0f, 1, 0.25f};
    AnimFrameLists lists;
    CFDesignerGraphNodeAnim* designer = nullptr;
    CFPlaybackGraphNodeAnim playback;
    // The designer node is built in place in this buffer, so TearDown runs its destructor by hand
    // and frees nothing.
    alignas(16) uint8_t designerMemory[sizeof(CFDesignerGraphNodeAnim)];

    void SetUp() override
    {
        RegisterAnimGraphModule();
        designer = static_cast<CFDesignerGraphNodeAnim*>(CreateDesignerAnimNode(designerMemory));
        designer->values = &values;
        designer->lists = &lists;
        designer->playback = &playback;
        designer->attachCount = 1;
        // The start, validate, activate and bind calls run once here so that every test begins on
        // an active node tied to the playback node.
        designer->OnStarted();
        designer->ValidateValues();
        designer->ActivateBegin();
        designer->ActivateEnd();
        designer->BindPlaybackNode(nullptr);
    }
    void TearDown() override { designer->~CFDesignerGraphNodeAnim(); }
};

TEST_F(ClipNodeRig, ValidationRepairsTheValues)
{
    // Mode 7 is not a play mode and falls back to loop; phase 1.5 clamps to 1.0 and speed -2 to 0.
    values = AnimClipValues{clip.data(), 7, 1.5f, -2.0f, 1, 0.0f};
    designer->ValidateValues();
    EXPECT_EQ(values.playMode, ANIM_PLAY_LOOP);
    EXPECT_EQ(values.phase, 1.0f);
    EXPECT_EQ(values.speed, 0.0f);
}

TEST_F(ClipNodeRig, SpeedZeroHoldsThePhaseAndHasNoCycle)
{
    values.speed = 0.0f;
    designer->PreUpdate();
    playback.AdvanceTime(12.0f);
    EXPECT_EQ(playback.state.phase, 0.0f);
    // With no speed there is no cycle, and CycleDuration reports 0 rather than dividing by zero.
    EXPECT_EQ(playback.CycleDuration(), 0.0f);
    values.speed = 2.0f;
    designer->PreUpdate();
    // Speed 2 halves the one-second clip to a 0.5 s cycle.
    EXPECT_FLOAT_EQ(playback.CycleDuration(), 0.5f);
    playback.AdvanceTime(12.0f); // 12 x 0.5 x 2 units of 1/60 s: 0.2 of the clip
    EXPECT_NEAR(playback.state.phase, 0.2f, 1e-6f);
}

TEST_F(ClipNodeRig, ManualModeFollowsTheValuesWithoutWraps)
{
    values.playMode = ANIM_PLAY_MANUAL;
    for (float p : {0.3f, 0.9f, 0.1f})
    {
        values.phase = p;
        // In manual mode PreUpdate copies the value phase into playback, and the 50-unit step
        // changes nothing.
        designer->PreUpdate();
        playback.AdvanceTime(50.0f);
        EXPECT_FLOAT_EQ(playback.state.phase, p);
        EXPECT_EQ(playback.result.wraps, 0);
    }
}

TEST_F(ClipNodeRig, FinishReportsOnCrossingTheFinishPhaseOrWrapping)
{
    std::strcpy(designer->eventName, "Done");
    designer->reportsEvents = 1;
    ASSERT_FLOAT_EQ(designer->finishPhase, 0.75f); // 1 s clip, lead 0.25 s
    struct Step
    {
        float units; // step before halving
        size_t entries;
    };
    // 0 -> 0.5: nothing; 0.5 -> 0.8 crosses 0.75; 0.8 -> 0.1 wraps.
    const Step steps[] = {{60.0f, 0}, {36.0f, 1}, {36.0f, 2}};
    for (const Step& s : steps)
    {
        playback.AdvanceTime(s.units);
        designer->PostUpdate();
        EXPECT_EQ(lists.subFrames.size(), s.entries);
    }
    // Entry 0 is the 0.75 crossing; entry 1 comes from the wrap.
    const SubFrameEntry& wrap = lists.subFrames[1];
    EXPECT_STREQ(wrap.name, "Done");
    EXPECT_EQ(wrap.nameHash, qkNameHash("Done"));
    EXPECT_EQ(wrap.designer, designer);
    EXPECT_NEAR(wrap.time, 0.2f / 0.3f, 1e-4f); // 0.2 before the end, 0.1 after
    EXPECT_FLOAT_EQ(wrap.finishLead, 0.25f);
    // The list takes at most 32.
    for (int i = 0; i < 40; ++i)
    {
        // Each step of 120 units moves a whole phase, so every step wraps and adds a report until
        // the list is full.
        playback.AdvanceTime(120.0f);
        designer->PostUpdate();
    }
    EXPECT_EQ(lists.subFrames.size(), kAnimFrameListLimit);
}

TEST_F(ClipNodeRig, ANodeWithoutAClipNeverReports)
{
    values.clip = nullptr;
    // With a null clip the node activates and binds without a clip, so a full-phase step can
    // neither report nor give a cycle length.
    designer->Activate(nullptr);
    playback.SetClip(values, nullptr, 0, nullptr, 0);
    designer->reportsEvents = 1;
    playback.AdvanceTime(120.0f);
    designer->PostUpdate();
    EXPECT_TRUE(lists.subFrames.empty());
    EXPECT_EQ(playback.CycleDuration(), 0.0f);
}

TEST(AnimSyncGroup, MembersFollowTheGroupClockAndOnceMembersLeaveAtTheEnd)
{
    RegisterAnimGraphModule();
    const auto oneSecond = ClipNodeTestClip(0, kOneSecond);
    const auto threeSeconds = ClipNodeTestClip(0, 3 * kOneSecond);
    AnimClipTable table;
    AnimSyncGroup* g = table.FindOrCreate("Feet", 0);
    // The second call finds the existing "Feet" group and returns it, so mode stays 0 rather than
    // taking the new 1.
    EXPECT_EQ(table.FindOrCreate("Feet", 1), g); // an existing entry keeps its mode
    EXPECT_EQ(g->mode, 0);
    CFPlaybackGraphNodeAnim a, b;
    a.SetClip(AnimClipValues{oneSecond.data(), ANIM_PLAY_LOOP, 0, 1, 1, 0}, g, 0, nullptr, 0);
    b.SetClip(AnimClipValues{threeSeconds.data(), ANIM_PLAY_ONCE, 0, 1, 1, 0}, g, 0, nullptr, 0);
    g->phase = 0.5f;
    g->Join(&a);
    // The clock at 0.5 goes back to 0 when the first member joins.
    EXPECT_EQ(g->phase, 0.0f); // the first member restarts the clock
    g->Join(&b);
    a.accumulatedWeight = 0.5f;
    b.accumulatedWeight = 0.5f;
    // Mean cycle 2 s: a step of 24 moves 24 x 0.5 / 120 = 0.1.
    table.Advance(24.0f, kThreshold);
    EXPECT_NEAR(g->phase, 0.1f, 1e-6f);
    a.AdvanceTime(24.0f); // members keep no clock of their own
    EXPECT_EQ(a.state.phase, 0.0f);
    EXPECT_EQ(&a.StepResult(), &g->result);
    g->phase = 1.0f;
    // A once member whose group clock reaches 1.0 leaves the group on its next step and keeps
    // phase 1.0, which leaves one member.
    b.AdvanceTime(1.0f);
    EXPECT_EQ(b.group, nullptr);
    EXPECT_EQ(b.state.phase, 1.0f);
    EXPECT_EQ(g->members.size(), 1u);
}

namespace
{
void ClipNodeLinearRoot(void*, float phase, Vec4& position, Quaternion& rotation)
{
    // Root x moves 10 per phase with no rotation, so each total below is ten times the phase
    // distance walked.
    position = Vec4{10.0f * phase, 0, 0, 1};
    rotation = Quaternion{0, 0, 0, 1};
}
} // namespace

TEST(AnimRootMotion, AccumulatesAcrossWraps)
{
    struct Case
    {
        float previous, next;
        int32_t wraps;
        float x;
    };
    // Worked: 0.8 to 0.2 with one wrap is 2 to the end plus 2 from the start, 4. 0.5 to 0.5 with
    // two wraps is 5 + one whole cycle of 10 + 5, 20, so the cycles walked are one fewer than the
    // wraps.
    const Case cases[] = {{0.2f, 0.5f, 0, 3.0f}, {0.8f, 0.2f, 1, 4.0f}, {0.5f, 0.5f, 2, 20.0f}};
    for (const Case& c : cases)
    {
        RootMotion m;
        AnimStepResult r{1, c.previous, c.next, 0.0f, c.wraps};
        AccumulateRootMotion(m, r, &ClipNodeLinearRoot, nullptr);
        EXPECT_NEAR(m.translation.x, c.x, 1e-5f) << c.wraps;
        EXPECT_NEAR(m.rotation.w, 1.0f, 1e-4f);
    }
}

TEST(AnimRootMotion, AStepOfVeryManyCyclesIsNotWalkedThrough)
{
    // A stored speed far out of measure gives a step of 100000 cycles: whole cycles past 32 add nothing.
    RootMotion m;
    int samples = 0;
    AnimStepResult r{1, 0.5f, 0.5f, 0.0f, 100000};
    AccumulateRootMotion(
        m, r,
        [](void* user, float phase, Vec4& position, Quaternion& rotation)
        {
            ++*static_cast<int*>(user);
            ClipNodeLinearRoot(nullptr, phase, position, rotation);
        },
        &samples);
    EXPECT_LE(samples, 40);
    // 5 to the end, 32 whole cycles of 10, then 5 from the start; the other 99967 cycles add
    // nothing and the sample count stays small.
    EXPECT_NEAR(m.translation.x, 5.0f + 10.0f * 32.0f + 5.0f, 1e-3f);
}

TEST(AnimClipMarker, TheLastMarkerInBoneOrderSetsThePhase)
{
    ActorImageBuilder b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    // Each node gets "Start" keys; the arm's key at 200 lies past the clip's 0 to 120 range and
    // does not set the phase.
    b.SetEvents(hip, {{30, 2, "Start"}, {90, 0, "Start"}});
    const uint32_t arm = b.AddNode(1, "arm", 1, hip);
    b.SetEvents(arm, {{60, 2, "Start"}, {200, 2, "Start"}, {45, 2, "Other"}});
    b.AddAnim("walk", 0, 120, 0, 2);
    ActorTestModel loaded(b.Build());
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    ActorInstance* actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    const uint8_t* walk = qActorFindAnimByHash(loaded.model, qkNameHash("walk"));
    ASSERT_NE(walk, nullptr);
    // -1 stands for a name with no marker.
    EXPECT_FLOAT_EQ(ClipMarkerPhase(actor, walk, "Start"), 0.5f); // the arm's key at 60 of [0, 120]
    EXPECT_FLOAT_EQ(ClipMarkerPhase(actor, walk, "Other"), 45.0f / 120.0f);
    EXPECT_EQ(ClipMarkerPhase(actor, walk, "Missing"), -1.0f);
    CFPlaybackGraphNodeAnim node;
    // Naming the "Start" marker in SetClip puts the node at its phase 0.5, not the 0.1 given in
    // the values.
    node.SetClip(AnimClipValues{walk, ANIM_PLAY_LOOP, 0.1f, 1, 1, 0}, nullptr, 0, "Start", 0, actor);
    EXPECT_FLOAT_EQ(node.state.phase, 0.5f);
    qActorDestroy(actor);
}
