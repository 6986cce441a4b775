// Where each answer position of a layout lies on the answer-slot board: the row, the across fraction,
// a height (layout units) and a depth offset, for the items, their stands and their tags.
#pragma once

#include <cstdint>

class AnswerChoices;

struct AnswerPlace
{
    int32_t row = 0;
    float across = 0.0f;
    float height = 0.0f;      // layout units added to the target's y
    float depthOffset = 0.0f; // added to the owner's depth
    float rawRaise = 0.0f;    // world units added to the target's y
};

// The even spread of layout 0 (and of layouts without a table): across 1 - (k + 1) / (n + 1), but 0.4
// and 0.6 for two answers; row 0.
AnswerPlace AnswerSpreadPlace(int32_t position, int32_t count);

// An item's place in layouts 1-10 and 12; false for layout 11 (free positions) and for a position the
// layout has no entry for, which take the even spread.
bool AnswerItemPlace(int32_t layout, int32_t position, int32_t count, AnswerPlace* out);

// A stand's place; rows of layout 2 come from the set. False where the stand has no entry ((0, 0, 0)).
bool AnswerStandPlace(int32_t layout, int32_t position, const AnswerChoices& set, AnswerPlace* out);

// A tag's place; false where the tag takes the item's even spread.
bool AnswerTagPlace(int32_t layout, int32_t position, AnswerPlace* out);
