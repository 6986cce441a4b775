// The race paths.
#include "game/minigames/haretortoise/RacePath.h"

#include <cmath>

namespace
{
const RacePoint kTortoisePath1[] = {{0, 134},   {128, 196}, {228, 180}, {332, 92},  {414, 100},
                                    {546, 224}, {660, 206}, {738, 146}, {896, 154}, {1000, 122}};
const RacePoint kTortoisePath2[] = {{0, 236},   {128, 118}, {212, 122}, {370, 220}, {658, 206},
                                    {820, 148}, {916, 184}, {960, 292}, {1000, 304}};
const RacePoint kHarePath1[] = {{0, 174},   {34, 140},  {144, 168}, {280, 162}, {354, 216}, {468, 238},
                                {636, 114}, {710, 120}, {828, 212}, {928, 204}, {1000, 156}};
const RacePoint kHarePath2[] = {{0, 296},   {60, 248},  {84, 174},  {200, 150}, {340, 206},
                                {644, 208}, {740, 164}, {802, 116}, {880, 116}, {1000, 232}};

// Point counts match the arrays: 10, 9, 11 and 10, in the index order of GetRacePath.
const RacePath kRacePaths[4] = {
    {10, kTortoisePath1}, {9, kTortoisePath2}, {11, kHarePath1}, {10, kHarePath2}};

float RaceSegmentLength(const RacePoint& a, const RacePoint& b)
{
    const float dx = float(b.x - a.x);
    const float dy = float(b.y - a.y);
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

float RacePath::Length() const
{
    float total = 0.0f;
    for (int32_t i = 1; i < count; ++i)
        total += RaceSegmentLength(points[i - 1], points[i]);
    return total;
}

// Adds segment lengths until the running total reaches distance, then interpolates in that
// segment; t below 0 or above 1 extends the first or last segment. Example on (0,0), (3,4), (6,8):
// distance 7 passes the first segment (5) and lands in the second with t = (7 - 5) / 5 = 0.4,
// giving (4.2, 5.6).
void RacePath::PointAtDistance(float distance, float* x, float* y) const
{
    if (count < 2)
    {
        *x = count == 1 ? float(points[0].x) : 0.0f;
        *y = count == 1 ? float(points[0].y) : 0.0f;
        return;
    }
    // Starting just below zero makes distance 0 step into the first segment; only a negative
    // distance leaves i at 0.
    float total = -0.000001f;
    float s = 0.0f;
    int32_t i = 0;
    while (distance > total && i < count - 1)
    {
        ++i;
        s = RaceSegmentLength(points[i - 1], points[i]);
        total += s;
    }
    if (i == 0)
    {
        // Before the start: the first segment, extended backwards.
        i = 1;
        s = RaceSegmentLength(points[0], points[1]);
        total += s;
    }
    const RacePoint& a = points[i - 1];
    const RacePoint& b = points[i];
    // A zero-length segment gives t = 0, its start point, instead of dividing by zero.
    const float t = s > 0.0f ? (distance - (total - s)) / s : 0.0f;
    *x = float(a.x) + t * float(b.x - a.x);
    *y = float(a.y) + t * float(b.y - a.y);
}

const RacePath& GetRacePath(int32_t which)
{
    // Out-of-range indices are clamped to 0..3 instead of reading past the table.
    return kRacePaths[which < 0 ? 0 : which > 3 ? 3 : which];
}
