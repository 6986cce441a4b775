// Easing curves.
#include "app/support/Ease.h"

#include <cmath>

float Ease(int32_t curve, float t)
{
    // Any t above 1 answers 1 before the curve is chosen, so every curve ends exactly at 1; a t
    // below 0 goes to the curve unchanged.
    if (t > 1.0f)
        return 1.0f;
    const float halfPi = 1.5707964f;
    switch (curve)
    {
    case EASE_LINEAR:
        return t;
    case EASE_IN:
        return 1.0f - std::cos(t * halfPi);
    case EASE_OUT:
        return std::sin(t * halfPi);
    case EASE_IN_OUT:
        return (1.0f - std::cos(t * 3.1415927f)) * 0.5f;
    default:
        return 1.0f;
    }
}
