// Layout-to-world conversions.
#include "game/core/LayoutUnits.h"

float LayoutToWorld(float x)
{
    // x times 100 is rounded to float first, then the double product is rounded again.
    return float(double(LayoutHundred(x)) * kLayoutWorldScale);
}

float LayoutScale(float x)
{
    return float(double(x) * kLayoutWorldScale);
}

float LayoutHundred(float x)
{
    return x * 100.0f;
}
