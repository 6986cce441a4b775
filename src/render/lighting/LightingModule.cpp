// Registration of the lighting module's classes.
#include "render/lighting/LightingModule.h"

#include "kernel/qkNameHash.h"
#include "render/ParticleRenderers.h"
#include "render/lighting/LightActions.h"
#include "render/lighting/LightBehaviours.h"
#include "render/lighting/LitOverlays.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/PostFxActions.h"
#include "world/CFBehaviour.h"

namespace tarsktech::lighting
{
ClassFactoryEntry* LightingRendererTables::Register(RendererFamily family, const char* name,
                                                    uint32_t alignment, bool sortNow, uint32_t flags,
                                                    uint32_t size, FactoryCreateFn create,
                                                    FactoryPlacementFn placement)
{
    // A family with no factory table registers nothing and gives null.
    ClassFactoryTable* table = RendererFactoryTables::Get(family);
    if (!table)
        return nullptr;
    return RegisterFactory(table, name, alignment, sortNow, flags, size, create, placement);
}

const ClassFactoryEntry* LightingRendererTables::Find(RendererFamily family, uint32_t nameHash)
{
    const ClassFactoryTable* table = RendererFactoryTables::Get(family);
    // An unknown family gives null rather than searching.
    return table ? RendererFactory::FindEntry(table, nameHash) : nullptr;
}

bool RegisterLightingModule()
{
    // Each result is folded in with &=, so one failure makes the result false while the later
    // registrations still run.
    bool ok = RegisterBehaviourClass("tarsktech::lighting::LitProp", uint32_t(sizeof(LitProp)),
                                     uint32_t(alignof(LitProp)), 1, CreateBehaviourOf<LitProp>) != nullptr;
    ok &= RegisterLitOverlayClasses();
    ok &= RegisterLightBehaviourClasses();
    // This call returns no result, so it does not affect ok.
    InstallLightActionSource();
    ok &= RegisterPostFxActions();
    // The overlay registration callback is installed before the world mode registers.
    LitWorldMode::SetOverlayRegistration(RegisterOverlaysFor);
    RegisterLitWorldMode();
    // The renderer classes of the particle and halo families (the prop family's is the renderer core's).
    using tarsktech::engine::render::MultiMethodHaloRenderer;
    using tarsktech::engine::render::MultiMethodParticleSystemRenderer;
    ok &= LightingRendererTables::Register(RENDERER_PARTICLES,
                                           "tarsktech::engine::render::MultiMethodParticleSystemRenderer",
                                           uint32_t(alignof(MultiMethodParticleSystemRenderer)), true, 0,
                                           uint32_t(sizeof(MultiMethodParticleSystemRenderer)),
                                           FactoryCreateOf<MultiMethodParticleSystemRenderer>,
                                           FactoryPlacementOf<MultiMethodParticleSystemRenderer>) != nullptr;
    ok &=
        LightingRendererTables::Register(
            RENDERER_HALOS, "tarsktech::engine::render::MultiMethodHaloRenderer",
            uint32_t(alignof(MultiMethodHaloRenderer)), true, 0, uint32_t(sizeof(MultiMethodHaloRenderer)),
            FactoryCreateOf<MultiMethodHaloRenderer>, FactoryPlacementOf<MultiMethodHaloRenderer>) != nullptr;
    // As a final check, the world mode's factory must be found by its name hash.
    ok &= FindModeFactory(qkNameHash("tarsktech::lighting::LitWorldMode")) != nullptr;
    return ok;
}
} // namespace tarsktech::lighting
