// How many stars (0..3) a level's score earns against its pass mark.
#pragma once

#include <cstdint>

// 0 below the pass mark; 1 below halfway from it to 1000; 2 up to 999; 3 from 1000.
int32_t GetStarsForScore(int32_t score, int32_t passMark);
