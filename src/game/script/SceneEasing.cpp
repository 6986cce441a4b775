// Travel and flash curves of the scene actions.
#include "game/script/SceneEasing.h"

#include <algorithm>
#include <cmath>

float EasedTravelProgress(float b, float easeInPercent, float easeInPower, float easeOutPercent,
                          float easeOutPower)
{
    // d is the share of time spent easing in, and q is the share left once the ease-out starts.
    // With the defaults 20, 2, 80, 2 both are 0.2.
    const float d = easeInPercent / 100.0f;
    const float f = easeInPower;
    const float q = 1.0f - easeOutPercent / 100.0f;
    const float g = easeOutPower;
    if (b > 1.0f)
        return 1.0f;
    // The ease-in parabola reaches d / f at b = d. With the defaults, b 0.1 gives 0.025 and b 0.2
    // gives 0.1.
    if (b < d)
        return b * b / (d * f);
    // The ease-out mirrors the ease-in. With the defaults, b 0.9 gives 1 - 0.01 / 0.4 = 0.975.
    if (b > 1.0f - q)
        return 1.0f - (1.0f - b) * (1.0f - b) / (g * q);
    const float span = 1.0f - (d + q);
    const float o = span > 0.0f ? std::clamp((b - d) / span, 0.0f, 1.0f) : 1.0f;
    // Between the two curves the share moves linearly from d / f to 1 - q / g. With the defaults,
    // b 0.5 gives 0.05 + 0.45 = 0.5.
    return (1.0f - o) * d / f + o * (1.0f - q / g);
}

float KeyedTravelProgress(const TravelKey* keys, uint32_t count, float b)
{
    if (!keys || count <= 1)
        return 1.0f;
    // The loop picks the first key after key 0 whose time is not before b. With keys (0,0,1),
    // (50,80,1), (100,100,2) and b 0.25, it takes keys 0 and 1 with u 0.5, and the linear style
    // gives 0.4.
    uint32_t i = 1;
    while (i < count && b > keys[i].percentOfTime / 100.0f)
        ++i;
    if (i >= count)
        return 1.0f;
    const TravelKey& k0 = keys[i - 1];
    const TravelKey& k1 = keys[i];
    const float span = (k1.percentOfTime - k0.percentOfTime) / 100.0f;
    const float u = span > 0.0f ? (b - k0.percentOfTime / 100.0f) / span : 1.0f;
    const float halfPi = 1.57079632679f;
    float o = 0.0f;
    switch (k1.easeStyle)
    {
    case 1:
        o = u;
        break;
    case 2:
        // At u 0.5 this curve gives a third of the segment. Style 4 mirrors it, giving two thirds.
        o = std::asin(std::clamp(u, -1.0f, 1.0f)) / halfPi;
        break;
    case 4:
        o = 1.0f - std::asin(std::clamp(1.0f - u, -1.0f, 1.0f)) / halfPi;
        break;
    default:
        return k1.percentTravelled / 100.0f;
    }
    return o * (k1.percentTravelled - k0.percentTravelled) / 100.0f + k0.percentTravelled / 100.0f;
}

float FlashPatternValue(const FlashKey* keys, uint32_t count, float u)
{
    if (!keys || count == 0)
        return 0.0f;
    if (count == 1)
        return keys[0].alpha;
    uint32_t i1 = 1;
    // The loop stops at the last key, so a u past that key's time is taken along the line of the
    // last two keys. With (0,0), (50,1), (100,0) and u 0.75, it uses keys 1 and 2 and gives 0.5.
    while (i1 + 1 < count && u > keys[i1].time / 100.0f)
        ++i1;
    const FlashKey& k0 = keys[i1 - 1];
    const FlashKey& k1 = keys[i1];
    const float span = (k1.time - k0.time) / 100.0f;
    if (span <= 0.0f)
        return k1.alpha;
    return k0.alpha + (k1.alpha - k0.alpha) * (u - k0.time / 100.0f) / span;
}
