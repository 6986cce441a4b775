// The round state record: the plain record through which the level scene steps a level question by
// question. One per player profile, made on first use and kept for the run. Main thread only.
#pragma once

#include <cstdint>

enum RoundResult : int32_t
{
    kRoundResultNone = 0,
    kRoundResultCorrect = 1,
    kRoundResultWrong = 2,
    kRoundResultTimedOut = 3,
};

struct RoundState
{
    int32_t questionIndex;
    int32_t questionCount;
    float elapsed;   // seconds on the current question
    float timeLimit; // seconds allowed for an answer
    int32_t state;   // 0 to 12
    uint8_t entered; // set on every state change, cleared by the new state's first frame
    uint8_t pad[3];
    float timeInState;
    int32_t result; // RoundResult
    int32_t levelFinished;

    // The current profile's block (zeroed when made); null only when the heap is exhausted, and the
    // next call tries again.
    static void* Instance();
    // The block typed as the record.
    static RoundState* View(void* block) { return static_cast<RoundState*>(block); }
};

// Frees every profile's block: they come from the heap of the run that made them and must not outlive it.
void DestroyRoundStates();

static_assert(sizeof(RoundState) == 9 * 4, "nine 32-bit words");
