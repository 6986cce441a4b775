// Registration of the effect behaviour classes.
#include "effects/EffectClasses.h"

#include "effects/CFBehaviourActorParticleSystem.h"
#include "effects/CFBehaviourCameraPlane.h"
#include "effects/CFBehaviourElectricityEffect.h"
#include "effects/CFBehaviourSingleTrailEffect.h"
#include "effects/CFBehaviourSparkEffect.h"
#include "effects/CFBehaviourWaterPlane.h"
#include "effects/EffectRenderSources.h"
#include "effects/CFBehaviourAreaParticleSystem.h"
#include "effects/CFBehaviourGPUParticleSystem.h"
#include "effects/CFBehaviourHaloEffect.h"
#include "effects/CFBehaviourSmokeHaloEffect.h"
#include "effects/CFBehaviourParticleSystem.h"
#include "effects/CFBehaviourTrailParticleSystem.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodePoolHooks.h"

// The size and alignment of T are registered with CreateBehaviourOf<T> as the factory. The result
// is true when the registration returns non-null.
template <class T> static bool RegisterEffectClassOf(const char* name)
{
    // Flags 1: the class's nodes draw.
    return RegisterBehaviourClass(name, uint32_t(sizeof(T)), uint32_t(alignof(T)), 1, CreateBehaviourOf<T>) != nullptr;
}

bool RegisterEffectClasses()
{
    // &= does not short-circuit, so every class is registered even after a failure. The result is
    // false if any one failed.
    bool ok = RegisterEffectClassOf<CFBehaviourParticleSystem>("CFBehaviourParticleSystem");
    ok &= RegisterEffectClassOf<CFBehaviourTrailParticleSystem>("CFBehaviourTrailParticleSystem");
    ok &= RegisterEffectClassOf<CFBehaviourAreaParticleSystem>("CFBehaviourAreaParticleSystem");
    ok &= RegisterEffectClassOf<CFBehaviourActorParticleSystem>("CFBehaviourActorParticleSystem");
    ok &= RegisterEffectClassOf<CFBehaviourGPUParticleSystem>("CFBehaviourGPUParticleSystem");
    ok &= RegisterEffectClassOf<CFBehaviourHaloEffect>("CFBehaviourHaloEffect");
    ok &= RegisterEffectClassOf<CFBehaviourSmokeHaloEffect>("CFBehaviourSmokeHaloEffect");
    ok &= RegisterEffectClassOf<CFBehaviourSingleTrailEffect>("CFBehaviourSingleTrailEffect");
    ok &= RegisterEffectClassOf<CFBehaviourSparkEffect>("CFBehaviourSparkEffect");
    ok &= RegisterEffectClassOf<CFBehaviourElectricityEffect>("CFBehaviourElectricityEffect");
    ok &= RegisterEffectClassOf<CFBehaviourWaterPlane>("CFBehaviourWaterPlane");
    ok &= RegisterEffectClassOf<CFBehaviourCameraPlane>("CFBehaviourCameraPlane");
    // The lighting module's halo and particle classes live with the effects they extend.
    ok &= tarsktech::lighting::RegisterLitEffectClasses();
    return ok;
}

void EffectsInstallPoolHooks()
{
    // The hooks are value-initialised, so any hook not set here stays empty.
    NodePoolHooks hooks{};
    hooks.effectForEver = [](CFWorldNode* node)
    {
        // A null node, an invalid node or one with no effect behaviour gives false.
        CFBehaviour* b = node && node->IsValid() ? node->FirstBehaviourOfKind(BK_EFFECT) : nullptr;
        // The hook answers true only when the first effect behaviour is a CFBehaviourEffect with
        // EFFECT_INFINITE set.
        return b && b->IsA(CFBehaviourEffect::ClassNameHash()) &&
               (static_cast<CFBehaviourEffect*>(b)->effectFlags & EFFECT_INFINITE) != 0;
    };
    InstallNodePoolHooks(hooks);
}
