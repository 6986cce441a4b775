// The least of a material as layer filters and post-processing chains draw it: its state command, the
// instance made for a layer (when it needs one), the instance's sampler block, its constants by key and
// its texture parameters.
// It stands in for the material bindings until they land.
#pragma once

#include <cstdint>

struct Mesh;

// A texture parameter of the material: its key and the sampler stage it binds.
struct FilterTextureParameter
{
    uint32_t key;
    uint8_t stage;
};

struct FilterMaterial
{
    const uint8_t* command = nullptr;  // the material's own state command
    const uint8_t* instance = nullptr; // the instance for the layer's reference state; null when none
    bool needsInstance = false;        // without an instance such a material gets no step
    uint8_t* samplers = nullptr;       // the SetSamplers record of the state drawn with
    Mesh* mesh = nullptr;              // constants: material `materialIndex` of the mesh's current set
    uint32_t materialIndex = 0;
    const FilterTextureParameter* textures = nullptr; // the material's texture parameters
    uint32_t textureCount = 0;

    // The state a step draws with: the instance, else the material itself.
    const uint8_t* StateCommand() const { return instance ? instance : command; }
};
