// The game's leaderboard submission, posted on the enrolment channel.
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvent.h"

struct LeaderboardScoreEvent final : FrameworkEventType<LeaderboardScoreEvent>
{
    int32_t user = 0; // local user index
    int32_t boardId = 0;
    void* scoreList = nullptr; // the submitter's list, not owned
};
