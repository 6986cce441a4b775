// A 32-bit colour word (alpha << 24 | red << 16 | green << 8 | blue) and its half-range setters.
#pragma once

#include <cstdint>

struct ColourWord
{
    uint32_t value = 0;

    // Each half-range component (0 to 127) stored as 255 when it is 127, else 2c (its low 8 bits).
    void SetHalfRange(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    // Halves each byte of a full-range word and stores it with SetHalfRange: 254 and 255 give 255.
    void SetFromFullRange(uint32_t word);
    // Alpha 255 for x >= 1, 0 for x <= 0, else (int)(x x 255); the other bytes are kept.
    void SetAlphaFloat(float x);
    // The same rule for red, green and blue.
    void SetRedFloat(float x);
    void SetGreenFloat(float x);
    void SetBlueFloat(float x);
};

// (int)(x x 255) clamped: 255 for x >= 1, 0 for x <= 0.
uint32_t ColourByteOfFloat(float x);
