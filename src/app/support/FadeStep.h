// Small helpers of the fade behaviours: the 0..127 fade stepper and a colour-to-alpha conversion.
#pragma once

#include <cstdint>

// One step of a fade state machine over levels 0..127: answers the new level and updates *state.
int32_t FadeStep(int32_t* state, int32_t level);
// RGBA composited over white, then re-expressed as a grey-free colour with alpha (0 when opaque white
// or fully transparent).
void ColourOverWhiteToAlpha(uint8_t out[4], const uint8_t colour[4]);
