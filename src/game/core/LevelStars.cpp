#include "game/core/LevelStars.h"

int32_t GetStarsForScore(int32_t score, int32_t passMark)
{
    if (score < passMark)
        return 0;
    // The halfway mark is an unsigned halving of the sum, as the stored scores were made with it.
    if (int64_t(score) < int64_t(uint32_t(passMark + 1000) / 2u))
        return 1;
    if (score <= 999)
        return 2;
    return 3;
}
