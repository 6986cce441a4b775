// Clamped interpolations of the game units.
#include "game/core/GameLerp.h"

namespace
{
float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}
} // namespace

// With a 0, b 8 and t 0.25 the result is 2; a t outside 0..1 gives exactly a or b.
float LerpFloat(const float& a, const float& b, float t)
{
    t = Clamp01(t);
    return (1.0f - t) * a + t * b;
}

int32_t LerpInt(const int32_t& a, const int32_t& b, float t)
{
    t = Clamp01(t);
    // Truncation is toward zero: a 0, b 3 and t 0.5 give 1.5, stored as 1.
    return int32_t((1.0f - t) * float(a) + t * float(b));
}
