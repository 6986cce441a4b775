// The texts a string overlay shows for numbers: set-integer-text and set-float-text.
#pragma once

#include <cstdint>

// The overlay's number buffer: 12 characters, the terminator included.
constexpr uint32_t kOverlayNumberTextSize = 12;

// "%d" of the value, cut to what fits.
void FormatOverlayIntegerText(char (&out)[kOverlayNumberTextSize], int32_t value);
// Places below 1: "%d" of the value truncated toward zero; else "%.<places>f". Cut to what fits.
void FormatOverlayFloatText(char (&out)[kOverlayNumberTextSize], float value, int32_t places);
