// The core manager's online parts: the start-up hook caller with the statistics table and writer, and
// the achievement reporter with its retry dialog.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FakeFrameworkWorlds.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/AchievementReporter.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/mode/FrameworkStatistics.h"
#include "framework/mode/StartupHookCaller.h"
#include "framework/user/CUser.h"
#include "framework/user/UserSlot.h"
#include "online/qOnlineStatistics.h"

namespace
{
// The hooks installed in SetUp are lambdas without captures, so they reach these counts through
// this global.
struct HookCounts
{
    int startup = 0, step3 = 0, shutdown = 0, achievementStart = 0, achievementEnd = 0;
} g_hooks;

class CoreOnlineParts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Counts start from zero in each test.
        g_hooks = {};
        ResetFrameworkSettings();
        ResetFrameworkGameHooks();
        SetStartupHooks([] { ++g_hooks.startup; }, [](const FrameworkEvent*) { ++g_hooks.step3; },
                        [] { ++g_hooks.shutdown; }, nullptr);
        SetAchievementHooks([](const FrameworkEvent*) { ++g_hooks.achievementStart; },
                            [](void*) { ++g_hooks.achievementEnd; });
        // Twelve achievements; the reporter test expects the store to have room for at least this
        // many.
        SetAchievementCount(12);
        CreateFrameworkEventChannels();
        // signInState 2 counts as signed in; the tests show that 1 and 0 are turned away.
        slot.signInState = 2;
        user.slot = &slot;
    }
    void TearDown() override
    {
        // Tests that delete the core themselves set core to nullptr afterwards.
        DeleteFrameworkObject(core);
        qOnlineReleaseStatisticsWriter();
        ClearStatistics();
        DestroyFrameworkEventChannels();
        ResetFrameworkGameHooks();
        ResetFrameworkSettings();
    }
    void MakeCore()
    {
        core = NewFrameworkObject<CoreManager>(kPoolFrameworkCore, static_cast<CFMode*>(nullptr));
        ASSERT_NE(core, nullptr);
        // No main sector and an empty sector list.
        core->Initialise(nullptr, FrameworkSectors{{}, 0});
    }
    // Posts a StatisticChanged for who. v is a local, so the effects are checked right after Post
    // returns.
    void Statistic(CUser* who, int32_t id, float value)
    {
        StatisticValue v{0, value};
        StatisticChanged e;
        e.user = who;
        e.statisticId = id;
        e.value = &v;
        EnrolmentChannel->Post(&e, 1);
    }
    void GameActive(int32_t active)
    {
        GameActiveChanged e;
        e.active = active;
        GameChannel->Post(&e, 1);
    }

    FakeFrameworkRun run;
    CoreManager* core = nullptr;
    UserSlot slot{0, 0};
    CUserLocal user;
};
} // namespace

// The value is truncated toward zero and its low 32 bits kept. 5.0e9 leaves 5000000000 -
// 4294967296 = 705032704, -5.0e9 gives -705032704, -3.7 gives -3, and NaN or infinity give 0.
TEST(StartupHookCallerValues, StatisticValuesPassTheirLowBitsAfterTruncation)
{
    struct Case
    {
        float value;
        int32_t bits;
    } cases[] = {{7.9f, 7},
                 {-3.7f, -3},
                 {0.0f, 0},
                 {5.0e9f, int32_t(uint32_t(5000000000ull & 0xFFFFFFFFu))},
                 {-5.0e9f, int32_t(uint32_t(uint64_t(-5000000000ll) & 0xFFFFFFFFu))},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(StatisticValueBits(c.value), c.bits) << c.value;
}

TEST_F(CoreOnlineParts, HookCallerCallsTheGameAndWritesSignedInStatisticsOutsideGames)
{
    MakeCore();
    ASSERT_NE(core->hookCaller, nullptr) << "multiplayer is enabled here";
    EXPECT_EQ(g_hooks.startup, 1);

    const int32_t values[6] = {1, 2, 3, 4, 5, 6};
    // The third argument is the number of values. 6 is cut to 4, as the check on StatisticAt(1)
    // shows.
    RegisterStatistic(4, 100, 2, values);
    RegisterStatistic(4, 200, 6, values);
    // The repeated id is appended as a third record, but lookups stop at index 0.
    RegisterStatistic(4, 100, 1, values); // a second record of the same id is never found
    ASSERT_EQ(StatisticCount(), 3u);
    EXPECT_EQ(StatisticAt(1)->count, 4) << "at most the first four values";
    EXPECT_EQ(FindStatisticIndex(100), 0);
    EXPECT_EQ(FindStatisticIndex(200), 1);
    EXPECT_EQ(FindStatisticIndex(300), -1);

    // No writer exists yet, so this change is dropped and is not replayed later.
    Statistic(&user, 200, 7.9f); // no writer yet: nothing anywhere
    ASSERT_TRUE(qOnlineCreateStatisticsWriter());
    OnlineStatisticsWriter* writer = qOnlineStatisticsWriter();
    Statistic(&user, 200, 7.9f);
    // Writer slots follow registration indices: id 200 is index 1, and 7.9 truncates to 7.
    EXPECT_EQ(writer->changed[1], 1);
    EXPECT_EQ(writer->pending[1], 7);

    // Left out: during a game, without a user, a user not signed in.
    GameActive(1);
    // Each of these three posts breaks one condition: a game is active, there is no user, or the
    // user is not signed in.
    Statistic(&user, 100, 42.0f);
    GameActive(0);
    Statistic(nullptr, 100, 42.0f);
    slot.signInState = 1;
    Statistic(&user, 100, 42.0f);
    EXPECT_EQ(writer->changed[0], 0);
    slot.signInState = 2;
    // -2.5 truncates toward zero to -2.
    Statistic(&user, 100, -2.5f);
    EXPECT_EQ(writer->pending[0], -2);

    // A flush copies the pending values into written.
    FlushStatistics();
    EXPECT_EQ(writer->flushes, 1);
    EXPECT_EQ(writer->written[0], -2);
    EXPECT_EQ(writer->written[1], 7);

    SequenceStepDoneEvent step;
    step.kind = 4;
    step.step = 2;
    StartupChannel->Post(&step, 1);
    // Only step 3 of kind 4 calls the step hook.
    EXPECT_EQ(g_hooks.step3, 0);
    step.step = 3;
    StartupChannel->Post(&step, 1);
    EXPECT_EQ(g_hooks.step3, 1);

    // Deleting the core calls the shutdown hook, drops the writer and empties the statistics
    // table.
    DeleteFrameworkObject(core);
    core = nullptr;
    EXPECT_EQ(g_hooks.shutdown, 1);
    EXPECT_EQ(qOnlineStatisticsWriter(), nullptr) << "the writer goes with the core manager";
    EXPECT_EQ(StatisticCount(), 0u);
}

TEST_F(CoreOnlineParts, ReporterAwardsEarnedAchievementsAndRetriesFailedOnesThroughDialog32)
{
    MakeCore();
    AchievementReporter* reporter = core->reporter;
    ASSERT_NE(reporter, nullptr);
    EXPECT_GE(reporter->store.Capacity(), 12u) << "room for the game's achievements";

    struct Seen
    {
        std::vector<int32_t> dialogs, removed, notices;
        intptr_t substitution = 0;
    } seen;
    EventListener* watch = CreateEventListener(11, 0);
    watch->Subscribe<ShowDialog>(
        [](const FrameworkEvent* e, void* o)
        {
            const auto* d = static_cast<const ShowDialog*>(e);
            static_cast<Seen*>(o)->dialogs.push_back(d->dialogId);
            // The first caller value is kept; the test compares it with the address of
            // AchievementDialogText.
            static_cast<Seen*>(o)->substitution = d->callerValues[0];
        },
        &seen);
    watch->Subscribe<RemoveDialogsById>(
        [](const FrameworkEvent* e, void* o)
        { static_cast<Seen*>(o)->removed.push_back(static_cast<const RemoveDialogsById*>(e)->id); },
        &seen);
    watch->Subscribe<EnrolmentNotice>(
        [](const FrameworkEvent* e, void* o)
        { static_cast<Seen*>(o)->notices.push_back(static_cast<const EnrolmentNotice*>(e)->value); },
        &seen);
    DialogChannel->AddListener(watch, 0);
    EnrolmentChannel->AddListener(watch, 0);

    auto earn = [](CUser* who, int32_t id)
    {
        AchievementEarned e;
        e.achievementId = id;
        e.user = who;
        EnrolmentChannel->Post(&e, 1);
    };
    CUser remote;
    remote.slot = &slot;
    // Each of the next five earns is refused: a user that is not a CUserLocal, no user, a user
    // waiting for a lock, a user not signed in, and a game in progress.
    earn(&remote, 1);
    earn(nullptr, 1);
    user.flags |= USER_WAITING_FOR_LOCK;
    earn(&user, 1);
    user.flags = 0;
    slot.signInState = 0;
    earn(&user, 1);
    slot.signInState = 2;
    GameActive(1);
    earn(&user, 1);
    GameActive(0);
    EXPECT_EQ(reporter->store.Count(), 0u);
    // A signed-in local user outside a game gets the id stored.
    earn(&user, 3);
    ASSERT_EQ(reporter->store.Count(), 1u);
    EXPECT_EQ(reporter->store[0], 3);

    // Result 4 becomes an EnrolmentNotice carrying the id.
    reporter->OnResult(0, 3, 4);
    EXPECT_EQ(seen.notices, std::vector<int32_t>{3});

    // Two failures: one dialog each, both pending; closing another dialog leaves them.
    reporter->OnResult(0, 5, 5);
    reporter->OnResult(0, 6, 5);
    EXPECT_EQ(seen.dialogs, (std::vector<int32_t>{32, 32}));
    EXPECT_EQ(seen.substitution, reinterpret_cast<intptr_t>(&AchievementDialogText));
    EXPECT_EQ(reporter->pendingCount, 2);
    DialogClosed closed;
    // Closing dialog 12 does not touch the pending achievements, which belong to dialog 32.
    closed.id = 12;
    closed.result = 8;
    DialogChannel->Post(&closed, 1);
    EXPECT_EQ(reporter->pendingCount, 2);
    // With result 8, closing 32 retries both: ids 5 and 6 are stored in order, and one
    // RemoveDialogsById covers both dialogs.
    closed.id = 32; // retried: both awarded again, the dialogs go
    DialogChannel->Post(&closed, 1);
    EXPECT_EQ(reporter->pendingCount, 0);
    ASSERT_EQ(reporter->store.Count(), 3u);
    EXPECT_EQ(reporter->store[1], 5);
    EXPECT_EQ(reporter->store[2], 6);
    EXPECT_EQ(seen.removed, std::vector<int32_t>{32});

    reporter->OnResult(0, 7, 5); // declined: nothing awarded
    // Result 2 declines, so the pending id is dropped without being stored.
    closed.result = 2;
    DialogChannel->Post(&closed, 1);
    EXPECT_EQ(reporter->pendingCount, 0);
    EXPECT_EQ(reporter->store.Count(), 3u);

    SequenceStepDoneEvent step;
    step.kind = 4;
    step.step = 3;
    // The achievement start hook runs on step 3 of kind 4, as the statistics start hook does.
    StartupChannel->Post(&step, 1);
    EXPECT_EQ(g_hooks.achievementStart, 1);
    // The listener comes off both channels before it is destroyed.
    DialogChannel->RemoveListener(watch);
    EnrolmentChannel->RemoveListener(watch);
    DestroyEventListener(watch);
    DeleteFrameworkObject(core);
    core = nullptr;
    EXPECT_EQ(g_hooks.achievementEnd, 1);
}

TEST_F(CoreOnlineParts, DisableAchievementsLeavesTheReporterOut)
{
    // The flag is cleared again at the end so that the global settings do not carry it into later
    // tests.
    GetDebugSettings()->flags |= kDebugDisableAchievements;
    MakeCore();
    EXPECT_EQ(core->reporter, nullptr);
    EXPECT_NE(core->hookCaller, nullptr);
    GetDebugSettings()->flags &= uint16_t(~kDebugDisableAchievements);
}
