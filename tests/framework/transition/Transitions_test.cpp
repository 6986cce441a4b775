// Transitions on a stepped clock: the state walk, the minimum covered time, completion at the minimum,
// the pending queue and its limit, interruption, an unknown id, and the quick and video kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/StateChangeManager.h"
#include "framework/transition/CTransition.h"
#include "framework/transition/TransitionQueue.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkSharedRandom.h"
#include "world/Sector.h"

using namespace tarsktech::framework::transition;

namespace
{
// Tick counter behind TrFakeTicks, which SetUp installs as the transitions' clock; only
// TrAdvanceSeconds moves it.
uint64_t g_trTicks = 1000;
uint64_t TrFakeTicks()
{
    return g_trTicks;
}
void TrAdvanceSeconds(float seconds)
{
    // Milliseconds per tick come from converting a million ticks, which keeps the fraction. If a
    // million ticks were 1000 ms, msPerTick would be 0.001 and 0.1 s would add 100 + 0.5 rounded,
    // 100000 ticks.
    const double msPerTick = double(qkTicksToMilliseconds(1000000)) / 1000000.0;
    g_trTicks += uint64_t(double(seconds) * 1000.0 / msPerTick + 0.5);
}

// Collects transition event names in arrival order, and the states of FrameworkStateChanged events
// separately.
struct TrLog
{
    std::vector<std::string> events;
    std::vector<int32_t> states;
    EventListener* listener = nullptr;
};
// One handler per event type, instantiated with a tag struct that supplies the logged name.
template <class E> void LogAs(const FrameworkEvent*, void* owner)
{
    static_cast<TrLog*>(owner)->events.push_back(E::kName);
}
// Makes a tag struct TrLogE whose kName is the text LogAs records.
#define LOG_NAME(E, text)                                                                                    \
    struct TrLog##E                                                                                          \
    {                                                                                                        \
        static constexpr const char* kName = text;                                                           \
    };
LOG_NAME(Requested, "Requested")
LOG_NAME(Started, "Started")
LOG_NAME(Covered, "Covered")
LOG_NAME(Completed, "Completed")
LOG_NAME(Finishing, "Finishing")
LOG_NAME(Uncovered, "Uncovered")
LOG_NAME(Ended, "Ended")
LOG_NAME(Idle, "Idle")
void LogState(const FrameworkEvent* e, void* owner)
{
    static_cast<TrLog*>(owner)->states.push_back(static_cast<const FrameworkStateChanged*>(e)->state);
}

class Transitions : public ::testing::Test
{
  protected:
    // Channels exist before the listener subscribes, and the queue is attached and installed as
    // the transition queue so the StartTransition and StopTransition posts reach it.
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        SetTransitionTickSource(TrFakeTicks);
        log.listener = CreateEventListener(13, 12);
        log.listener->Subscribe<TransitionRequested>(LogAs<TrLogRequested>, &log);
        log.listener->Subscribe<TransitionStarted>(LogAs<TrLogStarted>, &log);
        log.listener->Subscribe<TransitionCovered>(LogAs<TrLogCovered>, &log);
        log.listener->Subscribe<TransitionCompleted>(LogAs<TrLogCompleted>, &log);
        log.listener->Subscribe<TransitionFinishing>(LogAs<TrLogFinishing>, &log);
        log.listener->Subscribe<TransitionUncovered>(LogAs<TrLogUncovered>, &log);
        log.listener->Subscribe<TransitionEnded>(LogAs<TrLogEnded>, &log);
        log.listener->Subscribe<TransitionsIdle>(LogAs<TrLogIdle>, &log);
        log.listener->Subscribe<FrameworkStateChanged>(LogState, &log);
        TransitionChannel->AddListener(log.listener, 0);
        FrameworkChannel->AddListener(log.listener, 0);
        queue.Attach(nullptr);
        SetTransitionQueue(&queue);
    }
    // The queue is uninstalled and detached before the transitions it references are deleted; the
    // listener is destroyed after the channels that hold it.
    void TearDown() override
    {
        SetTransitionQueue(nullptr);
        queue.Detach();
        for (CTransition* t : owned)
            delete t;
        DestroyFrameworkEventChannels();
        DestroyEventListener(log.listener);
        SetTransitionTickSource(nullptr);
    }
    // Each transition is owned by the fixture, added to the queue and given TransitionChannel for
    // its events. With useScreenFade off and effectTime 0 the cover and reveal steps take only a
    // frame or so on this clock.
    template <class T = CTransition> T* Add(int32_t id, float minimum, bool completeAtMinimum = false)
    {
        T* t = new T(nullptr);
        t->data.id = id;
        t->data.minimumTime = minimum;
        t->data.completeAtMinimum = completeAtMinimum;
        t->data.useScreenFade = false; // effects timed by the transition itself
        t->data.effectTime = 0.0f;
        owned.push_back(t);
        queue.Add(t);
        t->SetChannels(TransitionChannel, nullptr);
        return t;
    }
    void Start(int32_t id)
    {
        // An id the queue does not know produces no events, as UnknownIdDoesNothing checks.
        StartTransition start;
        start.transition = id;
        TransitionChannel->Post(&start, 1);
    }
    void Stop()
    {
        StopTransition stop;
        TransitionChannel->Post(&stop, 1);
    }
    // One frame of every transition, then the clock.
    void Frame(float seconds = 0.1f)
    {
        for (CTransition* t : owned)
            t->Update();
        TrAdvanceSeconds(seconds);
    }
    // Covered seconds until the transition leaves state 2, at most limit.
    float CoveredUntilUncovering(CTransition* t, float limit = 30.0f)
    {
        while (t->state != kTransitionCovered)
            Frame();
        float covered = 0.0f;
        while (t->state == kTransitionCovered && covered < limit)
        {
            Frame();
            covered += 0.1f;
        }
        return covered;
    }
    TransitionQueue queue;
    std::vector<CTransition*> owned;
    TrLog log;
};
} // namespace

TEST_F(Transitions, StopAtOnceShowsThePageForTheMinimumTimeThenEnds)
{
    CTransition* t = Add(5, 3.0f);
    Start(5);
    // A stop right after the start, before the cover, is held as TRANSITION_COMPLETE_ASKED; the
    // minimum time still runs.
    Stop();
    // Only the request and start are logged synchronously; the later events come from frames.
    EXPECT_EQ(log.events, (std::vector<std::string>{"Requested", "Started"}));
    EXPECT_EQ(log.states, std::vector<int32_t>{3});
    EXPECT_EQ(t->flags & TRANSITION_COMPLETE_ASKED, TRANSITION_COMPLETE_ASKED);
    const float covered = CoveredUntilUncovering(t);
    // Still covered for about the 3.0 s minimum, within a quarter second given the 0.1 s frames.
    EXPECT_NEAR(covered, 3.0f, 0.25f);
    for (int32_t i = 0; i < 10 && t->running; ++i)
        Frame();
    EXPECT_EQ(t->state, uint32_t(kTransitionIdle));
    // At idle the flags are all cleared and the queue has no active transition.
    EXPECT_EQ(t->flags, 0);
    EXPECT_EQ(queue.active, nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"Requested", "Started", "Covered", "Completed",
                                                    "Finishing", "Uncovered", "Idle", "Ended"}));
}

TEST_F(Transitions, MinimumZeroCompletesOnlyOnStop)
{
    CTransition* t = Add(1, 0.0f, true);
    Start(1);
    // 100 frames are 10 s on the clock; with a minimum of 0, completeAtMinimum alone does not
    // complete it.
    for (int32_t i = 0; i < 100; ++i)
        Frame();
    EXPECT_EQ(t->state, uint32_t(kTransitionCovered));
    EXPECT_EQ(t->flags & TRANSITION_COMPLETED, 0);
    Stop();
    // Stop completes it at once and moves it to kTransitionFinishRequested within the same post.
    EXPECT_NE(t->flags & TRANSITION_COMPLETED, 0);
    EXPECT_EQ(t->state, uint32_t(kTransitionFinishRequested));
}

TEST_F(Transitions, RequestsDuringARunFollowInOrderAndTheEleventhIsDropped)
{
    CTransition* a = Add(1, 0.0f);
    CTransition* b = Add(2, 0.0f);
    CTransition* c = Add(3, 0.0f);
    Start(1);
    Start(2);
    Start(3);
    // The first start becomes active; the other two wait in the pending queue.
    EXPECT_EQ(queue.pendingCount, 2u);
    EXPECT_EQ(queue.active, a);
    std::vector<CTransition*> order;
    // Bounded to 200 frames; each new active transition is recorded and stopped once covered so
    // the next pending one can run.
    for (int32_t i = 0; i < 200 && (a->running || b->running || c->running || queue.pendingCount); ++i)
    {
        if (queue.active && (order.empty() || order.back() != queue.active))
            order.push_back(queue.active);
        if (queue.active && queue.active->state == kTransitionCovered)
            Stop();
        Frame();
    }
    EXPECT_EQ(order, (std::vector<CTransition*>{a, b, c}));

    Start(1);
    // Start(1) becomes active on the idle queue; the twelve id-2 requests then queue as separate
    // entries until kTransitionPendingLimit, and those beyond it are dropped.
    for (int32_t i = 0; i < 12; ++i)
        Start(2);
    EXPECT_EQ(queue.pendingCount, kTransitionPendingLimit);
}

TEST_F(Transitions, UnknownIdDoesNothing)
{
    Add(1, 3.0f);
    Start(99);
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(log.states.empty());
    EXPECT_EQ(queue.active, nullptr);
    Stop(); // no active transition: nothing
    EXPECT_TRUE(log.events.empty());
}

TEST_F(Transitions, InterruptedWithoutTheManagerSkipsItsPage)
{
    CTransition* t = Add(4, 3.0f);
    Start(4);
    // Interrupting a run the state change manager did not start makes it finish as soon as it is
    // covered, ignoring the 3 s minimum.
    queue.Interrupt();
    while (t->state < kTransitionCovered)
        Frame();
    Frame(); // covered once the reveal effect is done
    Frame();
    EXPECT_GE(t->state, uint32_t(kTransitionFinishRequested)); // no page, no minimum time
    while (t->running)
        Frame();
    CTransition* u = Add(6, 3.0f);
    Frame();
    Frame();
    Frame();
    Start(6);
    // Marking the run as started by a state change makes the interrupt leave it covered for the
    // manager's end.
    MarkTransitionStartedByStateChange();
    queue.Interrupt();
    while (u->state < kTransitionCovered)
        Frame();
    Frame();
    Frame();
    EXPECT_EQ(u->state, uint32_t(kTransitionCovered)); // the manager reports its end
    Stop();                                            // the manager's end still waits for the minimum time
    EXPECT_NE(u->flags & TRANSITION_COMPLETE_ASKED, 0);
    int32_t frames = 0;
    for (; frames < 40 && u->state == kTransitionCovered; ++frames)
        Frame();
    // At least 25 frames, 2.5 s, pass after Stop before leaving covered, so the 3 s minimum still
    // applies.
    EXPECT_GE(frames, 25);
    EXPECT_NE(u->flags & TRANSITION_FINISHING, 0);
}

TEST_F(Transitions, QuickFinishesWhenCoveredAndAMissingVideoEndsAtOnce)
{
    auto* quick = Add<CTransition_Quick>(3, 0.0f);
    Start(3);
    while (quick->state < kTransitionCovered)
        Frame();
    Frame();
    EXPECT_NE(quick->flags & TRANSITION_QUICK, 0);
    // A quick transition asks to finish itself as soon as it is covered.
    EXPECT_GE(quick->state, uint32_t(kTransitionFinishRequested));
    while (quick->running)
        Frame();

    auto* video = Add<CTransition_Video>(8, 0.0f);
    snprintf(video->videoName, sizeof video->videoName, "%s", "no_such_video");
    Start(8);
    while (video->state < kTransitionCovered)
        Frame();
    Frame();
    Frame();
    // A video name that does not load ends the video transition once it is covered.
    EXPECT_GE(video->state, uint32_t(kTransitionFinishRequested));
    // PlayVideoByName refuses names with a parent path, a drive prefix or a backslash.
    EXPECT_FALSE(PlayVideoByName("../secret", true));
    EXPECT_FALSE(PlayVideoByName("C:intro", true));
    EXPECT_FALSE(PlayVideoByName("a\\b", true));
}

// A quick transition that a state change raised, with no minimum, keeps the screen covered while the
// change loads and lifts it once the change stops it, whether the stop comes before the cover or after.
TEST_F(Transitions, AQuickCoverAStateChangeRaisedLastsUntilTheChangeStopsIt)
{
    for (bool stopFirst : {false, true})
    {
        SCOPED_TRACE(stopFirst ? "stopped before the cover" : "stopped while covered");
        auto* quick = Add<CTransition_Quick>(stopFirst ? 8 : 7, 0.0f);
        Start(quick->data.id);
        // Set after the start and before any frame, so the run is already marked when it reaches
        // the cover.
        quick->flags |= TRANSITION_BY_STATE_CHANGE; // as the state change manager marks it
        if (stopFirst)
            Stop();
        while (quick->state < kTransitionCovered)
            Frame();
        if (!stopFirst)
        {
            for (int i = 0; i < 20; ++i) // two seconds of loading under the cover
                Frame();
            EXPECT_EQ(quick->state, uint32_t(kTransitionCovered));
            Stop();
        }
        int frames = 0;
        for (; quick->running && frames < 100; ++frames)
            Frame();
        EXPECT_EQ(quick->running, 0u);
        // Under 10 frames, one second, from the stop or the cover to the end.
        EXPECT_LT(frames, 10);
    }
}

TEST_F(Transitions, StaticCoversOnlyOnceItsSectorHasLoaded)
{
    int packageStandIn = 0;
    Sector sector("loading", nullptr, nullptr);
    sector.package = reinterpret_cast<PackageEntry*>(&packageStandIn);
    auto* t = Add<CTransition_Static>(2, 0.0f);
    t->sector = &sector;
    Start(2);
    for (int32_t i = 0; i < 10; ++i)
        Frame();
    // Ten frames on, it is still covering: its sector's package is wanted but no load has been
    // reported.
    EXPECT_EQ(t->state, uint32_t(kTransitionCovering));
    EXPECT_NE(sector.flags & SECTOR_PACKAGE_WANTED, 0u);
    EXPECT_EQ(sector.flags & SECTOR_SHOWN, 0u);
    t->OnPackageEvent(11, &packageStandIn); // an unload is not a load
    Frame();
    EXPECT_EQ(t->state, uint32_t(kTransitionCovering));
    t->OnPackageEvent(1, &packageStandIn);
    Frame();
    // After a load event for that package the sector is shown and the transition covered.
    EXPECT_EQ(t->state, uint32_t(kTransitionCovered));
    EXPECT_NE(sector.flags & SECTOR_SHOWN, 0u);
    Stop();
    for (int32_t i = 0; i < 10 && t->running; ++i)
        Frame();
    // Ending the transition clears both the wanted and shown bits it set on the sector.
    EXPECT_EQ(sector.flags & (SECTOR_PACKAGE_WANTED | SECTOR_SHOWN), 0u);
    sector.package = nullptr;

    auto* bare = Add<CTransition_Static>(12, 0.0f); // no sector: covers without waiting
    Start(12);
    Frame();
    Frame();
    EXPECT_EQ(bare->state, uint32_t(kTransitionCovered));
}

TEST_F(Transitions, FirstSingleHintShowsACategoryOneHintLaterOnesCategoryTwo)
{
    // The hint choice is reset and the shared random seeded so the picks are the same on every
    // run.
    ResetSingleHintChoice();
    qkSeedSharedRandom(7);
    int packages[4] = {};
    Sector s1("one-a", nullptr, nullptr), s2("one-b", nullptr, nullptr), s3("two-a", nullptr, nullptr),
        s4("two-b", nullptr, nullptr);
    Sector* sectors[4] = {&s1, &s2, &s3, &s4};
    const int32_t categories[4] = {1, 1, 2, 2};
    auto* t = Add<CTransition_SingleHint>(9, 0.0f);
    for (int32_t i = 0; i < 4; ++i)
    {
        sectors[i]->package = reinterpret_cast<PackageEntry*>(&packages[i]);
        t->hints.PushBack(CTransition_SingleHint::Hint{sectors[i], categories[i]});
    }
    for (int32_t run = 0; run < 4; ++run)
    {
        Start(9);
        Frame();
        Frame();
        ASSERT_NE(t->chosen, nullptr);
        // Only the first run after the reset picks a category 1 hint; runs 1 to 3 pick category 2.
        EXPECT_EQ(t->chosen->category, run == 0 ? 1 : 2) << run;
        EXPECT_EQ(t->state, uint32_t(kTransitionCovering)); // waits for the hint's package
        EXPECT_NE(t->chosen->sector->flags & SECTOR_PACKAGE_WANTED, 0u);
        // Reporting a load for the chosen hint's package lets the transition cover.
        t->OnPackageEvent(1, t->chosen->sector->package);
        Frame();
        EXPECT_EQ(t->state, uint32_t(kTransitionCovered));
        Stop();
        for (int32_t i = 0; i < 10 && t->running; ++i)
            Frame();
        EXPECT_EQ(t->running, 0u);
    }
    for (Sector* s : sectors)
        s->package = nullptr;
    // The choice is reset again so later tests do not inherit it.
    ResetSingleHintChoice();
}

TEST_F(Transitions, AChangeBehindATransitionRunsWhileCoveredAndEndsIt)
{
    // Installed so state changes mark the transitions they start with TRANSITION_BY_STATE_CHANGE.
    SetStateChangeTransitionMarker(MarkTransitionStartedByStateChange);
    CTransition* t = Add(7, 0.5f);
    StateChangeManager manager(nullptr);
    // Requesting a change with transition 7 starts that transition at once, and the manager waits
    // at step 7 for the cover.
    manager.RequestStateChange(kStateChangeFrontEnd, 7);
    EXPECT_EQ(queue.active, t);
    EXPECT_NE(t->flags & TRANSITION_BY_STATE_CHANGE, 0);
    EXPECT_EQ(manager.step, 7); // waits for the cover
    int32_t updates = 0;
    for (; updates < 200 && t->running; ++updates)
    {
        // Manager first, then one 0.02 s frame, at most 200 times, until the transition stops
        // running.
        manager.Update();
        Frame(0.02f);
    }
    EXPECT_FALSE(manager.IsChanging());
    EXPECT_EQ(t->running, 0u);
    // The 0.5 s minimum alone is 25 frames at 0.02 s; the cover, the change and the reveal take
    // the rest of the at least 45 updates.
    EXPECT_GE(updates, 45);
    EXPECT_EQ(log.events, (std::vector<std::string>{"Requested", "Started", "Covered", "Completed",
                                                    "Finishing", "Uncovered", "Idle", "Ended"}));
    // Removed so later tests start transitions without the marker.
    SetStateChangeTransitionMarker(nullptr);
}
