// The draw passes of a reflection group: its member planes' surfaces, the group quad and the reflected
// props, run by the leading plane's Render1. Main thread only.
#pragma once

#include <cstdint>

struct ReflectionRecord;
struct RenderTarget;
class CFBehaviourReflectionPlane;

// Surfaces(pass): the members from the last to the first, skipping surface-mesh planes and planes whose
// pass mask leaves the pass out, stopping at a plane fitted to its props, as one batch of quads (at most
// 455 vertices; the pass ends when fewer than 4 places remain). A change of the class's render-state
// block draws what is batched and sets the pass's states. Pass 3 then fills the group's screen quad with
// the last colour. groupTarget is the texture of pass 3. Answers the quads drawn.
uint32_t ReflectionDrawSurfaces(ReflectionRecord& record, int32_t pass, RenderTarget* groupTarget);

// Surface meshes, only for a group with a source target: the members from the last to the first that
// are surface-mesh planes (0x80), not fitted to props, with a surface mesh. The first of them, and each
// whose key differs from the one before, draws what is gathered and sets its own state (world matrix,
// the faded colour, stencil pair and textures under plane flag 0x100, the group target, its mesh's
// first material). Cross-generation planes give vertices of format 34 (batches of 215), others of
// format 30 (batches of 315); the pass ends when fewer than 4 places remain. Answers the planes drawn.
uint32_t ReflectionDrawSurfaceMeshes(ReflectionRecord& record);

// The stored vertices of the surface-mesh pass.
struct ReflectionMeshVertex30
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour; // not used by the pass
    float u, v;
    float spare[4];
};
struct ReflectionMeshVertex34
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colours[3];
    float u, v;
    float values[4]; // per-plane value, first and second texture present (1 or 0), second per-plane value
    float entity[4]; // (entity value + 1) / 127, then 0
};

// The four vertices of a plane in the surface-mesh pass (texture coordinates (s0, t0), (s1, t0),
// (s0, t1), (s1, t1)): the unit quad's corners or the plane's world corners.
void ReflectionMeshVertices(const CFBehaviourReflectionPlane& plane, ReflectionMeshVertex30 out[4]);
void ReflectionMeshVertices(const CFBehaviourReflectionPlane& plane, ReflectionMeshVertex34 out[4]);

// The group quad (the screen quad and its texture coordinates) over what is bound: in pass 3 with render
// state 3 = 6 and the owner's colour faded by each corner's view key (the group's colour without a
// tint), otherwise state 3 = 4 and the owner's colour mask.
void ReflectionDrawGroupQuad(ReflectionRecord& record, int32_t pass);

// The reflected props: from the given member down to the first, each member with props whose textured
// flag (0x4) matches and that faces the camera (unless its class draws both sides) draws its props, last
// first, in the reflection pass, with render state 2 held at 0. Answers the props drawn.
uint32_t ReflectionDrawReflectedProps(ReflectionRecord& record, const CFBehaviourReflectionPlane* from,
                                      bool textured);

// A plane's colour in a surface pass: its colour for the pass; a tinted plane (tint percentage not 0,
// blend mode not 2) gives its pass-2 colour in pass 2 (the tint recomputed first when prepared) and its
// entity's colour faded by its view key in pass 3.
uint32_t ReflectionSurfaceColour(CFBehaviourReflectionPlane& plane, int32_t pass);
// The group quad's corner colours: in pass 3 the owner's entity colour faded with the group's tint, each
// corner's view key and the group's second percentage (the group's colour without a tint); otherwise
// the owner's colour mask.
void ReflectionGroupQuadColours(const ReflectionRecord& record, int32_t pass, const float viewKeys[4],
                                uint32_t out[4]);

// The target the planes show: the blurred one of a blurred group, else the source; null without.
RenderTarget* ReflectionGroupTexture(const ReflectionRecord& record);
