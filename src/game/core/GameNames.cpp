// The game name table and the category lists.
#include "game/core/GameNames.h"

namespace
{
// Indexed by game id. The category lists below index into it, and each list's names share its
// category's prefix; for example, 27..29 are the VIS entries.
const char* const kGameNames[kGameNameCount] = {
    "", "", "", "LNG_ALPHABET_ACTION", "LNG_MISSING_LETTERS", "LNG_MIXED_UP", "LNG_ODD_ONE_OUT",
    "LNG_OPPOSITES", "LNG_SHUFFLEWORD", "NUM_SUMS", "NUM_SYMBOLS", "NUM_TARGET_PRACTICE", "LGC_SEQUENCES",
    "NUM_FRACTIONS", "NUM_NUMBERRELATIONSHIPS", "NUM_SYMSUMS", "NUM_EQUILIBRIUM", "MEM_FACE_FACTS",
    "MEM_CACOPHONY", "MEM_ZOO_CAPERS", "LGC_CHAIN_REACTION", "LGC_ALCHEMY", "LGC_DECODER",
    "LNG_WORD_DEDUCTIONS", "LGC_RELATIONSHIPS", "LGC_DIVEZEDAVOREZ", "LGC_ODD_ONE_OUT", "VIS_HAREANDTORTOISE",
    "VIS_LINEUP", "VIS_JUNGLE_JAPES", "Menu", "FE_021_00_Name_Entry_Field",
};

// Only the first count ids are read; shorter lists leave their trailing slots zero.
struct CategoryGames
{
    int32_t count;
    int32_t ids[7];
};

// Indexed by category 0..4.
const CategoryGames kCategoryGames[] = {
    {7, {3, 4, 5, 6, 7, 8, 23}},
    {7, {9, 15, 10, 11, 14, 16, 13}},
    {3, {27, 28, 29}},
    {3, {17, 19, 18}},
    {7, {24, 25, 22, 26, 20, 12, 21}},
};

// No range check on category; GetGamesOfCategory admits only 0..4 before calling.
void AppendCategory(ArrayInterface<int32_t>& list, int32_t category)
{
    const CategoryGames& games = kCategoryGames[category];
    for (int32_t i = 0; i < games.count; ++i)
        list.PushBack(games.ids[i]);
}
} // namespace

// An index outside 0..31 gives the same empty name as ids 0..2.
const char* GetGameName(int32_t index)
{
    return index >= 0 && index < kGameNameCount ? kGameNames[index] : "";
}

void GetGamesOfCategory(ArrayInterface<int32_t>& list, int32_t category)
{
    // All appends 7 + 7 + 3 + 3 + 7 = 27 ids, adding to whatever the list already holds.
    if (category == kCategoryAll)
    {
        for (int32_t c = kCategoryLanguage; c <= kCategoryLogic; ++c)
            AppendCategory(list, c);
    }
    else if (category >= kCategoryLanguage && category <= kCategoryLogic)
        AppendCategory(list, category);
}
