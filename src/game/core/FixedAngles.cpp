// Fixed-point angles.
#include "game/core/FixedAngles.h"

#include <cmath>

namespace
{
// Half of kFixedTurn. It is used as the fold point and as the atan2 base for the left half-plane.
constexpr int32_t kFixedHalfTurn = 1 << 27;
constexpr int32_t kFixedPositionLimit = 1 << 30; // the table's last interval ends at 1024 x 2^20

// sine covers a quarter wave in 1024 steps plus two end entries. atan covers ratios 0..1 in 128
// steps.
struct FixedTables
{
    int32_t sine[kSineTableSize];
    int32_t atan[129];
};

const FixedTables& GetFixedTables()
{
    // Built once, on the first call, as a function-local static, and then shared by every lookup.
    static const FixedTables tables = []
    {
        FixedTables t = {};
        for (int32_t i = 0; i < 1024; ++i)
        {
            const float radians = float(i) / 1024.0f * 1.5707963267948966f;
            t.sine[i] = int32_t(std::sin(radians) * float(kFixedOne));
        }
        // Entry 1025 is read as the "next" entry when a position sits exactly at the limit 2^30
        // (index 1024), so it must exist and equal 2^20.
        t.sine[1024] = kFixedOne;
        t.sine[1025] = kFixedOne;
        // atan[k] is the angle of ratio k/128 in turn units, rounded; k 128 gives atan(1) = an
        // eighth turn = 2^25.
        for (int32_t k = 0; k <= 128; ++k)
            t.atan[k] =
                int32_t(std::lround(std::atan(double(k) / 128.0) / (2.0 * 3.141592653589793) * kFixedTurn));
        return t;
    }();
    return tables;
}

// Linear between entries p / 2^20 and the next, p in 0..2^30.
int32_t FixedInterpolate(int64_t p)
{
    const FixedTables& t = GetFixedTables();
    // For example, p = 2^29 + 2^19 gives i 512 and weight 2^19: halfway between sine[512] and
    // sine[513].
    const int32_t i = int32_t(p >> 20);
    const int64_t w = p & (kFixedOne - 1);
    const int64_t a = t.sine[i], b = t.sine[i + 1];
    return int32_t(a + ((b - a) * w >> 20));
}

// The table position of an angle folded into the first quadrant.
int64_t FixedPosition(int32_t folded)
{
    // Shifting then dividing by 2^26 drops the folded angle's low 6 bits. A quarter turn 2^26 maps
    // to 2^30 and an eighth turn 2^25 maps to 2^29 (entry 512).
    int64_t p = (int64_t(folded) << 20) / kFixedQuarterTurn * 1024;
    return p > kFixedPositionLimit ? kFixedPositionLimit : p;
}

// Folds into the first quadrant; sets the sine's and the cosine's signs.
int32_t FixedFold(int32_t angle, bool* negateSine, bool* negateCosine)
{
    // The mask also wraps negatives. For example, -2^26 becomes 3×2^26, which is not above three
    // quarters, so the third-quadrant branch gives 2^26 with both signs set.
    uint32_t a = uint32_t(angle) & uint32_t(kFixedTurn - 1);
    *negateSine = false;
    *negateCosine = false;
    if (a > uint32_t(3 * kFixedQuarterTurn))
    {
        a = uint32_t(kFixedTurn) - a;
        *negateSine = true;
    }
    else if (a > uint32_t(kFixedHalfTurn))
    {
        a -= uint32_t(kFixedHalfTurn);
        *negateSine = true;
        *negateCosine = true;
    }
    else if (a > uint32_t(kFixedQuarterTurn))
    {
        a = uint32_t(kFixedHalfTurn) - a;
        *negateCosine = true;
    }
    return int32_t(a);
}
} // namespace

int32_t SineTableEntry(int32_t i)
{
    // An index outside 0..1025 gives 0 instead of reading past the table.
    return i >= 0 && i < kSineTableSize ? GetFixedTables().sine[i] : 0;
}

int32_t FixedSin(int32_t angle)
{
    bool negateSine, negateCosine;
    const int32_t folded = FixedFold(angle, &negateSine, &negateCosine);
    const int32_t s = FixedInterpolate(FixedPosition(folded));
    return negateSine ? -s : s;
}

int32_t FixedCos(int32_t angle)
{
    // cos x = sin(x + quarter turn). The add is done unsigned, so it wraps past a full turn
    // without signed overflow.
    return FixedSin(int32_t(uint32_t(angle) + uint32_t(kFixedQuarterTurn)));
}

void FixedSinCos(int32_t angle, int32_t* sine, int32_t* cosine)
{
    bool negateSine, negateCosine;
    const int32_t folded = FixedFold(angle, &negateSine, &negateCosine);
    const int64_t p = FixedPosition(folded);
    const int32_t s = FixedInterpolate(p);
    // The folded cosine is the sine read at the position mirrored about the quarter turn.
    const int32_t c = FixedInterpolate(kFixedPositionLimit - p);
    if (sine)
        *sine = negateSine ? -s : s;
    if (cosine)
        *cosine = negateCosine ? -c : c;
}

int32_t FixedAtan2(int32_t x, int32_t y)
{
    // To the first octant: a base angle, and whether the octant's angle is added or taken away.
    const int64_t ax = x < 0 ? -int64_t(x) : int64_t(x);
    const int64_t ay = y < 0 ? -int64_t(y) : int64_t(y);
    int64_t base;
    bool subtract;
    int64_t smaller, larger;
    if (x >= 0 && y >= 0)
    {
        base = ax >= ay ? 0 : kFixedQuarterTurn;
        subtract = ax < ay;
    }
    else if (x < 0 && y >= 0)
    {
        base = ay >= ax ? kFixedQuarterTurn : kFixedHalfTurn;
        subtract = ay < ax;
    }
    else if (x < 0)
    {
        base = ax >= ay ? kFixedHalfTurn : 3 * kFixedQuarterTurn;
        subtract = ax < ay;
    }
    else
    {
        base = ay >= ax ? 3 * kFixedQuarterTurn : kFixedTurn;
        subtract = ay < ax;
    }
    // The octant's angle is that of smaller / larger.
    const bool xIsLarger = ax >= ay;
    smaller = xIsLarger ? ay : ax;
    larger = xIsLarger ? ax : ay;
    // Only the zero vector reaches this, since larger is the bigger of the two magnitudes.
    if (larger == 0)
        return 0;
    int64_t k;
    // Below the bound, the ratio × 128 is rounded to nearest; otherwise it is truncated. For x 100
    // and y 50, k is (6400 + 50) / 100 = 64.
    if (smaller < (int64_t(1) << 24) - larger / 2)
        k = (128 * smaller + larger / 2) / larger;
    else
        k = 128 * smaller / larger;
    if (k > 128)
        k = 128;
    const int64_t step = GetFixedTables().atan[k];
    const int64_t angle = subtract ? base - step : base + step;
    // The mask turns exactly a full turn into 0. For x 100 and y -1, the base is 2^28 and k is 0,
    // so the result is 0.
    return int32_t(angle & (kFixedTurn - 1));
}
