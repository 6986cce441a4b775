// Scalar maths: rounding, tolerances, 128-bit division, half floats, fast trigonometry, fixed-point angles.
#include "qmScalar.h"
#include "qmTypes.h"

#include <bit>
#include <cmath>
#include <limits>

const float qmNaN = std::numeric_limits<float>::quiet_NaN(); // 0x7FC00000
const float qmInfinity = std::numeric_limits<float>::infinity();
const float qmNegInfinity = -std::numeric_limits<float>::infinity();
const Matrix44 qmIdentityMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const Quaternion qmIdentityQuat = {0, 0, 0, 1};
const Quaternion qmQuatNegXQuarter = {-QM_SQRT_HALF, 0, 0, QM_SQRT_HALF};
const Quaternion qmQuatXQuarter[3] = {{QM_SQRT_HALF, 0, 0, QM_SQRT_HALF},
                                      {QM_SQRT_HALF, 0, 0, QM_SQRT_HALF},
                                      {QM_SQRT_HALF, 0, 0, QM_SQRT_HALF}};
// Two steps give qmQuatFromTo one refinement pass.
const int qmQuatFromToDefaultSteps = 2;

uint32_t qmDivRoundUp(uint32_t a, uint32_t b)
{
    // b must be nonzero. Example: a = 10 and b = 4 give 13 / 4 = 3.
    return (a + b - 1) / b;
}

uint32_t qmRoundUpToMultiple(uint32_t a, uint32_t b)
{
    // Example: a = 10 and b = 4 give 4 x 3 = 12.
    return b * ((a + b - 1) / b);
}

float qmCeilFloat(float x)
{
    return std::ceil(x);
}

void qmRoundHalfUpInPlace(float& x)
{
    // Halves round toward plus infinity: 2.5 becomes 3 and -2.5 becomes -2.
    x = std::floor(x + 0.5f);
}

bool qmFloatNearlyEqual(const float& a, const float& b, const float& tolerance)
{
    float d = std::fabs(a - b);
    // A NaN difference fails d >= 0, so any NaN operand compares unequal. The sign of the
    // tolerance is ignored.
    return d >= 0.0f && d <= std::fabs(tolerance);
}

int qmCountLeadingZeros64(uint64_t v)
{
    // __builtin_clzll is undefined for 0, so 0 is answered as 64 without calling it.
    return v == 0 ? 64 : __builtin_clzll(v);
}

float qmFloatAbs(float x)
{
    return x < 0.0f ? -x : x;
}

float qmFloatTwoPow31()
{
    return 2147483648.0f;
}

float FloatZero()
{
    return 0.0f;
}

uint64_t qmUDiv128By64(uint64_t low, uint64_t high, uint64_t divisor, uint64_t* remainder)
{
    if (high >= divisor)
    {
        // The quotient would not fit in 64 bits (or the divisor is 0).
        if (remainder)
            *remainder = ~0ull;
        return ~0ull;
    }
    // high < divisor at this point guarantees that the quotient fits in 64 bits.
    unsigned __int128 n = (static_cast<unsigned __int128>(high) << 64) | low;
    uint64_t q = static_cast<uint64_t>(n / divisor);
    if (remainder)
        *remainder = static_cast<uint64_t>(n % divisor);
    return q;
}

int64_t qmSDiv128By64(uint64_t low, int64_t high, int64_t divisor, int64_t* remainder)
{
    const int64_t overflow = std::numeric_limits<int64_t>::min();
    bool negN = high < 0;
    bool negD = divisor < 0;
    unsigned __int128 n = (static_cast<unsigned __int128>(static_cast<uint64_t>(high)) << 64) | low;
    if (negN)
        n = ~n + 1;
    uint64_t d = negD ? ~static_cast<uint64_t>(divisor) + 1 : static_cast<uint64_t>(divisor);
    uint64_t r = 0;
    uint64_t q = qmUDiv128By64(static_cast<uint64_t>(n), static_cast<uint64_t>(n >> 64), d, &r);
    bool negQ = negN != negD;
    // A negative quotient may reach 2^63, which becomes INT64_MIN, while a positive one must stay
    // below it. If it does not fit, the remainder is 0 and INT64_MIN is returned. Otherwise the
    // remainder takes the dividend's sign: -7 / 2 gives -3 with remainder -1.
    bool fits = (static_cast<uint64_t>(n >> 64) < d) && (negQ ? q <= (1ull << 63) : q < (1ull << 63));
    if (remainder)
        *remainder = fits ? (negN ? -static_cast<int64_t>(r) : static_cast<int64_t>(r)) : 0;
    if (!fits)
        return overflow;
    return negQ ? static_cast<int64_t>(~q + 1) : static_cast<int64_t>(q);
}

float qmHalfToFloat(uint16_t h)
{
    uint32_t sign = static_cast<uint32_t>(h >> 15) << 31;
    if ((h & 0x7FFF) == 0)
        return std::bit_cast<float>(sign); // a plain re-bias would turn zero into 2^-15
    // Example: 0x3C00 shifted left by 13 is 0x07800000, and adding 0x38000000 gives 0x3F800000,
    // which is 1.0f.
    return std::bit_cast<float>((sign | (static_cast<uint32_t>(h & 0x7FFF) << 13)) + 0x38000000u);
}

uint16_t qmFloatToHalf(const float& f)
{
    uint32_t bits = std::bit_cast<uint32_t>(f);
    uint32_t sign = bits >> 31;
    int exponent = static_cast<int>((bits >> 23) & 0xFF);
    uint32_t mantissa = (bits & 0x7FFFFF) >> 13;
    // The float exponent is re-biased for the half format and the mantissa keeps its top 10 bits.
    // For 1.0f the exponent is 127, so e is 15 and the result is 0x3C00.
    int e = exponent - 112;
    if (e < 0)
        e = 0;
    // Exponents above 142 would need a half exponent above 30, the largest finite one, so e
    // becomes 31. A NaN is forced to keep a nonzero mantissa so that it does not turn into
    // infinity.
    if (exponent > 142)
    {
        e = 31;
        // Beyond the half range gives infinity; only a NaN keeps mantissa bits.
        if (exponent == 255 && (bits & 0x7FFFFF) != 0)
            mantissa = mantissa ? mantissa : 0x200;
        else
            mantissa = 0;
    }
    return static_cast<uint16_t>((sign << 15) | (static_cast<uint32_t>(e) << 10) | mantissa);
}

void qmVec4ToHalf4(uint16_t dst[4], const float src[4])
{
    for (int i = 0; i < 4; ++i)
        dst[i] = qmFloatToHalf(src[i]);
}

void qmVec4ToHalf4Forward(uint16_t dst[4], const float src[4])
{
    qmVec4ToHalf4(dst, src);
}

float qmFastInverseSqrt(float x)
{
    // A bit-level initial guess is followed by two Newton-Raphson refinements of 1 / sqrt(x).
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1));
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

float qmFastSqrt(float x)
{
    // Three Newton-Raphson steps refine 1 / sqrt(x), and the final product with x gives sqrt(x).
    // For x = 0 that last multiply returns 0.
    float h = 0.5f * x;
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1));
    y = y * (1.5f - h * y * y);
    y = y * (1.5f - h * y * y);
    y = y * (1.5f - h * y * y);
    return x * y;
}

namespace
{
// Wraps a turn fraction a (angle / 2pi, shifted) into [-pi, pi).
float WrapTurn(float a)
{
    // The result is (a minus the integer k) times 2pi minus pi. For x = 0 in qmFastSin, a is 0.5,
    // k comes out 0, and the result is 0.
    float k = (a - 0.499999f) + 8398609.0f;
    k = k - 8398609.0f;
    return (a - k) * 6.2831855f - 3.1415927f;
}

float ParabolicSin(float b)
{
    // This is a parabola followed by a correction term. For b = 1.5707964, c is about 2.0 - 1.0 =
    // 1, and the correction 0.225 x (1 - 1) leaves 1.
    float c = 1.2732395f * b - 0.4052847f * b * qmFloatAbs(b);
    return c + 0.225f * (c * qmFloatAbs(c) - c);
}
} // namespace

float qmFastSin(float x)
{
    // x is converted to the shifted turn fraction WrapTurn expects, so the wrapped angle is x
    // reduced into [-pi, pi).
    return ParabolicSin(WrapTurn((x + 3.1415927f) * 0.15915494f));
}

float qmFastCos(float x)
{
    // Adding an extra quarter turn before wrapping uses cos x = sin(x + pi/2).
    return ParabolicSin(WrapTurn((x + 4.712389f) * 0.15915494f));
}

void qmFastSinCos(float x, float* s, float* c)
{
    float b = WrapTurn((x + 3.1415927f) * 0.15915494f);
    float sv = ParabolicSin(b);
    float cv = qmFastCos(b);
    // Either output pointer may be null.
    if (s)
        *s = sv;
    if (c)
        *c = cv;
}

// This is 0 until FixedInit runs during static initialisation, so code in another file's static
// initialisers may still read 0.
int32_t qmFixedUnitsPerDegree = 0;

namespace
{
// There are 129 entries so that entry i + 1 exists for the clamped index 127.
int32_t g_atanTable[129];

struct FixedInit
{
    FixedInit()
    {
        qmFixedUnitsPerDegree = QM_FIXED_TURN / 360;
        // Entry i is atan(i / 128) in fixed units, so entry 0 is 0 and entry 128 is an eighth of
        // QM_FIXED_TURN.
        for (int i = 0; i <= 128; ++i)
            g_atanTable[i] =
                static_cast<int32_t>(std::lround(std::atan(i / 128.0) * QM_FIXED_TURN / (2.0 * M_PI)));
    }
} g_fixedInit;
} // namespace

float qmFixedToRadians(int32_t angle)
{
    return static_cast<float>(angle) * 360.0f * 3.7252903e-9f * 0.017453292f;
}

float qmTanFixedAngle(int32_t angle)
{
    return std::tan(qmFixedToRadians(angle));
}

int32_t* qmFixedAtan2(int32_t* out, const float* y, const float* x)
{
    float ax = qmFloatAbs(*x);
    float ay = qmFloatAbs(*y);
    // Both components zero, or a NaN, gives angle 0.
    if (!(ax > 0.0f || ay > 0.0f))
    {
        *out = 0;
        return out;
    }
    // Octant reduction: atan of a ratio in [0, 1] from the table, linearly interpolated.
    bool steep = ay > ax;
    // Dividing the smaller magnitude by the larger keeps the ratio in [0, 1], which is within the
    // table.
    float t = steep ? ax / ay : ay / ax;
    float pos = t * 128.0f;
    int i = static_cast<int>(pos);
    // A ratio of exactly 1 would index entry 128 and then 129, so the index is clamped to 127 with
    // frac 1.
    if (i >= 128)
        i = 127;
    float frac = pos - static_cast<float>(i);
    int32_t a = g_atanTable[i] + static_cast<int32_t>((g_atanTable[i + 1] - g_atanTable[i]) * frac);
    const int32_t quarter = QM_FIXED_TURN / 4;
    // Example: x = 1 and y = 1 give t = 1, and a is entry 128, an eighth turn. None of the
    // reflections apply, so the result is an eighth turn.
    if (steep)
        a = quarter - a;
    if (*x < 0.0f)
        a = 2 * quarter - a;
    // The mask below wraps the negative value from this step into [0, QM_FIXED_TURN) when
    // QM_FIXED_TURN is a power of two.
    if (*y < 0.0f)
        a = -a;
    *out = a & (QM_FIXED_TURN - 1);
    return out;
}

float qmBoundF(float x, float min, float max)
{
    return x < min ? min : (x > max ? max : x);
}

float qmFloatMax(float a, float b)
{
    return a > b ? a : b;
}

uint32_t qmAlignUp(uint32_t value, uint32_t powerOfTwo)
{
    // powerOfTwo must be a power of two. Example: 13 and 8 give 20 & ~7 = 16.
    return (value + powerOfTwo - 1) & ~(powerOfTwo - 1);
}

void qmTouchCacheLines(const void* p, uint32_t bytes)
{
    const char* c = static_cast<const char*>(p);
    // One prefetch is issued every 128 bytes starting at p, and none when bytes is 0.
    for (uint32_t at = 0; at < bytes; at += 128)
        __builtin_prefetch(c + at);
}
