// The lighting module's renderer factory tables, one per renderer family, sized by the start-up option
// "multimethodrendererfactories" ("mmrf", default 32). Created once at module registration, never freed.
#pragma once

#include "app/ClassFactory.h"

namespace tarsktech::lighting
{
namespace RendererFactoryTables
{
// Each (re)creates its table, empty and marked unsorted; a capacity whose storage does not fit 32 bits,
// or a failed allocation, leaves the table without room.
ClassFactoryTable* CreateActorParticleSystemRenderers();
ClassFactoryTable* CreateParticleSystemRenderers();
ClassFactoryTable* CreateOverlayRenderers();
ClassFactoryTable* CreateHaloRenderers();
// All of them, at the lighting module's start, before any renderer class registers.
void CreateAll();
// Frees them at shut-down, so that the run ends with no heap block left.
void DestroyAll();

ClassFactoryTable* ActorParticleSystemRenderers();
ClassFactoryTable* ParticleSystemRenderers();
ClassFactoryTable* OverlayRenderers();
ClassFactoryTable* HaloRenderers();

// Orders entries by ascending name hash.
bool CompareHash(const ClassFactoryEntry& a, const ClassFactoryEntry& b);
} // namespace RendererFactoryTables
} // namespace tarsktech::lighting
