// The effects' draws from the engine's shared generator.
#include "effects/EffectRandom.h"

#include "kernel/services/qkSharedRandom.h"

double EffectUnitRandom()
{
    return double(qkSharedRandom()) * 3.0518509447574615e-05;
}

int EffectRandomDraw()
{
    return qkSharedRandom();
}
