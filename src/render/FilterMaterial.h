// The least of a material as layer filters and post-processing chains draw it: its state command, the
// instance made for a layer (when it needs one), the instance's sampler block, and its constants by key.
// It stands in for the material bindings until they land.
#pragma once

#include <cstdint>

struct Mesh;

struct FilterMaterial
{
    const uint8_t* command = nullptr;  // the material's own state command
    const uint8_t* instance = nullptr; // the instance for the layer's reference state; null when none
    bool needsInstance = false;        // without an instance such a material gets no step
    uint8_t* samplers = nullptr;       // the SetSamplers record of the state drawn with
    Mesh* mesh = nullptr;              // constants: material `materialIndex` of the mesh's current set
    uint32_t materialIndex = 0;

    // The state a step draws with: the instance, else the material itself.
    const uint8_t* StateCommand() const { return instance ? instance : command; }
};
