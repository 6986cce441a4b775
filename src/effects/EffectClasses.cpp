// Registration of the effect behaviour classes.
#include "effects/EffectClasses.h"

#include "effects/CFBehaviourParticleSystem.h"

bool RegisterEffectClasses()
{
    // Flags 1: the class's nodes draw.
    return RegisterBehaviourClass("CFBehaviourParticleSystem", uint32_t(sizeof(CFBehaviourParticleSystem)),
                                  uint32_t(alignof(CFBehaviourParticleSystem)), 1,
                                  CreateBehaviourOf<CFBehaviourParticleSystem>) != nullptr;
}
