// Achievements on the stepped tick: request slots, result codes, retries and the stats file behind them.
#include "OnlineTestSupport.h"

#include "kernel/qkModule.h"

#include <algorithm>

namespace onlinetest
{
namespace
{
// Twelve records whose first field equals their index, so looking up id n finds the record whose
// value is n.
const OnlineAchievementRecord kTestAchievements[] = {
    {0, 0, "ACHIEVEMENT_00_3_IS_THE_MAGIC_NUMBER"},
    {1, 0, "ACHIEVEMENT_01_JACK_OF_ALL_TRADES"},
    {2, 0, "ACHIEVEMENT_02_20_20_VISION"},
    {3, 0, "ACHIEVEMENT_03_THE_BRAVE_300"},
    {4, 0, "ACHIEVEMENT_04_GOING_FOR_GOLD"},
    {5, 0, "ACHIEVEMENT_05_THE_BRONZE_AGE"},
    {6, 0, "ACHIEVEMENT_06_STERLING_SILVER"},
    {7, 0, "ACHIEVEMENT_07_THE_GREAT_GOLD_RUSH"},
    {8, 0, "ACHIEVEMENT_08_ABOVE_AVERAGE"},
    {9, 0, "ACHIEVEMENT_09_WELL_ABOVE_AVERAGE"},
    {10, 0, "ACHIEVEMENT_10_BRIGHT_SPARK"},
    {11, 0, "ACHIEVEMENT_11_KORVO_MATERIAL"},
};

// Every test here starts with a running client, and every stats result and event is recorded into
// g_stats and g_events.
class OnlineAchievementsTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        StartAttached();
        qOnlineSetStatsCallback(RecordStats, nullptr);
        qOnlineSetEventCallback(RecordEvent, nullptr);
    }
    // Creating the object also sends the first stats request, which the first test counts.
    void Create() { ASSERT_EQ(qOnlineCreateAchievements(kTestAchievements, 12), 1); }
    // One frame: the client step (callbacks) then the module's tick.
    void Frame()
    {
        // The client step comes first so that callbacks queued by the previous tick's sends are
        // handled before the module ticks again.
        qOnlineUpdate();
        qOnlineAchievementsTick();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // A vector rather than a count, so a result reported twice for the same id fails the
    // comparison.
    std::vector<int32_t> CodesFor(int32_t id) const
    {
        std::vector<int32_t> codes;
        for (const StatsRecord& r : g_stats)
            if (r.id == id)
                codes.push_back(r.code);
        return codes;
    }
};

TEST_F(OnlineAchievementsTest, StatesBeforeAndAfterStatsArrive)
{
    // States as the tests use them: 4 means no object, 2 stats not arrived, 0 known and locked, 3
    // unknown id, 1 unlocked.
    EXPECT_EQ(qOnlineGetAchievementState(0, 0), 4); // no object
    EXPECT_EQ(qOnlineGetAchievementRecord(0), nullptr);
    Create();
    EXPECT_EQ(Service()->statsRequests, 1);
    EXPECT_EQ(qOnlineGetAchievementState(0, 0), 2); // known id, stats not here yet
    EXPECT_EQ(qOnlineGetAchievementState(0, 99), 2);
    // One frame delivers the stats answer queued by Create.
    Frame();
    EXPECT_EQ(qOnlineGetAchievementState(0, 0), 0);
    EXPECT_EQ(qOnlineGetAchievementState(0, 99), 3);
    const OnlineAchievementRecord* r = qOnlineGetAchievementRecord(11);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, 11);
    EXPECT_STREQ(r->name, "ACHIEVEMENT_11_KORVO_MATERIAL");
    EXPECT_EQ(qOnlineGetAchievementRecord(12), nullptr);
    // A second create answers 1 but sends no new stats request.
    EXPECT_EQ(qOnlineCreateAchievements(kTestAchievements, 12), 1); // once
    EXPECT_EQ(Service()->statsRequests, 1);
}

TEST_F(OnlineAchievementsTest, RegistersItsKernelModule)
{
    Create();
    bool found = false;
    // found is set only when the module has both callbacks registered; any other module is
    // skipped.
    for (KernelModule* m = qkFirstModule(); m; m = m->next)
        if (m->key == ONLINE_ACHIEVEMENTS_MODULE_KEY)
            found = m->desc.callbacks[QK_MODULE_POST_UPDATE] && m->desc.callbacks[QK_MODULE_SHUTDOWN];
    EXPECT_TRUE(found);
}

TEST_F(OnlineAchievementsTest, UnlockQueuesOnceAndReportsStored)
{
    Create();
    Frame();
    EXPECT_EQ(qOnlineUnlockAchievement(0, 3), 1);
    // Accepted again, but it joins the pending request: only one store reaches the service.
    EXPECT_EQ(qOnlineUnlockAchievement(0, 3), 1); // already pending
    Frames(3);
    EXPECT_EQ(Service()->storeCalls, 1);
    EXPECT_EQ(CodesFor(3), std::vector<int32_t>{4});
    EXPECT_EQ(qOnlineGetAchievementState(0, 3), 1);
    // Unlocks are taken only for local user 0.
    EXPECT_EQ(qOnlineUnlockAchievement(1, 3), 0); // only user 0
}

TEST_F(OnlineAchievementsTest, AlreadyUnlockedReportsWithoutWaitingForStore)
{
    Create();
    Frame();
    ASSERT_EQ(qOnlineUnlockAchievement(0, 0), 1);
    Frames(3);
    g_stats.clear();
    // The achievement is already unlocked, so no store is needed.
    ASSERT_EQ(qOnlineUnlockAchievement(0, 0), 1);
    // Without a frame no callback can run, so the code seen here comes from the tick alone.
    qOnlineAchievementsTick(); // sends: already achieved
    qOnlineAchievementsTick(); // no callbacks run between
    EXPECT_EQ(CodesFor(0), std::vector<int32_t>{4});
}

struct RequestCase
{
    const char* what;
    bool loggedOn;
    int32_t id;
    bool statsFirst;
    int32_t unlockResult;
    int32_t code;
};

TEST_F(OnlineAchievementsTest, RequestResultTable)
{
    // An unknown id, or stats that have not arrived, makes the unlock return 0; the reason still
    // reaches the stats callback. Code 5 means an unknown id, 1 missing stats while logged on, 2
    // while logged off, and 4 stored.
    const RequestCase cases[] = {
        {"unknown id fails", true, 42, true, 0, 5},
        {"stats missing, logged on", true, 2, false, 0, 1},
        {"stats missing, logged off", false, 2, false, 0, 2},
        {"known id stored", true, 2, true, 1, 4},
    };
    for (const RequestCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_stats.clear();
        Create();
        if (c.statsFirst)
            Frame();
        // Set after the stats frame, so the logon state only affects the unlock request.
        Service()->loggedOn = c.loggedOn;
        EXPECT_EQ(qOnlineUnlockAchievement(0, c.id), c.unlockResult);
        qOnlineAchievementsTick();
        Frames(2);
        EXPECT_EQ(CodesFor(c.id), std::vector<int32_t>{c.code});
        // Logon is restored and the object destroyed, so the next case's Create starts from
        // nothing and asks for stats again.
        Service()->loggedOn = true;
        qOnlineDestroyAchievements();
    }
}

TEST_F(OnlineAchievementsTest, OneSendPerTickAndEightSlots)
{
    Create();
    Frame();
    // There are eight request slots, and a ninth pending unlock finds none free.
    for (int32_t id = 0; id < 8; ++id)
        EXPECT_EQ(qOnlineUnlockAchievement(0, id), 1);
    EXPECT_EQ(qOnlineUnlockAchievement(0, 8), 0); // a ninth is refused
    // Only one request is sent per tick, whatever is queued.
    qOnlineAchievementsTick();
    EXPECT_EQ(Service()->storeCalls, 1);
    qOnlineAchievementsTick();
    EXPECT_EQ(Service()->storeCalls, 2);
    // The other six go out one per tick, and their results come back through the frames' client
    // steps.
    Frames(20);
    EXPECT_EQ(Service()->storeCalls, 8);
    for (int32_t id = 0; id < 8; ++id)
        EXPECT_EQ(CodesFor(id), std::vector<int32_t>{4}) << id;
    // Each reported result frees its slot.
    EXPECT_EQ(qOnlineUnlockAchievement(0, 8), 1); // slots free again
}

TEST_F(OnlineAchievementsTest, StoreWithoutConnectionRequestsStatsAgain)
{
    Create();
    Frame();
    // The store callback will carry result 3.
    Service()->statsStoredResult = 3;
    ASSERT_EQ(qOnlineUnlockAchievement(0, 5), 1);
    qOnlineAchievementsTick(); // sent; 1102 with result 3 queued
    Frame();
    // That result drops the held stats: the pending unlock is failed with code 1 and the state
    // goes back to "not arrived".
    EXPECT_EQ(qOnlineGetAchievementState(0, 5), 2); // stats dropped
    EXPECT_EQ(CodesFor(5), std::vector<int32_t>{1});
    EXPECT_EQ(Service()->statsRequests, 1);
    // The new request waits 5000 ms: it has not gone at 4999 ms, and it has gone at 5001 ms.
    AdvanceMs(4999);
    Frame();
    EXPECT_EQ(Service()->statsRequests, 1);
    AdvanceMs(2);
    Frame();
    EXPECT_EQ(Service()->statsRequests, 2);
    Service()->statsStoredResult = 1;
    Frame();
    // The unlock was never stored, so the stats that come back show it still locked.
    EXPECT_EQ(qOnlineGetAchievementState(0, 5), 0); // never written
}

TEST_F(OnlineAchievementsTest, StoreFailureFailsPendingRequests)
{
    Create();
    Frame();
    // Result 2 fails the pending request with code 5 but keeps the stats.
    Service()->statsStoredResult = 2;
    ASSERT_EQ(qOnlineUnlockAchievement(0, 6), 1);
    Frames(3);
    EXPECT_EQ(CodesFor(6), std::vector<int32_t>{5});
    EXPECT_NE(qOnlineGetAchievementState(0, 6), 2); // stats kept
}

TEST_F(OnlineAchievementsTest, FailedStatsRequestRetriesEveryFiveSeconds)
{
    // Every stats answer fails until this is reset; the first failure is reported once, with code
    // 3 under id 0.
    Service()->statsReceivedResult = 2;
    Create();
    Frame();
    EXPECT_EQ(CodesFor(0), std::vector<int32_t>{3});
    // Each round: nothing at 4999 ms, a request at 5000 ms, then a frame in which the failure
    // arrives and the 5000 ms wait starts over.
    for (int round = 2; round <= 4; ++round)
    {
        AdvanceMs(4999);
        Frame();
        EXPECT_EQ(Service()->statsRequests, round - 1);
        AdvanceMs(1);
        Frame();
        EXPECT_EQ(Service()->statsRequests, round);
        Frame(); // the failure arrives; the wait starts again
    }
    Service()->statsReceivedResult = 1;
    AdvanceMs(5000);
    Frames(2);
    EXPECT_EQ(qOnlineGetAchievementState(0, 0), 0);
    const int32_t requests = Service()->statsRequests;
    AdvanceMs(20000);
    Frames(3);
    // Once stats are held, no more requests are made, even after 20 seconds.
    EXPECT_EQ(Service()->statsRequests, requests); // none while stats are held
}

TEST_F(OnlineAchievementsTest, RefusedStatsRequestWaitsAndRetries)
{
    // The service refuses the request, so none is counted, but the module still retries after the
    // same 5000 ms wait.
    Service()->refuseStatsRequest = true;
    Create();
    EXPECT_EQ(Service()->statsRequests, 0);
    Frame();
    Service()->refuseStatsRequest = false;
    AdvanceMs(5000);
    Frame();
    EXPECT_EQ(Service()->statsRequests, 1);
    Frame();
    EXPECT_EQ(qOnlineGetAchievementState(0, 1), 0);
}

TEST_F(OnlineAchievementsTest, UnlockWithoutObjectIsNoted)
{
    // Without an object the unlock fails and raises one event.
    EXPECT_EQ(qOnlineUnlockAchievement(0, 1), 0);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].code, ONLINE_EVENT_NO_ACHIEVEMENTS);
    qOnlineAchievementsTick();
    // The next tick reports a single result, id -1 with code 0, and the one after reports nothing
    // more.
    ASSERT_EQ(g_stats.size(), 1u);
    EXPECT_EQ(g_stats[0].id, -1);
    EXPECT_EQ(g_stats[0].code, 0);
    qOnlineAchievementsTick();
    EXPECT_EQ(g_stats.size(), 1u); // the note is cleared
}

TEST_F(OnlineAchievementsTest, ShowAchievementsOverlay)
{
    Create();
    // Only user 0 can open the page.
    EXPECT_EQ(qOnlineShowAchievements(1), 0);
    EXPECT_TRUE(Service()->overlayPages.empty());
    EXPECT_EQ(qOnlineShowAchievementsOverlay(0), 1);
    ASSERT_EQ(Service()->overlayPages.size(), 1u);
    EXPECT_EQ(Service()->overlayPages[0], "Achievements");
    // The callback that marks the overlay as active.
    GameOverlayActivated_t active{1};
    Service()->PostCallback(GameOverlayActivated_t::callbackId, &active, sizeof(active));
    Frame();
    // The overlay is already shown, so the call answers 1 without opening another page.
    EXPECT_EQ(qOnlineShowAchievements(0), 1);
    EXPECT_EQ(Service()->overlayPages.size(), 1u); // already shown: nothing opened
}

TEST_F(OnlineAchievementsTest, CallbacksForAnotherGameAreIgnored)
{
    // With the request refused, no real stats can arrive to hide what the forged callback does.
    Service()->refuseStatsRequest = true;
    Create();
    UserStatsReceived_t other{};
    // 480 is this game's application id; 999 belongs to another game, so the callback changes
    // nothing.
    other.gameId = 999;
    other.result = 1;
    Service()->PostCallback(UserStatsReceived_t::callbackId, &other, sizeof(other));
    qOnlineUpdate();
    EXPECT_EQ(qOnlineGetAchievementState(0, 0), 2);
}

TEST_F(OnlineAchievementsTest, UnterminatedStoredNameIsBounded)
{
    Create();
    Frame();
    UserAchievementStored_t stored{};
    stored.gameId = 480;
    // The name fills the whole array with no terminating zero. It matches no record, so every
    // state stays 0.
    std::fill(std::begin(stored.achievementName), std::end(stored.achievementName), 'A');
    Service()->PostCallback(UserAchievementStored_t::callbackId, &stored, sizeof(stored));
    Frame();
    for (int32_t id = 0; id < 12; ++id)
        EXPECT_EQ(qOnlineGetAchievementState(0, id), 0);
}

TEST_F(OnlineAchievementsTest, UnlockSurvivesRestart)
{
    Create();
    Frame();
    ASSERT_EQ(qOnlineUnlockAchievement(0, 0), 1);
    Frames(3);
    ASSERT_EQ(CodesFor(0), std::vector<int32_t>{4});
    // The service gives back the same user id after a restart, so the unlock stored for that user
    // is read back.
    const uint64_t id = qOnlineGetLocalSteamId();
    qOnlineDestroyAchievements();
    qOnlineSteamShutdown();

    ASSERT_EQ(qOnlineSteamInit(), 1);
    EXPECT_EQ(qOnlineGetLocalSteamId(), id); // the same user on the next run
    ASSERT_EQ(qOnlineAttach(&state), 1);
    Create();
    Frame();
    EXPECT_EQ(qOnlineGetAchievementState(0, 0), 1);
    EXPECT_EQ(qOnlineGetAchievementState(0, 1), 0);
}
} // namespace
} // namespace onlinetest
