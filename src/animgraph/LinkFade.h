// The fade of one switcher link: a weight moving towards 0 or 1 at a rate per 1/60 s step unit.
#pragma once

#include <cstdint>

// Fades slower than this (per step unit) move at this rate.
constexpr float kMinFadeRate = 0.0001f;

enum : int32_t
{
    FADE_IN = 0,
    FADE_FULLY_IN = 1,
    FADE_OUT = 2,
    FADE_GONE = 3,
};

struct LinkFade
{
    float weight = 0.0f;
    float target = 0.0f;
    float duration = 0.0f; // seconds
    float rate = 0.0f;     // per step unit
    float elapsed = 0.0f;  // seconds
    int32_t state = FADE_GONE;

    void Advance(float step);
    float Weight() const { return weight; }
    void SetFullyIn();
    void SetGone();
    // Over seconds; 0 or less: at once.
    void FadeIn(float seconds);
    void FadeOut(float seconds);
    // rate = (target - weight) / (duration x 60), at least the minimum rate in magnitude.
    void RecomputeRate();
    // Seconds left of a fade out (0 unless the rate is below 0).
    float Remaining() const;
    // Takes over other's weight as well: both fading out together (used when two poses share a snapshot).
    void Merge(const LinkFade& other);
};
