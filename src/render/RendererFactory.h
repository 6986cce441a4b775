// Renderer factory tables: the renderable classes of each renderer family, made by class-name hash as
// arrays of renderables. Tables are made once at start-up and kept for the process.
#pragma once

#include <cstdint>

struct ClassFactoryEntry;
struct ClassFactoryTable;
class Renderable;

enum RendererFamily : uint32_t
{
    RENDERER_ACTOR_PARTICLES = 0,
    RENDERER_PARTICLES = 1,
    RENDERER_OVERLAYS = 2,
    RENDERER_HALOS = 3,
    RENDERER_PROPS = 4,
    RENDERER_FAMILIES = 5,
};

namespace RendererFactoryTables
{
// The family's table with the capacity of "multimethodrendererfactories" ("mmrf", 32); the existing one
// when made before. Null when its storage cannot be had.
ClassFactoryTable* Create(RendererFamily family);
ClassFactoryTable* Get(RendererFamily family);
// Frees every table (tests and shut-down).
void DestroyAll();
} // namespace RendererFactoryTables

namespace RendererFactory
{
// A linear search while the table is unsorted, else by binary search.
const ClassFactoryEntry* FindEntry(const ClassFactoryTable* table, uint32_t classHash);
// count renderables of the class (found in any family's table), each made in place; the stride between
// them goes to *stride (0 on failure). Null for hash 0, count 0 or an unknown class.
Renderable* CreateArray(uint32_t* stride, uint32_t classHash, uint32_t count);
// Destroys count renderables of an array and frees it.
void DestroyArray(Renderable* array, uint32_t stride, uint32_t count);
inline Renderable* At(Renderable* array, uint32_t stride, uint32_t i)
{
    return reinterpret_cast<Renderable*>(reinterpret_cast<uint8_t*>(array) + uint64_t(stride) * i);
}
} // namespace RendererFactory
