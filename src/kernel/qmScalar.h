// Scalar maths: rounding, tolerances, 128-bit division, half floats, fast trigonometry, fixed-point angles.
#pragma once

#include <cstdint>

uint32_t qmDivRoundUp(uint32_t a, uint32_t b);
uint32_t qmRoundUpToMultiple(uint32_t a, uint32_t b);
float qmCeilFloat(float x);
void qmRoundHalfUpInPlace(float& x);
// True when |a - b| lies in [0, |tolerance|]; NaN never matches.
bool qmFloatNearlyEqual(const float& a, const float& b, const float& tolerance);
int qmCountLeadingZeros64(uint64_t v);
float qmFloatAbs(float x);
float qmFloatTwoPow31();
float FloatZero();

// Unsigned 128 / 64. When high >= divisor (including divisor 0) quotient and remainder are all ones.
uint64_t qmUDiv128By64(uint64_t low, uint64_t high, uint64_t divisor, uint64_t* remainder);
// Signed 128 / 64 on magnitudes; an overflow gives 0x8000000000000000. Remainder takes the dividend's sign.
int64_t qmSDiv128By64(uint64_t low, int64_t high, int64_t divisor, int64_t* remainder);

// Half floats {sign 1, exponent 5, mantissa 10}: a re-biasing conversion without denormal handling.
// Zero converts to zero and values beyond the half range to infinity.
float qmHalfToFloat(uint16_t h);
uint16_t qmFloatToHalf(const float& f);
void qmVec4ToHalf4(uint16_t dst[4], const float src[4]);
void qmVec4ToHalf4Forward(uint16_t dst[4], const float src[4]);

// Fast approximations (0x5F3759DF estimate, parabolic sine).
float qmFastInverseSqrt(float x);
float qmFastSqrt(float x);
float qmFastSin(float x);
float qmFastCos(float x);
void qmFastSinCos(float x, float* s, float* c);

// Fixed-point angles: 32-bit integers with 2^28 units per turn.
constexpr int32_t QM_FIXED_TURN = 1 << 28;
extern int32_t qmFixedUnitsPerDegree; // 745654, set at static initialisation
float qmFixedToRadians(int32_t angle);
float qmTanFixedAngle(int32_t angle);
// Angle of (x, y) in [0, 2^28); 0 for the zero vector. Returns out.
int32_t* qmFixedAtan2(int32_t* out, const float* y, const float* x);

// Small helpers of the actor runtime.
float qmBoundF(float x, float min, float max); // x clamped to [min, max]
float qmFloatMax(float a, float b);
uint32_t qmAlignUp(uint32_t value, uint32_t powerOfTwo);
// Touches every 128-byte line of [p, p + bytes) so that later reads find it cached.
void qmTouchCacheLines(const void* p, uint32_t bytes);
