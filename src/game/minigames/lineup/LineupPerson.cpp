// The line-up's people.
#include "game/minigames/lineup/LineupPerson.h"

#include "game/core/GameRandom.h"

namespace
{
// Each part spans nine glyph codes from here, three patterns by three shapes.
constexpr char16_t kLineupFirstPartGlyph = 0x404B;

// By grade, decoys 1..3, attributes hat, waist, shoes.
const int8_t kLineupDecoys[11][3][3] = {
    {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}, {{2, 3, 3}, {3, 2, 3}, {3, 3, 3}}, {{2, 3, 3}, {3, 2, 3}, {3, 2, 2}},
    {{2, 2, 3}, {2, 3, 2}, {3, 2, 2}}, {{1, 3, 3}, {3, 1, 3}, {3, 3, 3}}, {{1, 3, 3}, {3, 1, 3}, {3, 1, 1}},
    {{1, 1, 3}, {1, 3, 1}, {3, 1, 1}}, {{1, 2, 2}, {2, 1, 2}, {2, 2, 1}}, {{1, 2, 1}, {1, 1, 2}, {2, 1, 1}},
    {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
};

// By part, shape variant 0..2.
const float kLineupPartScales[4][3] = {
    {1.0f, 1.0f, 1.0f}, {0.9f, 1.0f, 1.0f}, {1.0f, 0.8f, 1.0f}, {1.0f, 0.8f, 1.0f}};

int32_t LineupClamp(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : v > high ? high : v;
}
} // namespace

// Parts 2 and 3, the two shoes, both map to attribute 2, and negative parts map to 0.
int32_t LineupPartAttribute(int32_t part)
{
    return part >= 2 ? 2 : part < 0 ? 0 : part;
}

// Part 1 with pattern 2 and shape 0 gives the base plus 9 + 6 + 0 = 15. Clamping makes the default
// shape 3 read as 2.
char16_t LineupPartGlyph(const LineupPerson& person, int32_t part)
{
    part = LineupClamp(part, 0, 3);
    const int32_t a = LineupPartAttribute(part);
    const int32_t shape = LineupClamp(person.shape[a], 0, 2);
    const int32_t pattern = LineupClamp(person.pattern[a], 0, 2);
    return char16_t(kLineupFirstPartGlyph + 9 * part + 3 * pattern + shape);
}

float LineupPartScale(const LineupPerson& person, int32_t part)
{
    part = LineupClamp(part, 0, 3);
    return kLineupPartScales[part][LineupClamp(person.shape[LineupPartAttribute(part)], 0, 2)];
}

// Decoys 1..3 pick rows 0..2. For example, grade 7, decoy 2, attribute 1 reads {2, 1, 2} and
// returns 1.
int32_t LineupDecoyCode(int32_t grade, int32_t decoy, int32_t attribute)
{
    return kLineupDecoys[LineupClamp(grade, 0, 10)][LineupClamp(decoy, 1, 3) - 1]
                        [LineupClamp(attribute, 0, 2)];
}

// At grade 3, decoy 1's codes {2, 2, 3} give the hat and the waist pattern 2 and draw a new shoe
// shape that differs from the current one.
LineupPerson MakeLineupDecoy(const LineupPerson& truth, int32_t grade, int32_t decoy)
{
    LineupPerson person = truth;
    for (int32_t a = 0; a < 3; ++a)
    {
        const int32_t c = LineupDecoyCode(grade, decoy, a);
        if (c == 1 || c == 2)
            person.pattern[a] = c;
        else if (c == 3)
            person.shape[a] = int32_t(RandomBelowExcept(3, person.shape[a]));
    }
    return person;
}
