// The game's achievement list and the start of its online client.
#include "game/progress/GameAchievements.h"

#include "app/GameIdentity.h"
#include "game/progress/GameIdentity.h"
#include "game/progress/GameLeaderboards.h"
#include "game/progress/GameOnline.h"
#include "game/progress/ProfileBlock.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/user/UserManager.h"
#include "kernel/qkUserFolders.h"
#include "online/qOnlineAchievements.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineLobby.h"

#include <cstdlib>

namespace
{
// Each record's first value equals its index, and AwardAchievement and the checks below use these
// ids.
const OnlineAchievementRecord kGameAchievements[] = {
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

constexpr int32_t kGaLocalUsers = 4;
// Coach games 3 through 29 inclusive make 27 games, so a count above 26 means a medal in every one
// of them.
constexpr int32_t kGaFirstCoachGame = 3, kGaLastCoachGame = 29;

// Stays null until SetGameFlowExistsHook is called, and RunProfileChecks does nothing while it is
// null.
GameFlowExistsFn g_gameFlowExists = nullptr;
} // namespace

const OnlineAchievementRecord* GetGameAchievementList(int32_t* count)
{
    if (count)
        *count = int32_t(sizeof(kGameAchievements) / sizeof(kGameAchievements[0]));
    return kGameAchievements;
}

int RegisterAchievements()
{
    if (!qOnlineIsStatsEnabled())
        return 1;
    int32_t count = 0;
    const OnlineAchievementRecord* list = GetGameAchievementList(&count);
    qOnlineSetAchievementList(list, count);
    return 1;
}

void StartGameOnline()
{
    const GameIdentityRecord* identity = GetGameIdentity();
    char folder[1024] = {};
    // If the save folder cannot be made, an empty path is passed to the local service.
    if (!qkMakeSaveFolder(identity->studioName, identity->title, folder, sizeof(folder)))
        folder[0] = '\0';
    qOnlineInstallLobbyLayer();
    int32_t boardCount = 0;
    const OnlineBoardRecord* boards = GetGameBoardList(&boardCount);
    const char* names[8] = {};
    // At most eight board names are passed, and the count given with them is capped at eight to
    // match.
    for (int32_t i = 0; i < boardCount && i < 8; ++i)
        names[i] = boards[i].name;
    // The title id is parsed as a decimal number; text that does not start with digits gives 0.
    qOnlineConfigureLocalService(uint32_t(std::strtoul(identity->titleId, nullptr, 10)), folder, names,
                                 boardCount < 8 ? boardCount : 8);
    if (qOnlineSteamInit())
        qOnlineGetLocalSteamId();
}

void AwardAchievement(int32_t id)
{
    // posted records the users already sent a post, so one user named by several indices gets a
    // single post; null users are skipped.
    CUser* posted[kGaLocalUsers] = {};
    for (int32_t i = 0; i < kGaLocalUsers; ++i)
    {
        CUser* user = GetUserByIndex(i);
        bool seen = !user;
        for (int32_t j = 0; j < i && !seen; ++j)
            seen = posted[j] == user;
        if (seen)
            continue; // one post per user, however many indices name them
        posted[i] = user;
        AchievementEarned earned;
        earned.achievementId = id;
        earned.user = user;
        PostIfChannel(EnrolmentChannel, earned);
    }
}

void CheckStarAchievements()
{
    const ProfileSaveRecord* profile = GetGameProfile();
    bool anyThree = false, everyThree = true, everyLast = true;
    for (int32_t category = 0; category < 5; ++category)
    {
        const int32_t passed = profile->GetLevelsPassed(category);
        bool three = false, last = false;
        // Only passed levels are looked at; level 19, the twentieth, needs at least one star.
        for (int32_t level = 0; level < passed; ++level)
        {
            const int32_t stars = profile->GetLevelStars(category, level);
            three = three || stars == 3;
            last = last || (level == 19 && stars >= 1);
        }
        anyThree = anyThree || three;
        // A category with no passed levels has neither a three-star level nor its last level, so
        // it blocks achievements 1 and 2.
        everyThree = everyThree && three;
        everyLast = everyLast && last;
    }
    if (anyThree)
        AwardAchievement(0);
    if (everyThree)
        AwardAchievement(1);
    if (everyLast)
        AwardAchievement(2);
}

void CheckMedalAchievements()
{
    const ProfileSaveRecord* profile = GetGameProfile();
    int32_t bronze = 0, silver = 0, gold = 0;
    for (int32_t id = kGaFirstCoachGame; id <= kGaLastCoachGame; ++id)
    {
        bronze += profile->HasBronze(id) ? 1 : 0;
        silver += profile->HasSilver(id) ? 1 : 0;
        gold += profile->HasGold(id) ? 1 : 0;
    }
    // One gold anywhere earns 4, while 5, 6 and 7 need that medal in all 27 coach games.
    if (gold >= 1)
        AwardAchievement(4);
    if (bronze > 26)
        AwardAchievement(5);
    if (silver > 26)
        AwardAchievement(6);
    if (gold > 26)
        AwardAchievement(7);
}

void CheckIQAchievements()
{
    const int32_t best = GetGameProfile()->GetBestIQ();
    static const int32_t kAbove[4] = {99, 119, 139, 159};
    for (int32_t i = 0; i < 4; ++i)
        if (best > kAbove[i])
            AwardAchievement(8 + i);
}

void CheckAchievements()
{
    CheckStarAchievements();
    // A total of 300 stars or more awards achievement 3.
    if (GetGameProfile()->TotalStars() > 299)
        AwardAchievement(3);
    CheckMedalAchievements();
    CheckIQAchievements();
}

void RunProfileChecks()
{
    // Checks run only when a hook is set and it reports that the game flow exists.
    if (!g_gameFlowExists || !g_gameFlowExists())
        return;
    CheckAchievements();
    SubmitAllLeaderboards();
}

void SetGameFlowExistsHook(GameFlowExistsFn hook)
{
    g_gameFlowExists = hook;
}
