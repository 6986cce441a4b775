// A colour of four bytes as the games keep it, made from unit floats or from bytes. The stock colours
// are the symbol colours (game/play/SymbolColour.h).
#pragma once

#include <cstdint>

struct ColourRGBA8
{
    uint8_t r = 0, g = 0, b = 0, a = 0;

    ColourRGBA8() = default;
    // Each channel the float times 255, truncated toward zero (0.9 gives 229); taken within 0..1.
    ColourRGBA8(float red, float green, float blue, float alpha);
    static ColourRGBA8 FromBytes(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

    float Red() const;
    float Green() const;
    float Blue() const;
    float Alpha() const;
};

// b / 255.
float ByteToUnit(uint8_t b);

// A random stock colour index of 5..8 (orange to yellow) and of 2..8 (red to yellow), both ends included.
int32_t RandomFiveToEight();
int32_t RandomTwoToEight();
