// The clip-plane add-on: up to four trigger planes named by a light's data clip its volume; they are
// collected in world space when the light is built and whenever its colour changes, and uploaded in view
// space with each draw.
#pragma once

#include <cstdint>

class CFEntityClass;
class CFWorldNode;

namespace tarsktech::lighting
{
class LightRenderObject;
struct LightCamera;

constexpr uint32_t LIGHT_CLIP_PLANES_KEY = 0xb443470b;
constexpr uint32_t LIGHT_CLIP_PLANES = 4;
// Name hashes of the light data's four clip-plane node references.
constexpr uint32_t LIGHT_CLIP_PLANE_NODES[LIGHT_CLIP_PLANES] = {0x08151872, 0x05563eab, 0x0197231c,
                                                                0x1fd07319};

namespace LightClipPlanes
{
// Only for a light with the add-on whose class is or derives from "ec_stock_Light": for each of the
// data's first count (at most four) node references, the resolved node's trigger plane (kind 47, plane
// shape) gives its world plane (n, n . position). References that resolve to no node or to a node
// without a trigger plane add nothing. Entries past those collected are (0, 0, 0, 1).
void Collect(LightRenderObject& light, CFEntityClass* entityClass, CFWorldNode* context);
// The world planes in the camera's view space, distances negated, into the light's view array. Answers
// the rows to upload: 0 without planes, or for a light drawn through another stencil object or over the
// whole screen.
uint32_t ViewRows(LightRenderObject& light, const LightCamera& camera);
} // namespace LightClipPlanes
} // namespace tarsktech::lighting
