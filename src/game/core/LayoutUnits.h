// Scene sizes and places are given in layout units; these turn them into world units.
#pragma once

// The float nearest 4.51385, held as a double.
constexpr double kLayoutWorldScale = 4.513850212097168;

// float(float(x x 100) x 4.51385): 2.0 gives 902.77.
float LayoutToWorld(float x);
// x x 4.51385.
float LayoutScale(float x);
// x x 100.
float LayoutHundred(float x);
