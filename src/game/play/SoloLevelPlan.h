// Solo levels: the fixed table of which two games (and at which grades) make up each level of each
// category, the plan of one level's ten questions, and the pass marks.
#pragma once

#include <cstdint>

// One level of one category: grade and game id of game A and of game B.
struct SoloLevelRow
{
    int32_t grade[2];
    int32_t game[2];
};

constexpr int32_t kSoloCategories = 5; // Language, Numeracy, Visual, Memory, Logic
constexpr int32_t kSoloLevels = 20;
constexpr int32_t kSoloQuestions = 10;

// Ten game ids then ten selectors (0 game A, 1 game B), -1 when unplanned.
struct SoloLevelPlan
{
    int32_t game[kSoloQuestions];
    int32_t selector[kSoloQuestions];
};

// 20 for categories 0..4, else 0.
int32_t SoloLevelsInCategory(uint32_t category);
int32_t QuestionsPerSoloLevel();
// (level / 5 + 6) x 100: levels 0-4 600 .. 15-19 900.
int32_t GetPassMark(uint32_t level);
// The row of (category, min(level, 19)); null for a category above 4.
const SoloLevelRow* GetSoloLevelRow(uint32_t category, int32_t level);

// Plans the ten questions: runs of 2 to 4 questions alternate between the two games, the first run's
// game at random (library draws: selector, then run length, for each run). Answers the row used.
const SoloLevelRow* BuildSoloLevelPlan(uint32_t category, int32_t level);
const SoloLevelPlan& GetSoloLevelPlan();
int32_t GetPlannedGame(int32_t question); // -1 outside 0..9
int32_t GetPlannedGrade(uint32_t category, int32_t level, int32_t question);
// Consecutive planned questions from this one that share its game; 0 past question 9.
int32_t GetPlannedRunLength(int32_t question);

// Finds the session's mini-game of a game id and runs its preparation hook; the session installs it.
using PrepareMiniGameHook = int32_t (*)(int32_t gameId);
void SetPrepareMiniGameHook(PrepareMiniGameHook hook);
// Prepares game A then game B of the row (skipping -1); the last hook's answer, 0 without a hook.
int32_t PrepareSoloLevelGames(uint32_t category, int32_t level);
