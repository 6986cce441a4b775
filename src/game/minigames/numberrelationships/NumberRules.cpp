// The number-row rules.
#include "game/minigames/numberrelationships/NumberRules.h"

#include <algorithm>

// Combines two numbers by operator code. Division gives a value only when it is exact and x is at
// least y: 12 and 4 give 3, while 4 and 12, or 7 and 2, give kRuleNoValue.
int32_t ApplyRuleOperator(int32_t x, int32_t y, int32_t op)
{
    switch (op)
    {
    case 0:
        return x + y;
    case 1:
        return x - y;
    case 2:
        return x * y;
    case 3:
        return y != 0 && x >= y && x % y == 0 ? x / y : kRuleNoValue;
    default:
        return kRuleNoValue;
    }
}

// For example, shape 1 with a=2, b=3, c=4, d=1 and operators 0, 2, 1 works out ((2+3)*4)-1 = 19,
// so it matches only when target is 19.
bool MatchesRule(int32_t shape, int32_t a, int32_t b, int32_t c, int32_t d, int32_t target, int32_t op1,
                 int32_t op2, int32_t op3)
{
    auto A = ApplyRuleOperator;
    int32_t value = kRuleNoValue;
    switch (shape)
    {
    case 0:
        value = A(A(a, b, op1), A(c, d, op3), op2);
        break;
    case 1:
        value = A(A(A(a, b, op1), c, op2), d, op3);
        break;
    case 2:
        value = A(A(a, A(b, c, op2), op1), d, op3);
        break;
    case 3:
        value = A(a, A(A(b, c, op2), d, op3), op1);
        break;
    case 4:
        value = A(a, A(b, A(c, d, op3), op2), op1);
        break;
    default:
        // An unknown shape matches nothing.
        return false;
    }
    return value == target;
}

bool HasRivalRule(const NumberRow& row1, const NumberRow& row2, const NumberRow& row3)
{
    // Starting from the sorted order 0..3 lets next_permutation walk through all 24 orders before
    // it returns false.
    int32_t order[4] = {0, 1, 2, 3};
    const NumberRow* rows[3] = {&row1, &row2, &row3};
    do
    {
        for (int32_t shape = 0; shape < kRuleShapeCount; ++shape)
            for (int32_t op = 0; op < kRuleOperatorCount * kRuleOperatorCount * kRuleOperatorCount; ++op)
            {
                // The loop counter 0..63 is read as three base-4 digits. For example, 27 gives op1
                // 1, op2 2 and op3 3.
                const int32_t op1 = op / 16, op2 = (op / 4) % 4, op3 = op % 4;
                bool fits[3] = {false, false, false};
                for (int32_t r = 0; r < 3; ++r)
                {
                    const int32_t* f = rows[r]->f;
                    fits[r] = MatchesRule(shape, f[order[0]], f[order[1]], f[order[2]], f[order[3]], f[4],
                                          op1, op2, op3);
                    // Checking stops at the first of rows 1 and 2 that fails, since a rival must
                    // fit both of them. Row 3 is checked only when both fit.
                    if (r < 2 && !fits[r])
                        break;
                }
                // A rule that also fits row 3 gives the same last number as the question, so it is
                // not counted.
                if (fits[0] && fits[1] && !fits[2])
                    return true;
            }
    } while (std::next_permutation(order, order + 4));
    // None of the 24 × 5 × 64 = 7680 combinations fit rows 1 and 2 without fitting row 3.
    return false;
}
