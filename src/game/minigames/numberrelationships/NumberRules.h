// The arithmetic rules a row of numbers can follow: four numbers joined by three operators under one of
// five bracketings give the fifth. Used to keep a question from fitting a second rule.
#pragma once

#include <cstdint>

// A row of up to five numbers; a row type uses the first two, three, four or five.
struct NumberRow
{
    int32_t f[5] = {0, 0, 0, 0, 0};
};

constexpr int32_t kRuleNoValue = 1000; // a value no row can hold
constexpr int32_t kRuleOperatorCount = 4;
constexpr int32_t kRuleShapeCount = 5;

// op 0 x + y, 1 x - y, 2 x times y, 3 x / y when y is not 0, x is at least y and y divides x; anything
// else gives 1000.
int32_t ApplyRuleOperator(int32_t x, int32_t y, int32_t op);
// Shape 0 (a op1 b) op2 (c op3 d); 1 ((a op1 b) op2 c) op3 d; 2 (a op1 (b op2 c)) op3 d;
// 3 a op1 ((b op2 c) op3 d); 4 a op1 (b op2 (c op3 d)). Whether it comes to target.
bool MatchesRule(int32_t shape, int32_t a, int32_t b, int32_t c, int32_t d, int32_t target, int32_t op1,
                 int32_t op2, int32_t op3);
// True when some order of the first four numbers, some shape and some operators fit rows 1 and 2 (the
// fifth number as target) but not row 3: the first two rows would then read as another rule.
bool HasRivalRule(const NumberRow& row1, const NumberRow& row2, const NumberRow& row3);
