// korvo in this process with a scratch user data folder: a level score stored from the front end reaches
// the save file and comes back in the next run; over the fixture online world, IQ achievements and the
// leaderboard values reach the stand-in store's stats file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoOnlineFixture.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/transition/MainMenuModule.h"
#include "framework/user/UserManager.h"
#include "game/progress/GameAchievements.h"
#include "game/progress/GameLeaderboards.h"
#include "game/progress/ProfileBlock.h"
#include "framework/actions/FrameworkActionHandlers.h"
#include "framework/user/CUser.h"
#include "framework/user/UserRecord.h"
#include "online/qOnlineAchievements.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineSession.h"
#include "platform/online/plStoreService.h"
#include "platform/online/plStoreStatsFile.h"
#include "input/qiStorage.h"
#include "framework/utils/BuildInformation.h"
#include <cstring>
#include "app/GameIdentity.h"

namespace
{
constexpr int32_t kKpScore = 777;
constexpr int kKpLoadFrames = 10;       // the load has started by then
constexpr int kKpLoadFrameLimit = 3000; // and is over long before this

struct KpSeen
{
    bool store = false;  // the first run stores; the next reads back
    int frontEnd = -1;   // the frame page 2 showed with a joined user
    int stored = -1;     // the frame the save request was posted
    int32_t score = -1;  // the level score once the load is done
    bool saved = false;  // the save manager finished its write
    char title[32] = {}; // the title the first run saved under
};

CUser* KpJoinedUser()
{
    UserManager* users = GetUserManager();
    PoolVector<CUser*>* joined = users ? users->GetJoinedUsers() : nullptr;
    return joined && joined->Count() > 0 ? (*joined)[0] : nullptr;
}

bool KpFrontEndUp()
{
    MainMenuModule* menus = GetMainMenuModule();
    tarsktech::framework::menu::MenuPage* top =
        menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
    return top && top->state == tarsktech::framework::menu::kPageActive && top->pageId == 2;
}

// Page 2 with a joined user: true once there.
bool KpJoinAtFrontEnd(int frame, int* frontEnd)
{
    if (*frontEnd >= 0)
        return true;
    if (!KpFrontEndUp())
        return false;
    if (!KpJoinedUser())
    {
        // The player at the keyboard joins, as the front end's start does.
        UserJoinedChanged join;
        join.user = GetUserByIndex(0);
        join.joined = 1;
        PostIfChannel(UserChannel, join);
    }
    if (!KpJoinedUser())
        return false;
    *frontEnd = frame;
    return true;
}

bool KpFrame(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* seen = static_cast<KpSeen*>(run->user);
    if (frame == 0)
    {
        // The stand-in store's account id follows the loopback slot it got, which other processes on the
        // machine may shift between runs; the next run reads the first run's file as the same player. Set
        // before the start-up reads the save.
        GameIdentityRecord* identity = GetBuildIdentityForUpdate();
        if (seen->store && identity)
            std::memcpy(seen->title, identity->title, sizeof seen->title);
        else if (identity && seen->title[0])
            std::memcpy(identity->title, seen->title, sizeof seen->title);
    }
    if (seen->frontEnd < 0)
    {
        if (!KpFrontEndUp())
            return frame > 3000;
        if (!KpJoinedUser())
        {
            // The player at the keyboard joins and loads, as the front end's start and its load action do.
            UserJoinedChanged join;
            join.user = GetUserByIndex(0);
            join.joined = 1;
            PostIfChannel(UserChannel, join);
        }
        if (!KpJoinedUser())
            return frame > 3000;
        MenuStorageRequestEvent load;
        load.user = KpJoinedUser();
        PostIfChannel(StorageChannel, load);
        seen->frontEnd = frame;
        return false;
    }
    GameSaveManager* saves = GetGameSaveManager();
    const bool idle = saves && saves->operation == 4 && saves->deferredCount == 0;
    // The load may wait behind the start-up's storage check; it is over once the manager is idle.
    if (frame < seen->frontEnd + kKpLoadFrames || (!idle && frame < seen->frontEnd + kKpLoadFrameLimit))
        return false;
    if (!seen->store)
    {
        seen->score = GetGameProfile()->GetLevelScore(0, 0);
        return true;
    }
    if (seen->stored < 0)
    {
        GetGameProfile()->RecordLevelScore(0, 0, kKpScore);
        SaveGameDataRequest save;
        save.user = KpJoinedUser();
        PostIfChannel(StorageChannel, save);
        seen->stored = frame;
        return false;
    }
    seen->saved = idle && !AnyProfileChanged();
    return seen->saved && frame > seen->stored + 10;
}

// The save files of the scratch folder whose names end in " 0.save".
std::vector<std::filesystem::path> KpSaveFiles(const std::string& home)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 7 && name.compare(name.size() - 7, 7, " 0.save") == 0)
            files.push_back(entry.path());
    }
    return files;
}
} // namespace

TEST(KorvoProfiles, AStoredScoreComesBackInTheNextRun)
{
    if (!getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "no SDL_VIDEODRIVER set for a display";
    std::string home = (std::filesystem::temp_directory_path() / "korvo-profiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(home.data()), nullptr);

    KpSeen first;
    first.store = true;
    KorvoInProcessRun run1;
    run1.frame = KpFrame;
    run1.user = &first;
    ASSERT_TRUE(RunKorvoInProcess(&run1, {}, {}, &home)) << "no window";
    EXPECT_EQ(run1.failure, "");
    ASSERT_GE(first.frontEnd, 0) << "page 2 never showed with a joined user";
    EXPECT_TRUE(first.saved);

    const std::vector<std::filesystem::path> files = KpSaveFiles(home);
    ASSERT_EQ(files.size(), 1u) << "one save file of user 0";
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("Korvo", 0), 0u) << name;
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), QI_SAVE_HEADER_SIZE + 6048u);
    const uint8_t* data = file.data() + QI_SAVE_HEADER_SIZE; // the save data after the storage's header
    for (int32_t i = 0; i < kProfileRecordCount; ++i)
        EXPECT_EQ(data[32 + kProfileRecordSize * size_t(i) + kProfileChanged], 0) << i;
    // Language level 0's score, little-endian at the record's byte 152.
    EXPECT_EQ(data[32 + 152] | data[32 + 153] << 8, kKpScore);

    ResetAllProfiles(); // what the next run knows comes from the file
    KpSeen second;
    std::memcpy(second.title, first.title, sizeof second.title);
    KorvoInProcessRun run2;
    run2.frame = KpFrame;
    run2.user = &second;
    ASSERT_TRUE(RunKorvoInProcess(&run2, {}, {}, &home)) << "no window";
    EXPECT_EQ(run2.failure, "");
    ASSERT_GE(second.frontEnd, 0);
    EXPECT_EQ(second.score, kKpScore) << "the load did not give the score back";
    ResetAllProfiles();
    std::filesystem::remove_all(home);
}

namespace
{
constexpr int32_t kKpStars = 9; // three Language levels at 3 stars

struct KpOnline
{
    bool award = false; // the first run awards and submits; the next only looks
    int frontEnd = -1;
    int statsFrame = -1; // the frame the store's stats had arrived
    int awarded = -1;    // the frame the checks and submissions ran
    int32_t held11 = -1; // qOnlineGetAchievementState(0, 11) at the end
    // The next run: what the achievements page the menus' action opens shows, and the menus' read of the
    // total stars board.
    bool achievementsPageOpened = false;
    int shownEarned = 0;   // of 8..11, earned as the store shows them
    int askFrom = -1;      // the first frame the read was asked for
    int64_t askSince = 0;  // and its time, in milliseconds of the steady clock
    int readFrame = -1;    // the frame the service took the read
    int reads = 0;         // reads taken (a failed one is asked again)
    char refusal[64] = {}; // why the service last refused a read
    int32_t readState = 0;
    int32_t readRows = 0;
    int32_t readScore = -1; // the player's row
    uint16_t port = 0;      // the stand-in store's loopback port, which gives its account
    uint64_t account = 0;
};

// What the store's achievements page shows: the menus' action run for the joined player, and the store's
// own state of achievements 8..11.
void KpLookAtAchievements(KpOnline* seen)
{
    PlStoreService* store = plStoreCurrent();
    ActionHandlerFn show = FindOnlineActionHandler("faFramework_ShowAchievements");
    CUser* player = KpJoinedUser();
    if (!store || !show || !player)
        return;
    // The action acts for the menus' current user, as it does when the player picks it.
    UserRecord record;
    record.actingUser = player;
    UserRecord* current = CurrentUser;
    CurrentUser = &record;
    const size_t pages = store->overlayPages.size();
    show(nullptr);
    CurrentUser = current;
    seen->achievementsPageOpened =
        store->overlayPages.size() == pages + 1 && store->overlayPages.back() == "Achievements";
    for (int32_t id = 8; id <= 11; ++id)
    {
        const OnlineAchievementRecord* achievement = qOnlineGetAchievementRecord(id);
        bool achieved = false;
        if (achievement && achievement->name && store->GetAchievement(achievement->name, &achieved) && achieved)
            ++seen->shownEarned;
    }
}

// The menus' read of the total stars board (the game's first board, global from rank 1), asked again while
// the service refuses it or a read fails (the boards are found over the first frames): true once over.
bool KpReadBoard(KpOnline* seen, int frame)
{
    // Bounded by the wall clock, not by frames: the store answers in its own time, which a slow (sanitizer)
    // build's few frames or a fast build's many say nothing about.
    constexpr int64_t kKpReadMs = 90000;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (seen->askFrom < 0)
    {
        seen->askFrom = frame;
        seen->askSince = now;
    }
    const bool late = now - seen->askSince > kKpReadMs;
    if (seen->readFrame < 0)
    {
        if (qOnlineServiceReadLeaderboard(0, 1, 1))
        {
            seen->readFrame = frame;
            ++seen->reads;
            return false;
        }
        std::snprintf(seen->refusal, sizeof seen->refusal, "attached %d, initialised %d, signed in %d",
                      qOnlineGetOnlineState() != nullptr, int(qOnlineIsInitialised()), qOnlineGetSignInStatus(0));
        return late;
    }
    const OnlineBoardRead* read = qOnlineServiceBoardRead();
    seen->readState = read ? read->state : 0;
    if (read && read->state == 4 && !late)
    {
        seen->readFrame = -1; // failed: asked again
        return false;
    }
    if (!read || (read->state != 3 && read->state != 4))
        return late;
    seen->readRows = read->rowCount;
    if (read->rowCount > 0 && read->userIndex >= 0 && read->userIndex < read->rowCount)
        seen->readScore = read->rows[read->userIndex].score;
    else if (read->rowCount > 0)
        seen->readScore = read->rows[0].score;
    return true;
}

// States 2 (stats not yet received) and 4 (no achievements object) mean the store has not answered.
bool KpStatsArrived()
{
    const int32_t state = qOnlineGetAchievementState(0, 8);
    return state == 0 || state == 1;
}

bool KpOnlineFrame(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* seen = static_cast<KpOnline*>(run->user);
    if (!KpJoinAtFrontEnd(frame, &seen->frontEnd))
        return frame > 3000;
    if (seen->statsFrame < 0)
    {
        if (!KpStatsArrived())
            return frame > seen->frontEnd + 3000;
        seen->statsFrame = frame;
    }
    seen->held11 = qOnlineGetAchievementState(0, 11);
    if (PlStoreService* store = plStoreCurrent())
    {
        seen->port = store->LoopbackPort();
        seen->account = store->GetSteamID();
    }
    if (!seen->award)
    {
        if (seen->askFrom < 0)
            KpLookAtAchievements(seen);
        return KpReadBoard(seen, frame);
    }
    if (seen->awarded < 0)
    {
        ProfileSaveRecord* profile = GetGameProfile();
        profile->RecordTestResult(160, u"Tester", CalendarDate(3, 4, 2012));
        profile->SetLevelsPassed(0, 3);
        for (int32_t level = 0; level < 3; ++level)
            profile->RecordLevelScore(0, level, 1000);
        CheckIQAchievements();
        SubmitAllLeaderboards();
        seen->awarded = frame;
        return false;
    }
    // The unlocks are stored over the next frames; the upload pass runs beside them.
    return (seen->held11 == 1 && frame > seen->awarded + 300) || frame > seen->awarded + 3000;
}

// Holds a loopback port as another process on the machine would; -1 when it could not be bound.
int KpHoldPort(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The stats file of the scratch folder's save folder, decoded.
std::vector<PlStoreSection> KpStatsSections(const std::string& home, std::string* folder)
{
    std::vector<PlStoreSection> sections;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (entry.path().filename() == "OnlineStats.dat")
        {
            *folder = entry.path().parent_path().string();
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
            plStoreDecodeStats(image.data(), image.size(), &sections);
        }
    return sections;
}
} // namespace

TEST(KorvoProfiles, IQAchievementsAndLeaderboardValuesReachTheStandInStore)
{
    if (!getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "no SDL_VIDEODRIVER set for a display";
    KorvoTempFolder fixture("korvo-profiles-online");
    ASSERT_TRUE(fixture.Made());
    ASSERT_TRUE(BuildKorvoOnlineFixture(fixture.Path()));
    std::string home = (std::filesystem::temp_directory_path() / "korvo-profiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(home.data()), nullptr);

    KpOnline first;
    first.award = true;
    KorvoInProcessRun run1;
    run1.frame = KpOnlineFrame;
    run1.user = &first;
    ASSERT_TRUE(RunKorvoInProcess(&run1, {"olw=w_fixture"}, {fixture.Path()}, &home)) << "no window";
    EXPECT_EQ(run1.failure, "");
    ASSERT_GE(first.frontEnd, 0) << "page 2 never showed with a joined user";
    ASSERT_GE(first.statsFrame, 0) << "the store's stats never arrived";
    EXPECT_EQ(first.held11, 1);

    std::string folder;
    const std::vector<PlStoreSection> sections = KpStatsSections(home, &folder);
    ASSERT_EQ(sections.size(), 1u) << "one user's section in the stats file";
    std::vector<std::string> unlocked;
    for (const PlStoreAchievement& a : sections[0].achievements)
        if (a.achieved)
            unlocked.push_back(a.name);
    EXPECT_EQ(unlocked,
              (std::vector<std::string>{"ACHIEVEMENT_08_ABOVE_AVERAGE", "ACHIEVEMENT_09_WELL_ABOVE_AVERAGE",
                                        "ACHIEVEMENT_10_BRIGHT_SPARK", "ACHIEVEMENT_11_KORVO_MATERIAL"}));
    std::vector<PlStoreBoardUser> boards;
    ASSERT_TRUE(plStoreLoadBoards(folder, &boards));
    ASSERT_EQ(boards.size(), 1u);
    int32_t stars = -1;
    for (const PlStoreBoardScore& score : boards[0].scores)
        if (score.board == "Leaderboard_total_stars")
            stars = score.score;
    EXPECT_EQ(stars, kKpStars);

    // The next run holds them. The stand-in's account follows the loopback slot it gets, which other
    // processes on the machine may shift between runs: the player's unlocks and scores are his on every
    // slot. The next run is put on another slot here, as a process holding the first run's would.
    std::vector<PlStoreAchievement> held;
    ASSERT_TRUE(plStoreLoadUserStats(folder, sections[0].userId, &held));
    PlStoreBoardUser player = boards[0];
    for (uint64_t slot = 0; slot < uint64_t(PL_STORE_INSTANCE_SLOTS); ++slot)
        if ((sections[0].userId & ~uint64_t(0xF)) + slot != sections[0].userId)
        {
            player.userId = (sections[0].userId & ~uint64_t(0xF)) + slot;
            ASSERT_TRUE(plStoreSaveUserStats(folder, player.userId, held));
            ASSERT_TRUE(plStoreSaveUserBoards(folder, player));
        }
    ResetAllProfiles();
    KpOnline second;
    KorvoInProcessRun run2;
    run2.frame = KpOnlineFrame;
    run2.user = &second;
    run2.seconds = 300; // the read's own bound is the clock's; a sanitizer build takes its time to get there
    const int holder = KpHoldPort(first.port);
    const bool ran2 = RunKorvoInProcess(&run2, {"olw=w_fixture"}, {fixture.Path()}, &home);
    if (holder >= 0)
        ::close(holder);
    ASSERT_TRUE(ran2) << "no window";
    EXPECT_EQ(run2.failure, "");
    if (holder >= 0)
        EXPECT_NE(second.account, first.account) << "the next run kept the first run's slot";
    ASSERT_GE(second.statsFrame, 0);
    EXPECT_EQ(second.held11, 1) << "the next run does not hold achievement 11";
    EXPECT_TRUE(second.achievementsPageOpened) << "the menus' action did not open the store's achievements page";
    EXPECT_EQ(second.shownEarned, 4) << "the achievements page does not show 8 to 11 earned";
    EXPECT_GE(second.readFrame, 0) << "the service never took the read: " << second.refusal;
    EXPECT_EQ(second.readState, 3) << "the leaderboard read did not come back (" << second.reads << " asked)";
    EXPECT_GE(second.readRows, 1);
    EXPECT_EQ(second.readScore, kKpStars) << "the next run's view does not read the total stars back";
    ResetAllProfiles();
    std::filesystem::remove_all(home);
}
