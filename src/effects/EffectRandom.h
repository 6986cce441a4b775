// The effects' draws from the engine's shared generator.
#pragma once

// One draw mapped to [0, 1] by x 1/32767.
double EffectUnitRandom();
// One raw draw, 0 to 32767.
int EffectRandomDraw();
