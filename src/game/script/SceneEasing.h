// The progress curves of the scene actions: a camera's travel along its spline (eased, or by a key list)
// and a flashing material value by a key list.
#pragma once

#include <cstdint>

// One entry of a travel key list: at that per cent of the time, that per cent of the way, eased by style
// (1 linear, 2 slow start, 4 slow end; any other jumps to the share).
struct TravelKey
{
    float percentOfTime;
    float percentTravelled;
    uint32_t easeStyle;
};

// One entry of a flash pattern: at that per cent of the flash, that value.
struct FlashKey
{
    float time;
    float alpha;
};

// The share of the way (0..1) at time share b (0 and up) of a travel that eases in over the first
// easeInPercent of the time with that power and out from easeOutPercent on with its power.
float EasedTravelProgress(float b, float easeInPercent, float easeInPower, float easeOutPercent,
                          float easeOutPower);
// The share of the way at time share b by the key list; 1 with at most one key or past the last key.
float KeyedTravelProgress(const TravelKey* keys, uint32_t count, float b);
// The value at flash share u (0..1) by the pattern of at least two keys.
float FlashPatternValue(const FlashKey* keys, uint32_t count, float u);
