/*
 * Posts the profile's totals as leaderboard score events, one for each distinct local user, then
 * asks the online layer to upload; it also takes those events back and records each score on a
 * local board index. Play modes 0, 2 and 4 map to boards 3, 5 and 4 with details 6, 7 and 5, and
 * GameBoardIndex turns board ids 3 to 5 into indices 0 to 2.
 */
#include "game/GameLeaderboards.h"

#include "framework/events/FrameworkChannels.h"
#include "game/LeaderboardScoreEvent.h"
#include "game/ProfileBlock.h"
#include "framework/user/UserManager.h"
#include "online/qOnlineLeaderboards.h"

namespace
{
constexpr int32_t kGlbLocalUsers = 4;

void GlbPost(int32_t boardId, int32_t detail, double value)
{
    const LeaderboardScoreEntry entry{detail, value};
    const LeaderboardScoreList list{1, &entry};
    CUser* posted[kGlbLocalUsers] = {};
    for (int32_t i = 0; i < kGlbLocalUsers; ++i)
    {
        CUser* user = GetUserByIndex(i);
        // A null user, or one already posted for a lower index, is skipped, so a user behind
        // several indices gets a single event.
        bool seen = !user;
        for (int32_t j = 0; j < i && !seen; ++j)
            seen = posted[j] == user;
        if (seen)
            continue;
        posted[i] = user;
        LeaderboardScoreEvent e;
        e.user = i;
        e.boardId = boardId;
        // The list and its entry live on this function's stack, so the event's pointer is valid
        // only during this call.
        e.scoreList = const_cast<LeaderboardScoreList*>(&list);
        PostIfChannel(EnrolmentChannel, e);
    }
    // Without an attached online state this fails quietly; a later submission carries the values.
    qOnlineUploadLeaderboardScores();
}
} // namespace

void SubmitLeaderboardForPlayMode(int32_t playMode)
{
    const ProfileSaveRecord* profile = GetGameProfile();
    if (playMode == 0)
        GlbPost(3, 6, double(profile->TotalStars()));
    else if (playMode == 2)
        GlbPost(5, 7, double(profile->MedalTotal()));
    else if (playMode == 4)
        GlbPost(4, 5, double(profile->GetBestIQ()));
}

void SubmitAllLeaderboards()
{
    SubmitLeaderboardForPlayMode(0);
    SubmitLeaderboardForPlayMode(2);
    SubmitLeaderboardForPlayMode(4);
}

int32_t GameBoardIndex(int32_t boardId)
{
    // Board 4 gives index 1, while 2 or 6 give -1 and are ignored by the handler.
    return boardId >= 3 && boardId <= 5 ? boardId - 3 : -1;
}

void OnGameLeaderboardScore(const FrameworkEvent* event, void*)
{
    const auto* e = static_cast<const LeaderboardScoreEvent*>(event);
    const auto* list = static_cast<const LeaderboardScoreList*>(e->scoreList);
    const int32_t board = GameBoardIndex(e->boardId);
    if (!list || board < 0)
        return;
    // Each entry's value is truncated to int before it is set on the board index.
    for (int32_t i = 0; i < list->count; ++i)
        qOnlineSetLeaderboardScore(0, board, int32_t(list->entries[i].value));
}
