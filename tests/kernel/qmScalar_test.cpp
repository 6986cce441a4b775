// Scalar maths: rounding, 128-bit division, half floats, fast trigonometry and fixed-point angles.
#include "kernel/qmScalar.h"
#include "kernel/qmTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

// Each row gives a dividend and divisor, the expected rounded-up quotient and the dividend rounded
// up to a multiple of the divisor; for 129 and 128 the quotient 1.008 rounds up to 2 and the
// multiple is 2 x 128 = 256, while a zero dividend gives zero for both.
TEST(qmScalar, RoundingHelpers)
{
    struct Case
    {
        uint32_t a, b, up, multiple;
    } cases[] = {{10, 4, 3, 12}, {12, 4, 3, 12}, {0, 4, 0, 0}, {1, 1, 1, 1}, {129, 128, 2, 256}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(qmDivRoundUp(c.a, c.b), c.up) << c.a << "/" << c.b;
        EXPECT_EQ(qmRoundUpToMultiple(c.a, c.b), c.multiple) << c.a << "/" << c.b;
    }
    // Half-up rounding sends ties toward positive infinity, so 2.5 becomes 3 but -2.5 becomes -2;
    // std::round would give -3 for the second case, so the two are not interchangeable.
    float x = 2.5f;
    qmRoundHalfUpInPlace(x);
    EXPECT_EQ(x, 3.0f);
    x = -2.5f;
    qmRoundHalfUpInPlace(x);
    EXPECT_EQ(x, -2.0f);
    EXPECT_EQ(qmCeilFloat(1.25f), 2.0f);
    EXPECT_EQ(qmFloatAbs(-3.0f), 3.0f);
    // 2^31 is exactly representable in a float, so exact equality is expected rather than a
    // tolerance.
    EXPECT_EQ(qmFloatTwoPow31(), 2147483648.0f);
    // Zero is expected to report the full width of 64, and a value with only the top bit set
    // reports none.
    EXPECT_EQ(qmCountLeadingZeros64(0), 64);
    EXPECT_EQ(qmCountLeadingZeros64(1), 63);
    EXPECT_EQ(qmCountLeadingZeros64(1ull << 63), 0);
}

TEST(qmScalar, NearlyEqualAcceptsEitherSignOfToleranceAndRejectsNaN)
{
    // The tolerance of -0.1 still accepts the difference of 0.05, so only its magnitude counts,
    // while 0.01 rejects the same pair.
    float a = 1.0f, b = 1.05f, tolerance = -0.1f, tight = 0.01f;
    EXPECT_TRUE(qmFloatNearlyEqual(a, b, tolerance));
    EXPECT_FALSE(qmFloatNearlyEqual(a, b, tight));
    // A NaN operand must make the comparison fail even with a wide tolerance.
    float nan = qmNaN;
    EXPECT_FALSE(qmFloatNearlyEqual(nan, b, tolerance));
    // qmNaN is expected to hold exactly this bit pattern, not merely some NaN.
    EXPECT_EQ(std::bit_cast<uint32_t>(qmNaN), 0x7FC00000u);
}

TEST(qmScalar, UnsignedDivision128)
{
    // The 128-bit dividend is split into low and high 64-bit halves: {5, 3, 4} is 3 x 2^64 + 5
    // over 4, which gives 0.75 x 2^64 = 0xC000000000000000 plus 5 / 4 = 1, remainder 1. Whenever
    // the high half is at least the divisor, the quotient cannot fit in 64 bits and both results
    // are expected as all ones.
    struct Case
    {
        uint64_t low, high, divisor, quotient, remainder;
    } cases[] = {
        {7, 0, 2, 3, 1},         {0, 1, 2, 1ull << 63, 0}, {5, 3, 4, 0xC000000000000001ull, 1},
        {0, 4, 4, ~0ull, ~0ull},                          // high part equal to the divisor
        {9, 5, 4, ~0ull, ~0ull}, {9, 0, 0, ~0ull, ~0ull}, // a zero divisor never divides
    };
    for (const Case& c : cases)
    {
        // Seeded with a value no row expects, so a call that never wrote the remainder fails the
        // check.
        uint64_t r = 12345;
        EXPECT_EQ(qmUDiv128By64(c.low, c.high, c.divisor, &r), c.quotient);
        EXPECT_EQ(r, c.remainder);
    }
}

TEST(qmScalar, SignedDivision128)
{
    // The minimum int64_t is both the answer when a quotient does not fit and, in one row, a
    // genuine quotient; in every such row the remainder is expected as 0.
    const int64_t overflow = std::numeric_limits<int64_t>::min();
    struct Case
    {
        uint64_t low;
        int64_t high, divisor, quotient, remainder;
    } cases[] = {
        {7, 0, 2, 3, 1},
        {static_cast<uint64_t>(-7), -1, 2, -3, -1},
        {7, 0, -2, -3, 1},
        {static_cast<uint64_t>(-7), -1, -2, 3, -1},
        {0, 1, 1, overflow, 0},           // 2^64 does not fit
        {1ull << 63, 0, 1, overflow, 0},  // +2^63 does not fit
        {1ull << 63, -1, 1, overflow, 0}, // -2^63 fits exactly
        {0, 0, 0, overflow, 0},
    };
    for (const Case& c : cases)
    {
        // Seeded with 99 so an unwritten remainder shows up as a mismatch.
        int64_t r = 99;
        EXPECT_EQ(qmSDiv128By64(c.low, c.high, c.divisor, &r), c.quotient) << c.low << " " << c.high;
        EXPECT_EQ(r, c.remainder);
    }
}

TEST(qmScalar, HalfToFloat)
{
    struct Case
    {
        uint16_t h;
        uint32_t bits;
    } cases[] = {
        {0x3C00, 0x3F800000}, // 1.0
        {0xC000, 0xC0000000}, // -2.0
        {0x3800, 0x3F000000}, // 0.5
        {0x0000, 0x00000000}, // zero stays zero
        {0x8000, 0x80000000}, // and keeps its sign
        {0x7BFF, 0x477FE000}, // 65504, the largest half
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(qmHalfToFloat(c.h)), c.bits) << std::hex << c.h;
}

TEST(qmScalar, FloatToHalf)
{
    struct Case
    {
        uint32_t bits;
        uint16_t h;
    } cases[] = {
        {0x3F800000, 0x3C00},                       // 1.0
        {0xC0000000, 0xC000},                       // -2.0
        {0x47800000, 0x7C00},                       // 65536: exponent field 31
        {0x501502F9, 0x7C00},                       // 1e10: infinity, not NaN
        {0xD01502F9, 0xFC00},                       // -1e10
        {0x7F800000, 0x7C00},                       // +infinity
        {0x35800000, 0x0000},                       // 2^-20: exponent field 0
        {0x35C00000, 0x0200},                       // 1.5 x 2^-20: the float's top mantissa bits kept
        {0x00000000, 0x0000}, {0x477FE000, 0x7BFF}, // 65504
    };
    for (const Case& c : cases)
    {
        float f = std::bit_cast<float>(c.bits);
        EXPECT_EQ(qmFloatToHalf(f), c.h) << std::hex << c.bits;
    }
    float nan = qmNaN;
    uint16_t h = qmFloatToHalf(nan);
    // NaN must stay NaN, with the exponent all ones and a non-zero mantissa, which tells it apart
    // from the infinities above; the exact payload is left open.
    EXPECT_EQ(h & 0x7C00, 0x7C00);
    EXPECT_NE(h & 0x03FF, 0);

    const float four[4] = {1.0f, -2.0f, 0.5f, 0.0f};
    uint16_t out[4];
    // The four-wide conversion must match the scalar results lane by lane.
    qmVec4ToHalf4(out, four);
    EXPECT_EQ(out[0], 0x3C00);
    EXPECT_EQ(out[1], 0xC000);
    EXPECT_EQ(out[2], 0x3800);
    EXPECT_EQ(out[3], 0x0000);
}

TEST(qmScalar, HalfRoundTripOfRepresentableValues)
{
    // Starting at 0x0400 and stopping below 0x7C00 covers only finite halves with a non-zero
    // exponent, sampled every 37 codes. Each must survive the trip to float and back exactly, and
    // negation must change only bit 15.
    for (uint32_t h = 0x0400; h < 0x7C00; h += 37)
    {
        float f = qmHalfToFloat(static_cast<uint16_t>(h));
        EXPECT_EQ(qmFloatToHalf(f), h);
        float g = -f;
        EXPECT_EQ(qmFloatToHalf(g), h | 0x8000);
    }
}

TEST(qmScalar, FastApproximationsStayWithinTheirErrors)
{
    EXPECT_NEAR(qmFastInverseSqrt(4.0f), 0.5f, 1e-5f);
    EXPECT_NEAR(qmFastSin(QM_HALF_PI), 1.0f, 0.0011f);
    EXPECT_NEAR(qmFastSqrt(4.0f), 2.0f, 1e-5f);
    // A zero input must give exactly zero, not NaN or infinity.
    EXPECT_EQ(qmFastSqrt(0.0f), 0.0f);
    // Sweeping -20 to 20 crosses several full turns, so the range reduction is tested along with
    // the polynomial.
    for (float x = -20.0f; x <= 20.0f; x += 0.0137f)
    {
        EXPECT_NEAR(qmFastSin(x), std::sin(x), 0.0012f) << x;
        EXPECT_NEAR(qmFastCos(x), std::cos(x), 0.0012f) << x;
        float s, c;
        qmFastSinCos(x, &s, &c);
        // The sine from qmFastSinCos must be bit-identical to qmFastSin, while its cosine is held
        // only to the std::cos tolerance and so may differ from qmFastCos.
        EXPECT_EQ(s, qmFastSin(x));
        EXPECT_NEAR(c, std::cos(x), 0.0012f);
    }
    // Multiplying by 1.37 at each step spans about five decades, and the product with std::sqrt
    // tests the relative error rather than the absolute error.
    for (float x = 0.01f; x < 1000.0f; x *= 1.37f)
        EXPECT_NEAR(qmFastInverseSqrt(x) * std::sqrt(x), 1.0f, 1e-5f) << x;
}

TEST(qmScalar, FixedPointAngles)
{
    // The cases below put a quarter turn at 2^26, so a full turn is 2^28 and 2^28 / 360 =
    // 745654.04, truncated.
    EXPECT_EQ(qmFixedUnitsPerDegree, 745654);
    EXPECT_NEAR(qmTanFixedAngle(QM_FIXED_TURN / 8), 1.0f, 1e-5f);
    struct Case
    {
        float x, y;
        int32_t angle;
    } cases[] = {
        {0, 0, 0},        {1, 0, 0},       {0, 1, 1 << 26},   {-1, 0, 1 << 27},
        {0, -1, 3 << 26}, {1, 1, 1 << 25}, {-1, -1, 5 << 25},
    };
    for (const Case& c : cases)
    {
        int32_t out = -1;
        // Arguments come as y then x, as in atan2, and the call returns its output pointer. Angles
        // run counter-clockwise from +x within [0, turn), so (0, -1) gives three quarters rather
        // than a negative angle, and (0, 0) gives 0.
        EXPECT_EQ(qmFixedAtan2(&out, &c.y, &c.x), &out);
        EXPECT_NEAR(out, c.angle, 2) << c.x << "," << c.y;
    }
    // Fixed-point units per radian.
    const double unit = QM_FIXED_TURN / (2.0 * M_PI);
    for (float a = -3.1f; a < 3.1f; a += 0.05f)
    {
        float x = 3.0f * std::cos(a), y = 3.0f * std::sin(a);
        int32_t out;
        qmFixedAtan2(&out, &y, &x);
        ASSERT_GE(out, 0);
        ASSERT_LT(out, QM_FIXED_TURN);
        // Adding a full turn before fmod maps the negative half of the sweep into the same [0,
        // turn) range that qmFixedAtan2 returns.
        double expected = std::fmod(a * unit + QM_FIXED_TURN, static_cast<double>(QM_FIXED_TURN));
        double diff = std::fabs(out - expected);
        // Measuring the shorter way round the circle makes results just below a full turn count as
        // close to 0.
        diff = std::min(diff, QM_FIXED_TURN - diff);
        EXPECT_LT(diff, 2000.0) << a; // about 0.003 degrees
    }
}
