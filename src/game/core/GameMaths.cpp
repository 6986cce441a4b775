// Numeric helpers of the game's texts and props.
#include "game/core/GameMaths.h"

#include <cmath>

#include "kernel/qmMatrix34.h"

namespace
{
// 2π / 2^28, so 2^26 units convert to π/2 radians.
constexpr double kRadiansPerFixedUnit = 6.283185307179586 / double(1 << 28);
}

int32_t qmRoundToInt(float x)
{
    // 2.5 gives 3 and 0.4 gives 0; the truncation makes negative halves round up.
    return int32_t(std::trunc(x + 0.5f));
}

int64_t qmRoundToInt64(double x)
{
    return int64_t(std::trunc(x + 0.5));
}

float qmSinF(float radians)
{
    return std::sin(radians);
}

float qmCosF(float radians)
{
    return std::cos(radians);
}

float qmSqrtF(float x)
{
    return std::sqrt(x);
}

float qmPowF(float x, float y)
{
    return std::pow(x, y);
}

float SinOfFixedAngle(int32_t angle)
{
    return float(std::sin(double(angle) * kRadiansPerFixedUnit));
}

float CosOfFixedAngle(int32_t angle)
{
    return float(std::cos(double(angle) * kRadiansPerFixedUnit));
}

// An exact comparison, so a computed value merely near the marker does not count as unset.
bool IsUnsetFloat(float x)
{
    return x == kUnsetFloat;
}

// The two axes after the given one hold the cosines and sines. Z (2) fills rows and columns 0 and
// 1; X (0) fills 1 and 2.
void AxisRotationDegrees(Matrix44& m, int32_t axis, float degrees)
{
    qmMatrix44Identity(m);
    const float radians = degrees * QM_PI / 180.0f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const int32_t a = (axis + 1) % 3;
    const int32_t b = (axis + 2) % 3;
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
}
