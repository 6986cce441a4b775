// The winding race paths of Hare and Tortoise: fixed polylines in race units, x from 0 (start) to 1000
// (finish), y down the screen.
#pragma once

#include <cstdint>

struct RacePoint
{
    int32_t x;
    int32_t y;
};

struct RacePath
{
    int32_t count;
    const RacePoint* points;

    // The sum of the straight segments.
    float Length() const;
    // The point that far along the path; past the end (or before the start) the end segment is extended.
    void PointAtDistance(float distance, float* x, float* y) const;
};

// 0 tortoise path 1, 1 tortoise path 2, 2 hare path 1, 3 hare path 2.
const RacePath& GetRacePath(int32_t which);
