// The game's achievement list and the start of its online client.
#include "game/GameAchievements.h"

#include "app/GameIdentity.h"
#include "game/GameIdentity.h"
#include "game/GameOnline.h"
#include "kernel/qkUserFolders.h"
#include "online/qOnlineAchievements.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineLobby.h"

#include <cstdlib>

namespace
{
// Ids run 0 to 11 in array order, so an id is also its index, and the second field is 0 in every
// entry.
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
} // namespace

const OnlineAchievementRecord* GetGameAchievementList(int32_t* count)
{
    // The count comes from the array size, so it follows any added entry; a null count pointer is
    // accepted and only the list is returned.
    if (count)
        *count = int32_t(sizeof(kGameAchievements) / sizeof(kGameAchievements[0]));
    return kGameAchievements;
}

int RegisterAchievements()
{
    // With statistics off nothing is handed over, but the result is still 1.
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
    // If the save folder cannot be made, the path is left empty and the local service is still
    // configured with it.
    if (!qkMakeSaveFolder(identity->studioName, identity->title, folder, sizeof(folder)))
        folder[0] = '\0';
    qOnlineInstallLobbyLayer();
    int32_t boardCount = 0;
    const OnlineBoardRecord* boards = GetGameBoardList(&boardCount);
    const char* names[8] = {};
    // At most eight board names are passed, and the count is capped to match, so boards after the
    // eighth are left out.
    for (int32_t i = 0; i < boardCount && i < 8; ++i)
        names[i] = boards[i].name;
    // The title id text is parsed as base 10; strtoul gives 0 when the text does not begin with
    // digits.
    qOnlineConfigureLocalService(uint32_t(std::strtoul(identity->titleId, nullptr, 10)), folder, names,
                                 boardCount < 8 ? boardCount : 8);
    // The local Steam id is only asked for after Steam has started.
    if (qOnlineSteamInit())
        qOnlineGetLocalSteamId();
}
