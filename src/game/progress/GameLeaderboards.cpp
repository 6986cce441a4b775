/*
 * Turns the first profile's progress into leaderboard submissions, and turns submissions back into
 * online scores. SubmitLeaderboardForPlayMode picks a board id and a value by play mode. GlbPost
 * then posts one LeaderboardScoreEvent for each distinct local user on the enrolment channel, then
 * requests an upload. On the listener side, OnGameLeaderboardScore maps board ids 3..5 to online
 * indices 0..2 and sets each listed score.
 */
#include "game/progress/GameLeaderboards.h"

#include "framework/events/FrameworkChannels.h"
#include "game/core/PlayModes.h"
#include "game/progress/LeaderboardScoreEvent.h"
#include "game/progress/ProfileBlock.h"
#include "framework/user/UserManager.h"
#include "online/qOnlineLeaderboards.h"

namespace
{
constexpr int32_t kGlbLocalUsers = 4;

void GlbPost(int32_t boardId, int32_t detail, double value)
{
    const LeaderboardScoreEntry entry{detail, value};
    const LeaderboardScoreList list{1, &entry};
    // Users already posted for; a user reached through two indices posts only once.
    CUser* posted[kGlbLocalUsers] = {};
    for (int32_t i = 0; i < kGlbLocalUsers; ++i)
    {
        CUser* user = GetUserByIndex(i);
        // A null user counts as seen, so empty local slots are skipped.
        bool seen = !user;
        for (int32_t j = 0; j < i && !seen; ++j)
            seen = posted[j] == user;
        if (seen)
            continue;
        posted[i] = user;
        LeaderboardScoreEvent e;
        e.user = i;
        e.boardId = boardId;
        // Points at list, which lives on this stack frame only until GlbPost returns.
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
    if (playMode == kPlayModeSolo)
        GlbPost(3, 6, double(profile->TotalStars()));
    else if (playMode == kPlayModeCoach)
        GlbPost(5, 7, double(profile->MedalTotal()));
    else if (playMode == kPlayModeIqTest)
        GlbPost(4, 5, double(profile->GetBestIQ()));
}

void SubmitAllLeaderboards()
{
    SubmitLeaderboardForPlayMode(kPlayModeSolo);
    SubmitLeaderboardForPlayMode(kPlayModeCoach);
    SubmitLeaderboardForPlayMode(kPlayModeIqTest);
}

int32_t GameBoardIndex(int32_t boardId)
{
    // Example: board id 4 gives 4 - 3 = 1.
    return boardId >= 3 && boardId <= 5 ? boardId - 3 : -1;
}

void OnGameLeaderboardScore(const FrameworkEvent* event, void*)
{
    const auto* e = static_cast<const LeaderboardScoreEvent*>(event);
    const auto* list = static_cast<const LeaderboardScoreList*>(e->scoreList);
    const int32_t board = GameBoardIndex(e->boardId);
    if (!list || board < 0)
        return;
    // Each value is truncated to an integer, e.g. 12.9 becomes 12.
    for (int32_t i = 0; i < list->count; ++i)
        qOnlineSetLeaderboardScore(0, board, int32_t(list->entries[i].value));
}
