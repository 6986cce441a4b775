// The walk of the play mode the game starts in (6), apart from the level phases: loading and questions
// in runs of the solo plan's lengths, introductions skipped, and the leave for the menus at the end.
#pragma once

#include <cstdint>

struct ProfileSaveRecord;

// The questions a run of play mode 6 asks.
constexpr int32_t kDefaultRunQuestions = 10;
// The value of the leave request posted at the end.
constexpr int32_t kLeaveForMenus = 1;

// The sub-mode to request after sub-mode `finished` reported done; -1: none. After an introduction (0)
// the game is marked played and its introduction seen. After questions (2) the position moves on by the
// planned run length there; at the question count one ExitGameRequest {1} goes on the game channel and
// nothing is requested, else loading (1) comes again.
int32_t AdvanceDefaultRun(int32_t* position, int32_t questionCount, int32_t finished, int32_t gameId,
                          ProfileSaveRecord* profile);
