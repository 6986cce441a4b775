// Wrong answers drawn near the right one, for the number games' four options.
#pragma once

#include <cstdint>

// A value near answer, at least 1: mode 0 answer - 4 .. answer + 3, mode 1 up to 7 above, mode 2 up to
// 7 below. Mode 0's step is drawn in every mode.
int32_t NearAnswerValue(int32_t answer, uint32_t mode);
