// A light render object's lighting material: the shared deferred blocks, the stock shapes and the
// material's shared binding taken at construction, given back at destruction.
#pragma once

#include <cstdint>

struct ActorModel;
struct AllocDesc;
struct Mesh;

namespace tarsktech::lighting
{
class LightRenderObject;

namespace LightMaterialBinding
{
// material: the resource to use, else the material resource (type 16) named by materialHash for the
// current language. False (the light keeps no draw state and draws nothing) when either the shared
// blocks or the material cannot be had; everything taken is then given back. The marking material
// (marking, else the one named by markingHash) gives the volume's stencil-marking draws their state;
// without one they run under the layer's states alone. A stencil model whose first level draws takes the
// marking material's place: the light keeps its draw table and option bit 1, and marks and clears with it.
bool Bind(LightRenderObject& light, uint32_t materialHash, Mesh* material, const AllocDesc* desc,
          uint32_t markingHash = 0, Mesh* marking = nullptr, const ActorModel* stencilModel = nullptr);
// Gives back what Bind took (the stencil model's table and option bit 1 too); nothing for an unbound light.
void Release(LightRenderObject& light);
// Lights bound now (the shared shapes stay while any is).
uint32_t BoundCount();
} // namespace LightMaterialBinding
} // namespace tarsktech::lighting
