// Material bindings: a material description turned once into a Material (or MaterialPasses) command that
// every user of the material shares, reference counted and cached per description. Main thread.
#pragma once

#include <cstdint>

struct AllocDesc;
struct Mesh;

// Pass type masks of a material pass's flags: a pass carrying none of them is built for every type.
constexpr uint16_t MB_PASS_TYPE_MASKS[3] = {0x200, 0x400, 0x800};

namespace MaterialBinding
{
// The shared binding of the description with one more reference; null without a description or passes,
// or when memory runs out.
const uint8_t* Acquire(Mesh* description, uint32_t buildOptions, const AllocDesc* desc);
// Drops a reference; the last one frees the binding and forgets it in the cache.
void Release(const uint8_t* binding);
uint16_t References(const uint8_t* binding);
// The description a binding was built from.
Mesh* DescriptionOf(const uint8_t* binding);
// How many bindings are alive.
uint32_t LiveCount();
} // namespace MaterialBinding
