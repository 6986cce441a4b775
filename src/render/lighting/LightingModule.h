// The lighting module's registration in the running game: the lit behaviour classes, the lit world mode
// and the renderer classes of lit renderables.
#pragma once

#include <cstdint>

#include "app/ClassFactory.h"
#include "render/RendererFactory.h"

namespace tarsktech::lighting
{
// Once at start-up, after the behaviour classes and the renderer factory tables exist. False when
// something could not be registered.
bool RegisterLightingModule();

namespace LightingRendererTables
{
// Replaces the entry of the same name (answered) or appends one; null when the table is missing or full.
ClassFactoryEntry* Register(RendererFamily family, const char* name, uint32_t alignment, bool sortNow,
                            uint32_t flags, uint32_t size, FactoryCreateFn create,
                            FactoryPlacementFn placement);
const ClassFactoryEntry* Find(RendererFamily family, uint32_t nameHash);
} // namespace LightingRendererTables
} // namespace tarsktech::lighting
