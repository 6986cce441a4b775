// Easing curves shared by cameras, display contexts and lighting contexts.
#pragma once

#include <cstdint>

enum : int32_t
{
    EASE_NONE = 0,
    EASE_LINEAR = 1,
    EASE_IN = 2,     // 1 - cos
    EASE_OUT = 3,    // sin
    EASE_IN_OUT = 4, // (1 - cos(t pi)) / 2
    EASE_AT_ONCE = 5,
};

// Progress of curve at t: t above 1 gives 1; ids other than 1..4 give 1 (callers treat 0 as no
// transition and 5 as at once before asking).
float Ease(int32_t curve, float t);
