// Test helpers of the online client layer: a scratch save folder, a stepped clock, recorded events.
#pragma once

#include "kernel/qkKernel.h"
#include "online/qOnlineAchievements.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineSession.h"
#include "platform/online/plStoreService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace onlinetest
{

// Stepped clock value in nanoseconds, read through FakeTicks and moved only by AdvanceMs, so time
// in a test stands still between explicit steps.
inline uint64_t g_fakeNs = 5000000000000ull;

inline uint64_t FakeTicks()
{
    return g_fakeNs;
}

// Converts milliseconds to nanoseconds and truncates, so AdvanceMs(1.5) adds 1500000 and
// AdvanceMs(0.0000001) adds nothing.
inline void AdvanceMs(double ms)
{
    g_fakeNs += uint64_t(ms * 1000000.0);
}

// A port range of this test process, away from the game's own.
inline uint16_t TestPortBase()
{
    // pid % 1500 lies in 0..1499, so bases run from 20000 to 43984 in steps of 16, one block of 16
    // ports per remainder; pid 3001 gives 20000 + 1 * 16 = 20016.
    return uint16_t(20000 + (getpid() % 1500) * 16);
}

inline std::string MakeScratchFolder()
{
    // mkdtemp rewrites the six X's in place, which is why the pattern is a writable array and not
    // a literal pointer; on failure the result is empty and SetUp stops the test.
    char pattern[] = "/tmp/korvo_online_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

struct EventRecord
{
    int32_t code;
    int32_t a;
    int32_t b;
};

struct StatsRecord
{
    int32_t zero;
    int32_t id;
    int32_t code;
};

// Filled by the Record* hooks below and cleared in SetUp, so each test sees only what it caused.
inline std::vector<EventRecord> g_events;
inline std::vector<StatsRecord> g_stats;
inline std::vector<uint32_t> g_sleeps;

inline void RecordEvent(int32_t code, int32_t a, int32_t b, void*)
{
    g_events.push_back({code, a, b});
}

inline void RecordStats(int32_t zero, int32_t id, int32_t code, void*)
{
    g_stats.push_back({zero, id, code});
}

inline void RecordSleep(uint32_t ms)
{
    g_sleeps.push_back(ms);
}

// Stands in as the state's gameStartedCallback.
inline void NoGame(void*) {}

// A stepped clock, a scratch save folder and the client layer stopped around every test.
class OnlineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Kept so TearDown can put the kernel hooks back exactly as found.
        saved = qkGetServiceHooks();
        // Starts from a copy of the current hooks so only the clock entries differ.
        KernelServiceHooks hooks = saved;
        hooks.ticksNow = FakeTicks;
        hooks.ticksToMilliseconds = nullptr;
        qkSetServiceHooks(hooks);
        folder = MakeScratchFolder();
        ASSERT_FALSE(folder.empty());
        // Applies the store configuration before any test body runs; Config() builds the same
        // values for services a test makes itself, without applying them.
        Configure(480);
        qOnlineSetSleepHook(RecordSleep);
        g_events.clear();
        g_stats.clear();
        g_sleeps.clear();
        // Value-initialised first so no field set by an earlier test carries over.
        state = OnlineState{};
        state.gameStartedCallback = NoGame;
        state.defaultMaxPlayers = 4;
    }
    void TearDown() override
    {
        qOnlineDestroyAchievements();
        qOnlineSteamShutdown();
        qOnlineClearEventCallback();
        qOnlineSetStatsCallback(nullptr, nullptr);
        qOnlineSetSleepHook(nullptr);
        qkSetServiceHooks(saved);
        std::error_code ignored;
        // The error_code overload reports a failed removal there instead of throwing during
        // teardown.
        std::filesystem::remove_all(folder, ignored);
    }
    void Configure(uint32_t appId)
    {
        PlStoreConfig config;
        config.appId = appId;
        plStoreSetConfigFolder(&config, folder.c_str());
        config.portBase = TestPortBase();
        plStoreConfigure(config);
    }
    PlStoreConfig Config() const
    {
        PlStoreConfig config;
        config.appId = 480;
        plStoreSetConfigFolder(&config, folder.c_str());
        config.portBase = TestPortBase();
        return config;
    }
    // Starts the client and attaches the state record (which makes the idle session).
    void StartAttached()
    {
        ASSERT_EQ(qOnlineSteamInit(), 1);
        ASSERT_EQ(qOnlineAttach(&state), 1);
    }
    PlStoreService* Service() { return plStoreCurrent(); }

    KernelServiceHooks saved{};
    std::string folder;
    OnlineState state{};
};

} // namespace onlinetest
