// Random draws over the two 15-bit generators.
#include "game/core/GameRandom.h"

#include <cmath>

#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
const int32_t kGradeBands[6] = {0, 3, 6, 9, 11, 12};
}

// n 0 returns the raw draw; otherwise the remainder, so n 6 gives 0..5.
uint32_t RandomBelow(uint32_t n)
{
    const uint32_t r = uint32_t(qkLibraryRandom());
    return n == 0 ? r : r % n;
}

// n 1 returns 0 regardless of except. n 2 returns the other value directly. An except outside the
// range ends the loop on its first draw.
uint32_t RandomBelowExcept(uint32_t n, int32_t except)
{
    if (n == 1)
        return 0;
    if (n == 2 && (except == 0 || except == 1))
        return except == 0 ? 1 : 0;
    uint32_t r;
    do
        r = RandomBelow(n);
    while (int32_t(r) == except);
    return r;
}

// The inner call excludes b and the loop excludes a. The asserted cases are those with no value
// left to return.
uint32_t RandomBelowExceptTwo(uint32_t n, int32_t a, int32_t b)
{
    const bool nothingLeft = (n == 1 && a == 0) || (n == 2 && ((a == 0 && b == 1) || (a == 1 && b == 0)));
    QK_ASSERT(!nothingLeft);
    if (nothingLeft)
        return 0;
    uint32_t r;
    do
        r = RandomBelowExcept(n, b);
    while (int32_t(r) == a);
    return r;
}

int32_t RandomInRange(int32_t low, int32_t high)
{
    // Unsigned, so the width wraps rather than overflows. Low 5 and high 8 give width 4 and
    // results 5..8; the full int range gives width 0 and the raw draw.
    const uint32_t width = uint32_t(high) - uint32_t(low) + 1u;
    const uint32_t r = uint32_t(qkLibraryRandom());
    return int32_t(uint32_t(low) + (width == 0 ? r : r % width));
}

int32_t RandomInRangeExcept(int32_t low, int32_t high, int32_t except)
{
    // The exclusion is shifted to zero base: range 3..6 except 4 becomes RandomBelowExcept(4, 1),
    // and then 3 is added back.
    return int32_t(uint32_t(low) + RandomBelowExcept(uint32_t(high) - uint32_t(low) + 1u, except - low));
}

int32_t RandomInRangeU16(uint16_t low, uint16_t high)
{
    return RandomInRange(int32_t(low), int32_t(high));
}

float RandomFloatInRange(float a, float b)
{
    // The remainder over 32766 puts t in 0..1 with both ends reachable, so a and b can both be
    // returned exactly.
    float t = float(qkLibraryRandom() % 32767) / 32766.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return (1.0f - t) * a + t * b;
}

bool RandomChance(float p)
{
    // A p of 0 is always false, even when the draw is 0.
    if (p == 0.0f)
        return false;
    const float u = float(double(qkSharedRandom()) * 3.0518509447574615e-5);
    return u <= p; // false for a p that is not a number
}

int32_t NextSharedRandom()
{
    return qkSharedRandom();
}

int32_t DifficultyForLevel(int32_t level)
{
    return level;
}

int32_t RandomGradeForLevel(int32_t level)
{
    if (level < 0 || level > 4)
        level = level < 0 ? 0 : 4; // the bands end there; keep within the table
    // Level 2 draws from 6..8, and level 4 only 11; the bands do not overlap.
    return RandomInRange(kGradeBands[level], kGradeBands[level + 1] - 1);
}
