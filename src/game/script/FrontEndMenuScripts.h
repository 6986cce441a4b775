// The script actions with which the front end's pages fill themselves: the header of every page, the
// solo menus (category progress, level buttons and stars, pass mark and high score), the coach menus
// (medal icons, the game and medal choice, the coach's explanation), a game's description and the IQ
// test's start page.
#pragma once

#include <cstdint>

// The page whose header was handled last; 0 before any.
int32_t GetHeaderLastPage();
void ResetHeaderLastPage();

// Puts the handlers on their records of the game's script table.
void RegisterFrontEndMenuScripts();
