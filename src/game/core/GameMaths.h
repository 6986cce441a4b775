// The game's small numeric helpers: rounding, float trigonometry, fixed-point angles, the unset float.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

constexpr float kUnsetFloat = 2147483648.0f;

// trunc(x + 0.5): -1.5 gives -1, and so does -1.7.
int32_t qmRoundToInt(float x);
int64_t qmRoundToInt64(double x);
float qmSinF(float radians);
float qmCosF(float radians);
float qmSqrtF(float x);
float qmPowF(float x, float y);
// Angles held as 32-bit fixed values, 2^28 units per turn.
float SinOfFixedAngle(int32_t angle);
float CosOfFixedAngle(int32_t angle);
bool IsUnsetFloat(float x);
// m = rotation about one axis (0 X, 1 Y, 2 Z) by degrees, for row vectors; the rest identity.
void AxisRotationDegrees(Matrix44& m, int32_t axis, float degrees);
