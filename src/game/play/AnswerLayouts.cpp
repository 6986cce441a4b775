// The answer layouts' tables.
#include "game/play/AnswerLayouts.h"

#include "game/play/AnswerChoices.h"

namespace
{
// One row of a place table; FromTable copies its three fields into an AnswerPlace and leaves
// depthOffset and rawRaise at their defaults.
struct Entry
{
    int32_t row;
    float across;
    float height;
};

// Layouts 5 and 6: a short row of three above a row of four.
const Entry kRowsTable[] = {{-2, 0.7f, -0.21f}, {-2, 0.5f, -0.21f}, {-2, 0.3f, -0.21f}, {0, 0.75f, 0.0f},
                            {0, 0.5875f, 0.0f}, {0, 0.4125f, 0.0f}, {0, 0.25f, 0.0f}};
// Layouts 7 to 10 stack rows two offsets apart, with the row offset and height climbing together:
// layout 7 has two rows of two, layout 8 three rows of two, layout 9 three rows of three and
// layout 10 four rows of three.
const Entry kLayout7[] = {{2, 0.4f, 0.15f}, {2, 0.25f, 0.15f}, {0, 0.4f, -0.1f}, {0, 0.25f, -0.1f}};
const Entry kLayout8[] = {{4, 0.4f, 0.3f},  {4, 0.25f, 0.3f}, {2, 0.4f, 0.1f},
                          {2, 0.25f, 0.1f}, {0, 0.4f, -0.1f}, {0, 0.25f, -0.1f}};
const Entry kLayout9[] = {{4, 0.45f, 0.3f},  {4, 0.325f, 0.3f},  {4, 0.2f, 0.3f},
                          {2, 0.45f, 0.1f},  {2, 0.325f, 0.1f},  {2, 0.2f, 0.1f},
                          {0, 0.45f, -0.1f}, {0, 0.325f, -0.1f}, {0, 0.2f, -0.1f}};
const Entry kLayout10[] = {{6, 0.45f, 0.425f}, {6, 0.325f, 0.425f}, {6, 0.2f, 0.425f},  {4, 0.45f, 0.25f},
                           {4, 0.325f, 0.25f}, {4, 0.2f, 0.25f},    {2, 0.45f, 0.075f}, {2, 0.325f, 0.075f},
                           {2, 0.2f, 0.075f},  {0, 0.45f, -0.1f},   {0, 0.325f, -0.1f}, {0, 0.2f, -0.1f}};

const Entry kStandRows[] = {{0, 0.7f, 0.03f},    {0, 0.5f, 0.03f},    {0, 0.3f, 0.03f},
                            {-2, 0.7f, -0.215f}, {-2, 0.5f, -0.215f}, {-2, 0.3f, -0.215f}};
const Entry kStandTwoRows[] = {{-2, 0.7f, -0.175f}, {-2, 0.5f, -0.175f},  {-2, 0.3f, -0.175f},
                               {0, 0.75f, 0.065f},  {0, 0.5875f, 0.065f}, {0, 0.4125f, 0.065f},
                               {0, 0.25f, 0.065f}};

// Layout 2 is a diamond. Position 0 is one row up at the centre, positions 1 and 2 are at the
// sides, and position 3 is one row down, with depth falling from 1.0 to 0.7.
const int32_t kLayout2Rows[] = {1, 0, 0, -1};
const float kLayout2Across[] = {0.5f, 0.75f, 0.25f, 0.5f};
const float kLayout2Depth[] = {1.0f, 0.85f, 0.85f, 0.7f};
const float kThreeAcross[] = {0.7f, 0.5f, 0.3f};
const float kFourAcross[] = {0.75f, 0.5875f, 0.4125f, 0.25f};

// N is taken from the array, so each table bounds its own k. An out-of-range k returns false
// without writing, and the callers have already reset out to defaults.
template <int32_t N> bool FromTable(const Entry (&table)[N], int32_t k, AnswerPlace* out)
{
    if (k < 0 || k >= N)
        return false;
    out->row = table[k].row;
    out->across = table[k].across;
    out->height = table[k].height;
    return true;
}

// Layouts 7 to 10.
bool FromGridTable(int32_t layout, int32_t k, AnswerPlace* out)
{
    switch (layout)
    {
    case 7:
        return FromTable(kLayout7, k, out);
    case 8:
        return FromTable(kLayout8, k, out);
    case 9:
        return FromTable(kLayout9, k, out);
    case 10:
        return FromTable(kLayout10, k, out);
    default:
        return false;
    }
}

// Steps of 1/6 down from 0.75: k 0 gives 0.75 and k 3 gives 0.25. k is not bounded, so layout 1
// always succeeds.
float LayoutOneAcross(int32_t k)
{
    return 0.75f - float(k) * 0.5f / 3.0f;
}
} // namespace

AnswerPlace AnswerSpreadPlace(int32_t position, int32_t count)
{
    AnswerPlace place;
    // With three answers, positions 0, 1 and 2 get 0.75, 0.5 and 0.25. With two answers the
    // formula would give 0.667 and 0.333, but these are replaced by 0.4 and 0.6.
    place.across = 1.0f - float(position + 1) / float(count + 1);
    if (count == 2 && (position == 0 || position == 1))
        place.across = position == 0 ? 0.4f : 0.6f;
    return place;
}

bool AnswerItemPlace(int32_t layout, int32_t k, int32_t count, AnswerPlace* out)
{
    *out = AnswerPlace();
    switch (layout)
    {
    case 1:
        out->across = LayoutOneAcross(k);
        return true;
    case 2:
        if (k < 0 || k > 3)
            return false;
        out->row = kLayout2Rows[k];
        out->across = kLayout2Across[k];
        out->depthOffset = kLayout2Depth[k];
        return true;
    case 3:
    case 4:
        if (k < 0 || k > 5)
            return false;
        // Positions 0 to 2 are the front row and 3 to 5 the back row, pushed 0.4 deeper; across
        // repeats per row, so k 4 gets 0.5.
        out->row = k < 3 ? 0 : -2;
        out->across = kThreeAcross[k % 3];
        out->depthOffset = k < 3 ? 0.0f : -0.4f;
        out->rawRaise = 0.04f;
        return true;
    case 5:
    case 6:
        return FromTable(kRowsTable, k, out);
    case 7:
    case 8:
    case 9:
    case 10:
        return FromGridTable(layout, k, out);
    case 12:
        *out = AnswerSpreadPlace(k, count);
        out->row = (k == 1 || k == 3) ? 2 : 0;
        return true;
    default:
        return false;
    }
}

bool AnswerStandPlace(int32_t layout, int32_t k, const AnswerChoices& set, AnswerPlace* out)
{
    *out = AnswerPlace();
    switch (layout)
    {
    case 1:
        out->across = LayoutOneAcross(k);
        return true;
    case 2:
    {
        // Built on each call because the rows come from the set's row offsets 0 to 2; the local
        // array still gives FromTable its bound of 4.
        const Entry entries[] = {{set.GetRowOffset(0), 0.5f, 0.1f},
                                 {set.GetRowOffset(1), 0.75f, 0.0f},
                                 {set.GetRowOffset(1), 0.25f, 0.0f},
                                 {set.GetRowOffset(2), 0.5f, -0.05f}};
        return FromTable(entries, k, out);
    }
    case 3:
    case 4:
        return FromTable(kStandRows, k, out);
    case 5:
    case 6:
        return FromTable(kStandTwoRows, k, out);
    case 7:
    case 8:
    case 9:
    case 10:
        return FromGridTable(layout, k, out);
    default:
        return false;
    }
}

bool AnswerTagPlace(int32_t layout, int32_t k, AnswerPlace* out)
{
    *out = AnswerPlace();
    switch (layout)
    {
    case 2:
    {
        const float across[] = {0.575f, 0.75f, 0.25f, 0.425f};
        const float depth[] = {1.1f, 0.95f, 0.95f, 0.8f};
        if (k < 0 || k > 3)
            return false;
        out->row = kLayout2Rows[k];
        out->across = across[k];
        out->depthOffset = depth[k];
        return true;
    }
    case 3:
    case 4:
        if (k < 0 || k > 5)
            return false;
        out->row = k < 3 ? 0 : -2;
        out->across = kThreeAcross[k % 3];
        out->depthOffset = k < 3 ? 0.1f : -0.3f;
        return true;
    case 5:
    case 6:
        if (k < 0 || k > 6)
            return false;
        out->row = k < 3 ? -2 : 0;
        // The back row of three uses kThreeAcross, and the front row of four indexes kFourAcross
        // from k - 3, so k 5 gets 0.4125.
        out->across = k < 3 ? kThreeAcross[k] : kFourAcross[k - 3];
        out->depthOffset = k < 3 ? -0.26f : 0.14f;
        return true;
    case 7:
    case 8:
    case 9:
    case 10:
        if (!FromGridTable(layout, k, out))
            return false;
        // Grid tags turn height into depth: height -0.1 gives (0.2) * 1.5 = 0.3, and 0.425 gives
        // 1.1875. The height is then zeroed.
        out->depthOffset = (out->height + 0.3f) * 1.5f;
        out->height = 0.0f;
        return true;
    default:
        return false;
    }
}
