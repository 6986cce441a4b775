// A value of the fractions game in one of three forms (fraction, decimal, percentage), the near values
// that make its wrong answers, and the texts the player reads.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kFractionForm = 0;
constexpr int32_t kDecimalForm = 1;
constexpr int32_t kPercentForm = 2;

struct FractionValue
{
    int32_t form = kFractionForm;
    int32_t numerator = 0;   // in lowest terms
    int32_t denominator = 1; // in lowest terms
    int32_t multiplier = 1;  // a fraction is written (numerator x multiplier)/(denominator x multiplier)

    // Moves every common prime factor up to 97 into the multiplier.
    void Reduce();
    // Forms differ: false; two decimals: the same decimal value; else the same three numbers.
    bool Equals(const FractionValue& other) const;
    // 100 x the value rounded half up (the percent value; the decimal value in hundredths).
    int32_t PercentValue() const;
    double DecimalValue() const { return PercentValue() / 100.0; }
    double Value() const { return double(numerator) / double(denominator); }
    // The same value exactly, whatever the form and the multiplier.
    bool SameValue(const FractionValue& other) const;
    // "2/6", "0.33", "33%".
    std::u16string ToText() const;
    FractionValue InForm(int32_t newForm) const;

    // numerator round(100000 x), denominator 100000, reduced.
    static FractionValue FromRatio(double x, int32_t form);
};

// x with the digit at the place (1 tenths, 2 hundredths) moved by k, wrapping within the place, the
// remainder taking the sign of the digit + k.
double ChangeDigitBy(double x, int32_t place, int32_t k);

// The draws below use the library generator; difficulty is the difficulty index 0..4.
// A unit fraction (proper false) or a proper fraction other than one half.
FractionValue MakeFraction(bool proper, int32_t difficulty);
// A fraction near v's written numbers, never Equals v.
FractionValue NearFraction(const FractionValue& v);
// A decimal a little above or below v, staying within 0..1; the distance shrinks with difficulty but never
// to nothing.
FractionValue NearDecimal(const FractionValue& v, int32_t difficulty);
// k = RandomInRange(low, high), negated with chance 0.5.
double ChangeDigit(double x, int32_t place, int32_t low, int32_t high);
// A percentage whose tenths move by at most 1 and hundredths by 3 to 8.
FractionValue NearPercent(const FractionValue& v);
