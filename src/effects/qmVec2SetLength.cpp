// Two-component vector scaled to a length.
#include "effects/qmVec2SetLength.h"

#include <cmath>

#include "kernel/qmTypes.h"

void qmVec2SetLength(float out[2], const float in[2], float length)
{
    const float x = in[0], y = in[1];
    const float l = std::sqrt(x * x + y * y);
    // Lengths below QM_SMALL are copied unscaled, so length / l never divides by zero or a tiny
    // number.
    if (l < QM_SMALL)
    {
        out[0] = x;
        out[1] = y;
        return;
    }
    const float s = length / l;
    out[0] = x * s;
    out[1] = y * s;
}
