// The symbol-sums puzzles: coloured symbols that stand for numbers, rows and columns of them with their
// totals, one total or value asked for. Drawing, the answer and the picture of each of the 19 types.
#pragma once

#include <cstdint>
#include <string>

namespace symbolsums
{
constexpr int32_t kTypeCount = 19;
constexpr int32_t kShapeCount = 8;
constexpr int32_t kStyleCount = 7;
constexpr int32_t kFirstStyle = 2;
constexpr int32_t kLowestValue = 2;
constexpr int32_t kHighestValue = 15;
extern const char16_t kShapes[kShapeCount];

// Symbols A, B, C, D at indices 0..3; a type uses the first two, three or four.
struct Puzzle
{
    int32_t type = 0;
    int32_t values[4] = {0, 0, 0, 0};
    char16_t shapes[4] = {0, 0, 0, 0};
    int32_t styles[4] = {0, 0, 0, 0};
};

// Symbols a type draws: 2 for types 0..2, 3 for 3..13, 4 for 14..18.
int32_t SymbolCount(int32_t type);
// For each symbol a value 2..15, then a shape and a colour style no earlier symbol of the call has.
void PickSymbols(int32_t count, int32_t* values, char16_t* shapes, int32_t* styles);
// The symbols of a type; in types 3..5 C is a copy of A or B, evenly.
Puzzle DrawPuzzle(int32_t type);
int32_t PuzzleAnswer(const Puzzle& puzzle);
// The markup of the puzzle with its answer shown as the question mark.
void AppendPuzzlePicture(std::u16string& text, const Puzzle& puzzle);
// The answer and three wrong values near it, at least 1 and distinct, in ascending order; where the
// answer went.
void PickAnswerOptions(int32_t answer, int32_t options[4], int32_t* correctIndex);
// The question's text scale: larger for the smaller pictures.
float PuzzleTextScale(int32_t type);
} // namespace symbolsums
