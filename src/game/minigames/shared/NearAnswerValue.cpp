// Values near an answer.
#include "game/minigames/shared/NearAnswerValue.h"

#include <algorithm>

#include "game/core/GameRandom.h"

int32_t NearAnswerValue(int32_t answer, uint32_t mode)
{
    const int32_t x = RandomInRange(0, 7);
    // Example: for answer 10, x 0 gives 6 and x 7 gives 13; modes 1 and 2 then replace this value.
    int32_t value = answer + x - 4;
    if (mode == 1)
        value = answer + int32_t(RandomBelow(8));
    else if (mode == 2)
        value = answer - int32_t(RandomBelow(8));
    // Answer 2 in mode 2 can reach -5, which is raised here to 1.
    return std::max(value, 1);
}
