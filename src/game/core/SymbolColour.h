// The colours of symbol glyphs by their parameter, shared by the 3D text and the games' palettes.
#pragma once

#include <cstdint>

struct SymbolColourBytes
{
    uint8_t r, g, b, a;
};

constexpr int32_t kSymbolColourWhite = 0;
constexpr int32_t kSymbolColourBlack = 1;
constexpr int32_t kSymbolColourRed = 2;
constexpr int32_t kSymbolColourGreen = 3;
constexpr int32_t kSymbolColourBlue = 4;
constexpr int32_t kSymbolColourOrange = 5;
constexpr int32_t kSymbolColourCyan = 6;
constexpr int32_t kSymbolColourMagenta = 7;
constexpr int32_t kSymbolColourYellow = 8;

// The colour of an index; 0, 9, anything above 8 and any negative index give white.
SymbolColourBytes SymbolColour(int32_t index);
// The same colour as the floats a material takes (each byte over 255).
void SymbolColourFloats(int32_t index, float out[4]);
