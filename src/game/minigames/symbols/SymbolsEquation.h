// The hidden-sign equations of the symbols game: a number, one or two hidden operators and a result,
// worked in unsigned 32-bit arithmetic left to right with truncating division.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kOpPlus = 0;
constexpr int32_t kOpMinus = 1;
constexpr int32_t kOpTimes = 2;
constexpr int32_t kOpDivide = 3;
constexpr int32_t kOpUnset = 4;

// a op b; false for an unset operator or a division by 0.
bool SymbolsApply(uint32_t a, int32_t op, uint32_t b, uint32_t* out);

struct OperatorPair
{
    int32_t first = kOpUnset;
    int32_t second = kOpUnset;
};

struct Equation
{
    int32_t left = -1;
    int32_t firstOperator = kOpUnset;
    int32_t middle = -1;
    int32_t secondOperator = kOpUnset;
    int32_t right = -1; // -1 with one operator
    int32_t result = -1;

    void Clear() { *this = Equation(); }
    bool HasTwoOperators() const { return right >= 0 && secondOperator != kOpUnset; }
    // The numbers worked with the given operators (the second ignored with one operator); false when a
    // step divides by 0.
    bool Evaluate(int32_t first, int32_t second, uint32_t* out) const;
    // The numbers are not 0, a division is exact, and no other operator gives the first one's value.
    bool IsUnambiguous() const;
    // Unambiguous, result 1..30, right not 0, and a second division exact.
    bool IsValidPair() const;
    // "l ? m = r" or "l ? m ? r = x" in plain digits.
    std::u16string ToText() const;
    bool operator==(const Equation& other) const = default;
};
