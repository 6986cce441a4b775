// The game name table and the category lists the coach menus read.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/GameNames.h"
#include "game/core/VectorArray.h"
#include "game/play/GameScriptHelpers.h"

namespace
{
// Collects the ids GetGamesOfCategory adds after a -7 placed at index 0, and checks that the -7
// survives. A list that is cleared or written from the front therefore fails.
std::vector<int32_t> GamesOf(int32_t category)
{
    VectorArray<int32_t> list;
    list.PushBack(-7); // appended after what is there
    GetGamesOfCategory(list, category);
    std::vector<int32_t> out;
    // Index 0 holds the -7, so copying starts at 1.
    for (uint32_t i = 1; i < list.Size(); ++i)
        out.push_back(list.At(i));
    EXPECT_EQ(list.At(0), -7);
    return out;
}
} // namespace

TEST(GameNames, CategoriesListTheirGamesInMenuOrder)
{
    const std::vector<int32_t> language = {3, 4, 5, 6, 7, 8, 23};
    // Menu order is not id order; numeracy, for example, runs 9, 15, 10 rather than ascending.
    const std::vector<int32_t> numeracy = {9, 15, 10, 11, 14, 16, 13};
    const std::vector<int32_t> visual = {27, 28, 29};
    const std::vector<int32_t> memory = {17, 19, 18};
    const std::vector<int32_t> logic = {24, 25, 22, 26, 20, 12, 21};
    EXPECT_EQ(GamesOf(kCategoryLanguage), language);
    EXPECT_EQ(GamesOf(kCategoryNumeracy), numeracy);
    EXPECT_EQ(GamesOf(kCategoryVisual), visual);
    EXPECT_EQ(GamesOf(kCategoryMemory), memory);
    EXPECT_EQ(GamesOf(kCategoryLogic), logic);

    std::vector<int32_t> all;
    for (const auto* list : {&language, &numeracy, &visual, &memory, &logic})
        all.insert(all.end(), list->begin(), list->end());
    // kCategoryAll gives the five lists joined in the order language, numeracy, visual, memory,
    // logic.
    EXPECT_EQ(GamesOf(kCategoryAll), all);
    // Both 6 and -1 are treated as no category and append nothing.
    EXPECT_TRUE(GamesOf(6).empty());
    EXPECT_TRUE(GamesOf(-1).empty());
}

// Indices 0 to 2 have empty names, games take 3 to 29, 30 is the menu and 31 the name entry field.
// 32 and any negative index are empty again.
TEST(GameNames, NamesRunFromTheAlphabetGameToTheJungleThenMenuAndNameEntry)
{
    const struct
    {
        int32_t index;
        const char* name;
    } cases[] = {
        {0, ""},
        {2, ""},
        {3, "LNG_ALPHABET_ACTION"},
        {9, "NUM_SUMS"},
        {12, "LGC_SEQUENCES"},
        {23, "LNG_WORD_DEDUCTIONS"},
        {29, "VIS_JUNGLE_JAPES"},
        {30, "Menu"},
        {31, "FE_021_00_Name_Entry_Field"},
        {32, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetGameName(c.index), c.name) << c.index;
    // The scripts read the same table for game ids only.
    EXPECT_STREQ(GetGameScriptGameName(12), "LGC_SEQUENCES");
    // Index 30 is "Menu" in GetGameName, yet the script lookup answers an empty string for it.
    EXPECT_STREQ(GetGameScriptGameName(30), "");
}
