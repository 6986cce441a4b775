// The game's leaderboard values: submitted as LeaderboardScoreEvent on the enrolment channel, turned
// into the online layer's scores by the global mode's listener.
#pragma once

#include <cstdint>

class FrameworkEvent;

// One entry of a submission's score list.
struct LeaderboardScoreEntry
{
    int32_t detail = 0; // 6 total stars, 7 medals, 5 IQ score
    double value = 0.0;
};

struct LeaderboardScoreList
{
    int32_t count = 0;
    const LeaderboardScoreEntry* entries = nullptr;
};

// Mode 0 (solo): board 3, total stars; 2 (coach): board 5, medal total; 4 (IQ test): board 4, best
// IQ; others nothing. Each post is followed by the publish request.
void SubmitLeaderboardForPlayMode(int32_t playMode);
// Stars, medals, IQ score.
void SubmitAllLeaderboards();
// The online board index of a board id (3 -> 0, 4 -> 1, 5 -> 2); -1 for another id.
int32_t GameBoardIndex(int32_t boardId);
// The listener's handler: each score of the list becomes the online layer's score for board index of
// the event's board (truncated to an integer).
void OnGameLeaderboardScore(const FrameworkEvent* event, void* owner);
