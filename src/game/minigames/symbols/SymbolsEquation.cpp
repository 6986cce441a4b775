// Hidden-sign equations.
#include "game/minigames/symbols/SymbolsEquation.h"

#include "game/data/NumberText.h"

// Works in unsigned 32-bit arithmetic, so a minus that goes below zero wraps modulo 2^32 instead
// of failing. Division truncates, so 7 / 2 gives 3. Any operator value outside the four, kOpUnset
// included, takes the false branch.
bool SymbolsApply(uint32_t a, int32_t op, uint32_t b, uint32_t* out)
{
    switch (op)
    {
    case kOpPlus:
        *out = a + b;
        return true;
    case kOpMinus:
        *out = a - b;
        return true;
    case kOpTimes:
        *out = a * b;
        return true;
    case kOpDivide:
        if (b == 0)
            return false;
        *out = a / b;
        return true;
    default:
        return false;
    }
}

// The steps run strictly left to right with no precedence, so 2, plus, 3, times, 4 gives 20, not
// 14. The second step runs only when HasTwoOperators holds.
bool Equation::Evaluate(int32_t first, int32_t second, uint32_t* out) const
{
    uint32_t value = 0;
    if (!SymbolsApply(uint32_t(left), first, uint32_t(middle), &value))
        return false;
    if (HasTwoOperators() && !SymbolsApply(value, second, uint32_t(right), &value))
        return false;
    *out = value;
    return true;
}

// Rejects the equation when another sign gives the same first value, so the player could tell
// which sign is meant. For example, 2 + 2 and 2 × 2 both make 4, and 4 - 2 and 4 / 2 both make 2.
bool Equation::IsUnambiguous() const
{
    if (left == 0 || middle == 0)
        return false;
    if (firstOperator == kOpDivide && uint32_t(left) % uint32_t(middle) != 0)
        return false;
    uint32_t given = 0;
    if (!SymbolsApply(uint32_t(left), firstOperator, uint32_t(middle), &given))
        return false;
    for (int32_t op = kOpPlus; op <= kOpDivide; ++op)
    {
        uint32_t other = 0;
        if (op != firstOperator && SymbolsApply(uint32_t(left), op, uint32_t(middle), &other) &&
            other == given)
            return false;
    }
    return true;
}

bool Equation::IsValidPair() const
{
    if (!IsUnambiguous() || result < 1 || result > 30)
        return false;
    // A 0 on the right would make every wrong pair with a division divide by 0.
    if (right == 0)
        return false;
    // The first value must divide exactly by right: 12 / 3 = 4 then / 2 passes, while / 3 fails.
    if (secondOperator == kOpDivide)
    {
        uint32_t first = 0;
        SymbolsApply(uint32_t(left), firstOperator, uint32_t(middle), &first);
        if (first % uint32_t(right) != 0)
            return false;
    }
    return true;
}

// Each hidden operator is written as a literal '?', which the game later swaps for its own glyph.
std::u16string Equation::ToText() const
{
    std::u16string text =
        WStringFromNumber(uint32_t(left), true) + u" ? " + WStringFromNumber(uint32_t(middle), true);
    if (HasTwoOperators())
        text += u" ? " + WStringFromNumber(uint32_t(right), true);
    text += u" = " + WStringFromNumber(uint32_t(result), true);
    return text;
}
