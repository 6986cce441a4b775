// The play modes: what the game state's play mode holds, and what every comparison of it names.
#pragma once

#include <cstdint>

enum PlayMode : int32_t
{
    kPlayModeSolo = 0,
    kPlayModeCoach = 2,
    kPlayModeIqTest = 4,
    kPlayModeLives = 5, // a wrong or late answer costs a life
    kPlayModeStartUp = 6, // none chosen yet; a single game of a test run plays in it
    kPlayModeUntimed = 7, // no answer clock; only a right answer moves the question on
    kPlayModeUntimedToo = 8, // as 7
};
