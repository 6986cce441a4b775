// Fraction values and their near values.
#include "game/minigames/fractions/FractionValue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/core/GameRandom.h"
#include "game/data/NumberText.h"

namespace
{
// Reduce removes only these factors; a shared factor above 97 stays.
const int32_t kFractionPrimes[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                   43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};

// Draws while the number of a near fraction is 1 or less: it is raised above.
int32_t FractionNearNumber(int32_t written)
{
    // For example, written 2 stepped down by 2 gives 0, which then becomes 3 or 4.
    const int32_t step = RandomInRange(1, 2);
    int32_t n = RandomChance(0.5f) ? written + step : written - step;
    if (n <= 1)
        n += RandomInRange(3, 4);
    return n;
}
} // namespace

void FractionValue::Reduce()
{
    // The search restarts from 2 after each division so repeated factors come out: 12/18 gives 6/9
    // with multiplier 2, then 2/3 with multiplier 6.
    bool reduced = true;
    while (reduced)
    {
        reduced = false;
        for (int32_t p : kFractionPrimes)
            if (numerator % p == 0 && denominator % p == 0)
            {
                numerator /= p;
                denominator /= p;
                multiplier *= p;
                reduced = true;
                break;
            }
    }
}

bool FractionValue::Equals(const FractionValue& other) const
{
    if (form != other.form)
        return false;
    // Decimals compare rounded hundredths, so 1/3 and 33/100 are equal as decimals.
    if (form == kDecimalForm)
        return PercentValue() == other.PercentValue();
    return numerator == other.numerator && denominator == other.denominator && multiplier == other.multiplier;
}

int32_t FractionValue::PercentValue() const
{
    if (denominator == 0)
        return 0;
    // Half up, in integers so a half is never lost to rounding.
    const int64_t twice = 200 * int64_t(numerator) + denominator;
    const int64_t den = 2 * int64_t(denominator);
    int64_t q = twice / den;
    if ((twice % den != 0) && ((twice < 0) != (den < 0)))
        --q;
    return int32_t(q);
}

bool FractionValue::SameValue(const FractionValue& other) const
{
    // Cross products are taken in 64 bits, so 1/2 and 50/100 count as the same value.
    return int64_t(numerator) * other.denominator == int64_t(other.numerator) * denominator;
}

std::u16string FractionValue::ToText() const
{
    if (form == kFractionForm)
        return WStringFromNumber(uint32_t(numerator * multiplier), true) + u"/" +
               WStringFromNumber(uint32_t(denominator * multiplier), true);
    const int32_t p = PercentValue();
    const std::u16string sign = p < 0 ? u"-" : u"";
    const uint32_t a = uint32_t(std::abs(p));
    if (form == kPercentForm)
        return sign + WStringFromNumber(a, true) + u"%";
    // Trailing zeros are dropped: 50 reads "0.5", 5 reads "0.05" and 133 reads "1.33".
    std::u16string text = sign + WStringFromNumber(a / 100, true);
    const uint32_t hundredths = a % 100;
    if (hundredths != 0)
    {
        text += u'.';
        text += char16_t(u'0' + hundredths / 10);
        if (hundredths % 10 != 0)
            text += char16_t(u'0' + hundredths % 10);
    }
    return text;
}

FractionValue FractionValue::InForm(int32_t newForm) const
{
    FractionValue v = *this;
    v.form = newForm;
    return v;
}

FractionValue FractionValue::FromRatio(double x, int32_t form)
{
    FractionValue v;
    v.form = form;
    // For example, 0.125 gives 12500/100000, which reduces to 1/8 with multiplier 12500.
    v.numerator = int32_t(std::floor(100000.0 * x + 0.5));
    v.denominator = 100000;
    v.multiplier = 1;
    v.Reduce();
    return v;
}

double ChangeDigitBy(double x, int32_t place, int32_t k)
{
    const double s = std::pow(10.0, place);
    // d is the digit at the place after rounding. With x 0.37 and place 2, d is 37 % 10 = 7, and k
    // 1 gives 0.37 - 0.07 + 0.08 = 0.38.
    const int32_t d = int32_t(std::floor(x * s + 0.5)) % 10;
    return x - d / s + ((d + k) % 10) / s;
}

double ChangeDigit(double x, int32_t place, int32_t low, int32_t high)
{
    int32_t k = RandomInRange(low, high);
    if (RandomChance(0.5f))
        k = -k;
    return ChangeDigitBy(x, place, k);
}

FractionValue MakeFraction(bool proper, int32_t difficulty)
{
    FractionValue v;
    v.form = kFractionForm;
    v.multiplier = 1;
    if (!proper)
    {
        v.numerator = 1;
        v.denominator = RandomInRange(2, 8);
        // Only halves, quarters and fifths at difficulty 0: a sixth is drawn again too.
        if (difficulty == 0)
            while (v.denominator == 3 || v.denominator > 5)
                v.denominator = RandomInRange(2, 5);
        return v;
    }
    do
    {
        // The multiplier is reset on each pass because Reduce multiplies into it. A draw that
        // reduces to one half, such as 3/6, is drawn again.
        v.multiplier = 1;
        v.numerator = RandomInRange(2, 5);
        v.denominator = v.numerator + RandomInRange(2, 7);
        v.Reduce();
        if (difficulty <= 1)
            while (v.denominator == 3 || v.denominator == 6 || v.denominator == 7)
                v.denominator = v.numerator + RandomInRange(2, 7);
    } while (2 * v.numerator == v.denominator);
    return v;
}

FractionValue NearFraction(const FractionValue& v)
{
    // Works on the written numbers. A numerator not below the denominator pushes the denominator 2
    // to 4 above it, which keeps the fraction proper.
    const int32_t e = FractionNearNumber(v.multiplier * v.numerator);
    int32_t g = FractionNearNumber(v.multiplier * v.denominator);
    if (e >= g)
        g = e + RandomInRange(2, 4);
    FractionValue near;
    near.form = kFractionForm;
    near.numerator = e;
    near.denominator = g;
    near.multiplier = 1;
    near.Reduce();
    if (near.Equals(v))
        ++near.denominator;
    return near;
}

FractionValue NearDecimal(const FractionValue& v, int32_t difficulty)
{
    // At the top difficulty 4 - d is 0 and the near decimal would be the value itself.
    const float c = float(std::max(1, 4 - difficulty));
    // Difficulty 0 gives c 4 and a distance of 0.08 to 0.28; difficulties 3 and 4 give 0.02 to
    // 0.07. If the chosen direction would leave 0..1, the other direction is taken.
    const double r = RandomFloatInRange(0.02f * c, 0.07f * c);
    const double value = v.Value();
    double h = 0.0;
    if (RandomChance(0.5f))
        h = value + r >= 1.0 ? value - r : value + r;
    else
        h = value - r <= 0.0 ? value + r : value - r;
    return FractionValue::FromRatio(h, kDecimalForm);
}

FractionValue NearPercent(const FractionValue& v)
{
    // The tenths move by k drawn from -1..1, then the hundredths by 3 to 8 either way.
    const double tenths = ChangeDigit(v.Value(), 1, -1, 1);
    return FractionValue::FromRatio(ChangeDigit(tenths, 2, 3, 8), kPercentForm);
}
