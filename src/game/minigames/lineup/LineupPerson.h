// The line-up's people: per attribute (0 hat, 1 waist, 2 shoes) a shape variant and a pattern, and the
// decoys the grade asks for.
#pragma once

#include <cstdint>

struct LineupPerson
{
    int32_t shape[3] = {3, 3, 3};
    int32_t pattern[3] = {0, 0, 0};

    bool operator==(const LineupPerson& other) const
    {
        for (int32_t a = 0; a < 3; ++a)
            if (shape[a] != other.shape[a] || pattern[a] != other.pattern[a])
                return false;
        return true;
    }
    bool operator!=(const LineupPerson& other) const { return !(*this == other); }
};

// Outfit part p (0 hat, 1 waist, 2 left shoe, 3 right shoe; the shoes share attribute 2).
int32_t LineupPartAttribute(int32_t part);
// The part's glyph code: 0x404B + 9p + 3 x pattern + shape.
char16_t LineupPartGlyph(const LineupPerson& person, int32_t part);
// The part's scale by its shape variant.
float LineupPartScale(const LineupPerson& person, int32_t part);
// The decoy code of grade g (clamped to 0..10), decoy d (1..3) and attribute a: 0 kept, 1 or 2 that
// pattern, 3 another shape variant.
int32_t LineupDecoyCode(int32_t grade, int32_t decoy, int32_t attribute);
// The person as decoy d of the grade makes it from the true one (draws a shape for each code 3).
LineupPerson MakeLineupDecoy(const LineupPerson& truth, int32_t grade, int32_t decoy);
