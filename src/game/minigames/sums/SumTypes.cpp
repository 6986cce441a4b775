// The sums' arithmetic.
#include "game/minigames/sums/SumTypes.h"

#include "game/core/GameRandom.h"

namespace
{
// Row r of both tables bounds the types drawn at difficulty r: row 0 gives types 0 to 2, and rows
// 3 and 4 both give 11 to 14.
const int32_t kSumTypeLow[5] = {0, 3, 7, 11, 11};
const int32_t kSumTypeHigh[5] = {2, 7, 11, 14, 14};

int32_t SumTypeRow(int32_t difficultyIndex)
{
    // The index is clamped into 0..4 so that any index reads a table row.
    return difficultyIndex < 0 ? 0 : difficultyIndex > 4 ? 4 : difficultyIndex;
}

struct SumDraws
{
    // Wraps the callback and its user pointer so the cases below can read R(low, high).
    SumDrawInRange draw;
    void* user;
    int32_t operator()(int32_t low, int32_t high) const { return draw(low, high, user); }
};
} // namespace

int32_t SumTypeLow(int32_t difficultyIndex)
{
    return kSumTypeLow[SumTypeRow(difficultyIndex)];
}

int32_t SumTypeHigh(int32_t difficultyIndex)
{
    return kSumTypeHigh[SumTypeRow(difficultyIndex)];
}

int32_t PickSumType(int32_t difficultyIndex, int32_t previousType, SumDrawInRange draw, void* user)
{
    const int32_t low = SumTypeLow(difficultyIndex), high = SumTypeHigh(difficultyIndex);
    // Every row spans at least three types, so a redraw can always find one other than
    // previousType.
    int32_t type = draw(low, high, user);
    while (type == previousType)
        type = draw(low, high, user);
    return type;
}

SumQuestion MakeSumOfType(int32_t type, SumDrawInRange draw, void* user)
{
    const SumDraws R{draw, user};
    // Operands start at 0, so a type that uses fewer than four leaves the rest at 0.
    SumQuestion q = {type, {0, 0, 0, 0}, 0};
    int32_t& A = q.operands[0];
    int32_t& B = q.operands[1];
    int32_t& C = q.operands[2];
    int32_t& D = q.operands[3];
    int32_t x = 0, y = 0;
    switch (type)
    {
    case 1:
        // A is built from B, so the answer is always x, in 2..15. Example: B 4 and x 9 give A 13
        // and answer 9.
        B = R(1, 10), x = R(2, 15), A = x + B;
        q.answer = A - B;
        break;
    case 2:
        A = R(1, 6), B = R(1, 6), C = R(1, 6);
        q.answer = A + B + C;
        break;
    case 3:
        // A is y and B is x + y, so B - A is x, in 1..10, and never negative.
        x = R(1, 10), y = R(1, 10), A = y, B = x + y;
        q.answer = B - A;
        break;
    case 4:
        x = R(1, 10), y = R(1, 10), B = y, A = x + y;
        q.answer = A - B;
        break;
    case 5:
        // The product is kept at most 30: 6 and 5 pass, while 6 and 6 are drawn again.
        do
            A = R(2, 8), B = R(2, 8);
        while (A * B > 30);
        q.answer = A * B;
        break;
    case 6:
        do
            A = R(1, 15), B = R(1, 15), C = R(1, 15);
        while (A + B - C < 1 || C == A || C == B);
        q.answer = A + B - C;
        break;
    case 7:
        do
            A = R(1, 20), B = R(1, 20), C = R(1, 20);
        while (C - A - B < 1);
        q.answer = C - A - B;
        break;
    case 8:
        do
            A = R(2, 8), B = R(2, 8), C = R(5, 10);
        while (A * B - C < 1);
        q.answer = A * B - C;
        break;
    case 9:
        A = R(2, 8), B = R(2, 8), C = R(2, 8);
        q.answer = C * (A + B);
        break;
    case 10:
        // B is built as x + C, so the answer is x * A.
        A = R(2, 8), C = R(2, 8), x = R(2, 8), B = x + C;
        q.answer = (B - C) * A;
        break;
    case 11:
        // C - D is x, so the answer is x * (A + B).
        A = R(1, 9), B = R(1, 9), D = R(1, 8), x = R(2, 9), C = x + D;
        q.answer = (C - D) * (A + B);
        break;
    case 12:
        // Example: C 3 and x 20 give A 60; y 5 gives B 300/8 = 37 and A becomes 23; then (23 +
        // 37)/3 = 20. A + B always comes to x * C, so the answer is exactly x.
        C = R(2, 6), x = R(15, 30), A = x * C, y = R(2, 7), B = (y * A) / 8, A = A - B;
        q.answer = (A + B) / C;
        break;
    case 13:
        // C is x times (A + B), so the division is exact and the answer is x, in 6..15.
        A = R(6, 15), B = R(6, 15), x = R(6, 15), C = x * (A + B);
        q.answer = C / (A + B);
        break;
    case 14:
        // C / B is exactly x + A, so the answer is x.
        x = R(6, 15), A = R(6, 15), B = R(6, 15), C = B * (x + A);
        q.answer = C / B - A;
        break;
    default:
        // For any unknown value the type is reset to 0, so q.type names the sum that was actually
        // built.
        q.type = 0;
        A = R(1, 6), B = R(1, 6);
        q.answer = A + B;
        break;
    }
    return q;
}

SumOptions MakeSumOptions(int32_t answer, uint32_t below4)
{
    // Only the low two bits of below4 count. Example: answer 10 with below4 2 gives options 8 to
    // 11, correct at index 2.
    int32_t low = answer - int32_t(below4 & 3u);
    // Example: answer 2 with below4 3 gives low -1, raised to 1: options 1 to 4, correct at index
    // 1. With draws inside their ranges every type's answer is at least 1, which keeps the index
    // in 0..3.
    if (low < 1)
        low = 1;
    SumOptions options;
    for (int32_t i = 0; i < 4; ++i)
        options.values[i] = low + i;
    options.correctIndex = answer - low;
    return options;
}

int32_t SumRandomInRange(int32_t low, int32_t high, void*)
{
    // The user pointer is not used.
    return RandomInRange(low, high);
}
