// The symbol-sums puzzles.
#include "game/minigames/symbolsums/SymbolSumsPuzzle.h"

#include <algorithm>

#include "game/minigames/shared/NearAnswerValue.h"
#include "game/core/GameRandom.h"
#include "game/play/scenes/NumericLayouts.h"

namespace symbolsums
{
const char16_t kShapes[kShapeCount] = {0x4008, 0x4009, 0x400A, 0x4019, 0x401C, 0x4021, 0x4026, 0x402B};

namespace
{
// Sentinels for the picture: kAsked draws a question mark in place of a total, and kNone leaves
// that total out.
constexpr int32_t kAsked = -1;
constexpr int32_t kNone = -2;

// Hands out the n-th still free entry of a fixed set.
template <int32_t N> struct FreePicker
{
    bool used[N] = {};
    int32_t free = N;

    // Counts off the free entries. With used = {false, true, false} and free 2, a draw of 1 skips
    // entry 0, passes the used entry 1 and returns 2. Each pick is marked used, so picks never
    // repeat.
    int32_t Pick()
    {
        int32_t n = int32_t(RandomBelow(uint32_t(free)));
        for (int32_t i = 0; i < N; ++i)
        {
            if (used[i])
                continue;
            if (n-- == 0)
            {
                used[i] = true;
                --free;
                return i;
            }
        }
        // Reached only when free is larger than the real number of unused entries.
        return 0;
    }
};

// A total, or the question mark where the type asks for it.
int32_t Shown(int32_t value, bool asked)
{
    return asked ? kAsked : value;
}
} // namespace

int32_t SymbolCount(int32_t type)
{
    // Types 0..2 use two symbols, 3..13 use three, and 14 and above use four.
    return type <= 2 ? 2 : type <= 13 ? 3 : 4;
}

void PickSymbols(int32_t count, int32_t* values, char16_t* shapes, int32_t* styles)
{
    FreePicker<kShapeCount> shapePicker;
    FreePicker<kStyleCount> stylePicker;
    // Shapes and styles are distinct within a puzzle, but values are drawn independently and may
    // repeat. The count is capped at kStyleCount so the style picker cannot run dry.
    for (int32_t i = 0; i < std::min(count, kStyleCount); ++i)
    {
        values[i] = RandomInRange(kLowestValue, kHighestValue);
        shapes[i] = kShapes[shapePicker.Pick()];
        styles[i] = kFirstStyle + stylePicker.Pick();
    }
}

Puzzle DrawPuzzle(int32_t type)
{
    Puzzle p;
    p.type = std::clamp(type, 0, kTypeCount - 1);
    PickSymbols(SymbolCount(p.type), p.values, p.shapes, p.styles);
    // Types 3..5 copy the first or second symbol into the third, so c equals a or b and the third
    // symbol repeats one already shown.
    if (p.type >= 3 && p.type <= 5)
    {
        const int32_t from = RandomBelow(2) == 0 ? 0 : 1;
        p.values[2] = p.values[from];
        p.shapes[2] = p.shapes[from];
        p.styles[2] = p.styles[from];
    }
    return p;
}

// Returns the value behind the question mark drawn by AppendPuzzlePicture. Type 2 with a = 3 and b
// = 5 gives 8; type 15, the first column A A B, gives 2a + b.
int32_t PuzzleAnswer(const Puzzle& p)
{
    const int32_t a = p.values[0], b = p.values[1], c = p.values[2], d = p.values[3];
    switch (p.type)
    {
    case 0:
    case 3:
        return a;
    case 1:
    case 4:
    case 7:
        return b;
    case 2:
        return a + b;
    case 5:
    case 6:
    case 13:
        return a + b + c;
    case 8:
    case 11:
        return a + c;
    case 9:
        return 3 * a;
    case 10:
        return 2 * a;
    case 12:
        return a + b;
    case 14:
        return a + b + c;
    case 15:
        return 2 * a + b;
    case 16:
        return a + 2 * c;
    case 17:
        return a + b + d;
    default:
        return b + c + d;
    }
}

void AppendPuzzlePicture(std::u16string& text, const Puzzle& p)
{
    const int32_t t = p.type;
    const int32_t a = p.values[0], b = p.values[1], c = p.values[2], d = p.values[3];
    const char16_t* g = p.shapes;
    const int32_t* s = p.styles;
    if (t <= 2)
    {
        // Type 2 asks the a + b total and shows b. Types 0 and 1 show a + b and ask the last
        // symbol's value, a for type 0 and b for type 1, matching PuzzleAnswer.
        const int32_t last = t == 0 ? 0 : 1;
        AppendSymbolSumRows2(text, g[0], g[1], g[last], s[0], s[1], s[last], 2 * a, Shown(a + b, t == 2),
                             t == 2 ? b : kAsked);
        return;
    }
    // Rows A A A and A C B.
    const char16_t rows[6] = {g[0], g[0], g[0], g[0], g[2], g[1]};
    const int32_t styles[6] = {s[0], s[0], s[0], s[0], s[2], s[1]};
    // Types 3..8 use rows A A A = 3a and A C B = a + b + c. Types 5 and 6 ask the second row's
    // total, type 8 asks the a + c column, and types 3, 4 and 7 ask the last symbol's value.
    if (t <= 8)
    {
        const int32_t last = t == 3 ? 0 : 1;
        const bool rowAsked = t == 5 || t == 6;
        const int32_t column = t <= 5 ? kNone : Shown(a + c, t == 8);
        const int32_t f = t == 3 || t == 4 || t == 7 ? kAsked : b;
        AppendSymbolSumRows3(text, rows, styles, g[last], s[last], 3 * a, Shown(a + b + c, rowAsked), kNone,
                             column, kNone, f);
        return;
    }
    // Types 9..13 show every total but one: 3a for 9, 2a for 10, a + c for 11, a + b for 12, and a
    // + b + c for 13.
    if (t <= 13)
    {
        AppendSymbolSumRows3(text, rows, styles, g[0], s[0], Shown(3 * a, t == 9), Shown(a + b + c, t == 13),
                             Shown(2 * a, t == 10), Shown(a + c, t == 11), Shown(a + b, t == 12), kNone);
        return;
    }
    // Rows A A A, A C B and B C D.
    const char16_t grid[9] = {g[0], g[0], g[0], g[0], g[2], g[1], g[1], g[2], g[3]};
    const int32_t gridStyles[9] = {s[0], s[0], s[0], s[0], s[2], s[1], s[1], s[2], s[3]};
    // The rows total 3a, a + b + c and b + c + d. The columns A A B, A C C and A B D total 2a + b,
    // a + 2c and a + b + d. Types 14..18 each ask one of these.
    AppendSymbolSumGrid3(text, grid, gridStyles, 3 * a, Shown(a + b + c, t == 14), Shown(b + c + d, t == 18),
                         Shown(2 * a + b, t == 15), Shown(a + 2 * c, t == 16), Shown(a + b + d, t == 17));
}

void PickAnswerOptions(int32_t answer, int32_t options[4], int32_t* correctIndex)
{
    // Both the mode and the step are drawn afresh on every attempt.
    options[0] = answer;
    for (int32_t n = 1; n < 4; ++n)
    {
        for (;;)
        {
            // A draw that repeats an earlier option is thrown away and drawn again, so the four
            // options are distinct.
            const int32_t value = NearAnswerValue(answer, RandomBelow(3));
            if (std::find(options, options + n, value) == options + n)
            {
                options[n] = value;
                break;
            }
        }
    }
    // After sorting, the answer's position is found again: options 9, 11, 12, 15 with answer 12
    // give correctIndex 2.
    std::sort(options, options + 4);
    *correctIndex = int32_t(std::find(options, options + 4, answer) - options);
}

float PuzzleTextScale(int32_t type)
{
    // Types 0..5 use 0.08, 6..13 use 0.07, and 14..18 use 0.06, so the larger pictures get smaller
    // text.
    return type <= 5 ? 0.08f : type <= 13 ? 0.07f : 0.06f;
}
} // namespace symbolsums
