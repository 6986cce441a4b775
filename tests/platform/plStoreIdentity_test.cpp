// The local store's user identity: the account (which names the user's saves) is the OS user's on every
// run, whichever loopback slot the process gets; the slot lives in the id's instance, for peer traffic.
#include "platform/online/plStoreService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
uint16_t IdentityPortBase()
{
    return uint16_t(24000 + (getpid() % 375) * 16);
}

PlStoreConfig IdentityConfig()
{
    PlStoreConfig config;
    config.appId = 480;
    config.portBase = IdentityPortBase();
    return config;
}

// Another process's hold on a loopback port of the range.
int HoldStorePort(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

void DropIdentityLog(const char*) {}
} // namespace

TEST(StoreIdentity, TheAccountStaysWhenAnotherProcessHoldsTheFirstPort)
{
    plStoreSetLogHook(DropIdentityLog);
    uint32_t alone = 0;
    uint64_t aloneId = 0;
    {
        PlStoreService first(IdentityConfig());
        ASSERT_TRUE(first.IsValid());
        ASSERT_EQ(first.InstanceSlot(), 0) << "a port of the test's range is held";
        alone = first.AccountId();
        aloneId = first.GetSteamID();
    }
    const int holder = HoldStorePort(IdentityPortBase());
    ASSERT_GE(holder, 0);
    PlStoreService next(IdentityConfig());
    ASSERT_TRUE(next.IsValid());
    EXPECT_NE(next.InstanceSlot(), 0);
    EXPECT_EQ(next.AccountId(), alone) << "the save's name would change with the slot";
    EXPECT_EQ(uint32_t(next.GetSteamID()), alone);
    EXPECT_EQ(next.AccountId(), plStoreAccountOf(uint32_t(getuid())));
    // Peers still tell the two processes apart and reach each at its own port.
    EXPECT_NE(next.GetSteamID(), aloneId);
    EXPECT_TRUE(plWireIsUserId(next.GetSteamID()));
    EXPECT_EQ(next.PortOf(next.GetSteamID()), next.LoopbackPort());
    EXPECT_EQ(next.PortOf(aloneId), IdentityPortBase());
    ::close(holder);
    plStoreSetLogHook(nullptr);
}

TEST(StoreIdentity, TwoProcessesOfOneUserShareTheAccountNotTheId)
{
    plStoreSetLogHook(DropIdentityLog);
    auto a = std::make_unique<PlStoreService>(IdentityConfig());
    auto b = std::make_unique<PlStoreService>(IdentityConfig());
    ASSERT_TRUE(a->IsValid() && b->IsValid());
    EXPECT_EQ(a->AccountId(), b->AccountId());
    EXPECT_NE(a->GetSteamID(), b->GetSteamID());
    EXPECT_EQ(a->PortOf(b->GetSteamID()), b->LoopbackPort());
    EXPECT_EQ(b->PortOf(a->GetSteamID()), a->LoopbackPort());
    a.reset();
    b.reset();
    plStoreSetLogHook(nullptr);
}

TEST(StoreIdentity, AccountsOfOsUsers)
{
    struct Case
    {
        uint32_t osUser;
        uint32_t account;
    };
    // 1000: the account the README's save name shows; the largest ids wrap before the shift.
    const Case cases[] = {{0, 16}, {1, 32}, {1000, 16016}, {0x0FFFFFFDu, 0xFFFFFFE0u}, {0x0FFFFFFEu, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(plStoreAccountOf(c.osUser), c.account) << c.osUser;
}

TEST(StoreIdentity, SlotsOfIdentities)
{
    struct Case
    {
        const char* what;
        uint64_t id;
        bool user;
        int32_t slot;
    };
    const uint64_t individual = uint64_t(1) << 56 | uint64_t(1) << 52;
    const Case cases[] = {
        {"first slot", plWireMakeUserId(16016, 0), true, 0},
        {"last slot", plWireMakeUserId(16016, PL_STORE_INSTANCE_SLOTS - 1), true, PL_STORE_INSTANCE_SLOTS - 1},
        {"an account with low bits set is still slot 0", individual | uint64_t(1) << 32 | 16021, true, 0},
        {"instance 0", individual | 16016, false, 0},
        {"instance past the slots", individual | uint64_t(PL_STORE_INSTANCE_SLOTS + 1) << 32 | 16016, false, 0},
        {"account 0", plWireMakeUserId(0, 3), false, 0},
        {"lobby", plWireMakeLobbyId(77, 5), false, 5},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(plWireIsUserId(c.id), c.user) << c.what;
        EXPECT_EQ(plWireSlotOf(c.id), c.slot) << c.what;
    }
    EXPECT_EQ(uint32_t(plWireMakeUserId(16016, 7)), 16016u);
}

// A process on a later slot (another holds the first port) starts from the user's progress when it has
// none of its own; one that has its own keeps it.
TEST(StoreIdentity, ALaterSlotStartsFromTheUsersProgress)
{
    plStoreSetLogHook(DropIdentityLog);
    char made[] = "/tmp/korvo-store-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    PlStoreConfig config = IdentityConfig();
    ASSERT_TRUE(plStoreSetConfigFolder(&config, made));
    auto first = std::make_unique<PlStoreService>(config);
    ASSERT_EQ(first->InstanceSlot(), 0);
    ASSERT_TRUE(first->RequestCurrentStats());
    ASSERT_TRUE(first->SetAchievement("ACHIEVEMENT_08_ABOVE_AVERAGE"));
    ASSERT_TRUE(first->StoreStats());

    auto later = std::make_unique<PlStoreService>(config);
    ASSERT_NE(later->InstanceSlot(), 0);
    bool achieved = false;
    ASSERT_TRUE(later->RequestCurrentStats());
    ASSERT_TRUE(later->GetAchievement("ACHIEVEMENT_08_ABOVE_AVERAGE", &achieved));
    EXPECT_TRUE(achieved) << "the user's unlock is missing on a later slot";
    ASSERT_TRUE(later->SetAchievement("ACHIEVEMENT_09_WELL_ABOVE_AVERAGE"));
    ASSERT_TRUE(later->StoreStats());
    ASSERT_TRUE(later->RequestCurrentStats());
    ASSERT_TRUE(later->GetAchievement("ACHIEVEMENT_09_WELL_ABOVE_AVERAGE", &achieved));
    EXPECT_TRUE(achieved) << "its own progress is read back";
    later.reset();
    first.reset();
    std::filesystem::remove_all(made);
    plStoreSetLogHook(nullptr);
}

// A run on the first slot starts from the unlocks a run on a later slot stored (another process held the
// first port then), and the board shows the row that run wrote as the player's, under the reading
// process's own id.
TEST(StoreIdentity, StatsAndBoardsStoredOnALaterSlotAreReadOnTheFirst)
{
    plStoreSetLogHook(DropIdentityLog);
    char made[] = "/tmp/korvo-store-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    PlStoreConfig config = IdentityConfig();
    ASSERT_TRUE(plStoreSetConfigFolder(&config, made));
    ASSERT_TRUE(plStoreAddConfigBoard(&config, "Leaderboard_total_stars"));
    const int holder = HoldStorePort(IdentityPortBase());
    ASSERT_GE(holder, 0);
    auto later = std::make_unique<PlStoreService>(config);
    ASSERT_NE(later->InstanceSlot(), 0);
    ASSERT_TRUE(later->RequestCurrentStats());
    ASSERT_TRUE(later->SetAchievement("ACHIEVEMENT_08_ABOVE_AVERAGE"));
    ASSERT_TRUE(later->StoreStats());
    EXPECT_NE(later->UploadLeaderboardScore(1, k_ELeaderboardUploadScoreMethodKeepBest, 9, nullptr, 0), 0u);
    const uint64_t player = later->GetSteamID();
    later.reset();
    ::close(holder);

    auto next = std::make_unique<PlStoreService>(config);
    ASSERT_EQ(next->InstanceSlot(), 0);
    bool achieved = false;
    ASSERT_TRUE(next->RequestCurrentStats());
    ASSERT_TRUE(next->GetAchievement("ACHIEVEMENT_08_ABOVE_AVERAGE", &achieved));
    EXPECT_TRUE(achieved) << "the later slot's unlock is not read on the first";
    EXPECT_NE(next->DownloadLeaderboardEntries(1, k_ELeaderboardDataRequestGlobalAroundUser, -4, 5), 0u);
    EXPECT_EQ(next->GetLeaderboardEntryCount(1), 1) << "the later slot's row is missing, or a second row";
    LeaderboardEntry_t row{};
    bool mine = false;
    for (uint64_t handle = 0; handle < 64 && !mine; ++handle)
        mine = next->GetDownloadedLeaderboardEntry(handle, 0, &row, nullptr, 0);
    ASSERT_TRUE(mine) << "no downloaded row";
    EXPECT_EQ(row.steamIdUser, next->GetSteamID()) << "the player's row is not given as this process's";
    EXPECT_EQ(row.score, 9);
    std::vector<PlStoreBoardUser> users;
    ASSERT_TRUE(plStoreLoadBoards(made, &users));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].userId, player);
    next.reset();
    std::filesystem::remove_all(made);
    plStoreSetLogHook(nullptr);
}
