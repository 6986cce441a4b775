// The game ids' names and categories: the one table the session, the scripts and the menus read.
#pragma once

#include <cstdint>

#include "game/core/ArrayInterface.h"

constexpr int32_t kGameIdCount = 30;     // game ids 0..29; 0 and 1 have no game, 2 is the IQ test
constexpr int32_t kGameNameCount = 32;   // then "Menu" (30) and the name entry field (31)
constexpr int32_t kGameIdIqTest = 2;
constexpr int32_t kGameIdFallback = 3;   // the game an empty session entry falls back to

enum GameCategory : int32_t
{
    kCategoryLanguage = 0,
    kCategoryNumeracy = 1,
    kCategoryVisual = 2,
    kCategoryMemory = 3,
    kCategoryLogic = 4,
    kCategoryAll = 5,
};

// The name of that index; empty for ids 0..2 and outside 0..31.
const char* GetGameName(int32_t index);
// Appends the game ids of a category in the coach menus' order; All appends the five lists in category
// order; any other value appends nothing.
void GetGamesOfCategory(ArrayInterface<int32_t>& list, int32_t category);
