// The arithmetic of the sums game: which sum type a question takes, its operands and answer, and the
// four consecutive answer options. The draws come through a function so a test can name them.
#pragma once

#include <cstdint>

constexpr int32_t kSumTypeCount = 15;

// RandomInRange(low, high) or a test's stand-in.
using SumDrawInRange = int32_t (*)(int32_t low, int32_t high, void* user);

struct SumQuestion
{
    int32_t type;
    int32_t operands[4]; // placeholders 1..4; 0 where the type has none
    int32_t answer;
};

struct SumOptions
{
    int32_t values[4]; // ascending, consecutive
    int32_t correctIndex;
};

// The lowest and highest type of a difficulty index; indexes past 4 take row 4, below 0 row 0.
int32_t SumTypeLow(int32_t difficultyIndex);
int32_t SumTypeHigh(int32_t difficultyIndex);
// A type of the index's range other than previousType (drawn again while equal).
int32_t PickSumType(int32_t difficultyIndex, int32_t previousType, SumDrawInRange draw, void* user);
// The operands and answer of a type, its draws made in the operands' order; an unknown type gives
// type 0's sum.
SumQuestion MakeSumOfType(int32_t type, SumDrawInRange draw, void* user);
// Options from low = answer - below4 (below4 in 0..3), raised to 1.
SumOptions MakeSumOptions(int32_t answer, uint32_t below4);
// The library generator's RandomInRange in the draw's shape.
int32_t SumRandomInRange(int32_t low, int32_t high, void* user);
