// What the ribbon effects (trails, sparks, electricity, water) share: the 36-byte vertex of the dynamic
// pool, reserving and committing a run of it, their default render states, device colours and the node
// values they read.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class CFMode_World;
class CFWorldNode;
class VertexPool;

// The stock 3D vertex ("3D Verts"): position, three floats the ribbons leave alone, colour, u, v.
struct EffectVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(EffectVertex) == 36, "the pool's vertex is 36 bytes");

// Node state flag: keep the render states in force (no defaults are set).
constexpr uint32_t kEffectNodeKeepStates = 0x4000000;
// Node state flag: the node's authored local bounds are kept.
constexpr uint32_t kEffectNodeKeepBounds = 0x40000;
// Node state flag: the node never moves.
constexpr uint32_t kEffectNodeStatic = 0x400;

// A run of vertices reserved from the node's world pool (or the display's 3D pool when the world's has
// another layout). Main thread only.
struct EffectVertexRun
{
    CFMode_World* world = nullptr;
    VertexPool* pool = nullptr;
    bool inWorld = false;
    EffectVertex* at = nullptr;
    uint32_t room = 0; // vertices that may be written

    // Room for at least max(count, 1) vertices; false (room 0) without a pool or room.
    bool Reserve(CFWorldNode* node, uint32_t count);
    // Draws count vertices of the run with the primitive, labelled name; a count of 0 draws nothing
    // but still labels the commit.
    void Commit(uint32_t count, uint32_t primitive, const char* name);
};

// The node's render-state block, or unless the node keeps its states: lighting off, the depth writes
// given, alpha blending unless blend mode 4, the blend mode.
void EffectApplyStates(CFWorldNode* node, uint32_t depthWrites, uint32_t blendMode);
// A colour on the 0 to 127 scale (fourth byte alpha) as a device vertex colour.
uint32_t EffectDeviceColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
// The bound texture of a resource record (null for none or another type).
struct TextureHandle;
TextureHandle* EffectTextureOf(void* bound);

// Node values: position (w 1), rotation matrix without scale, per-frame motion (null when the transform
// is not moving), state flags (0 without a node).
Vec4 EffectNodePosition(CFWorldNode* node);
void EffectNodeRotation(CFWorldNode* node, Matrix44* out);
const Vec4* EffectNodeMotion(CFWorldNode* node);
uint32_t EffectNodeState(CFWorldNode* node);
// Sets the node's local bounds unless it keeps its authored ones.
void EffectSetNodeBounds(CFWorldNode* node, const Vec4& min, const Vec4& max, const float* radius);

// The display camera's row (0 right, 1 up, 2 forward) and position.
Vec4 EffectCameraRow(int row);
Vec4 EffectCameraPosition();

// Small vector helpers (w 0 for directions).
inline Vec4 EffectSub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
inline Vec4 EffectAdd(const Vec4& a, const Vec4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, 1.0f};
}
inline Vec4 EffectScale(const Vec4& a, float k)
{
    return {a.x * k, a.y * k, a.z * k, 0.0f};
}
inline float EffectDot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec4 EffectCross(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// Unit length through the kernel's normalise; a zero vector stays zero.
Vec4 EffectUnit(const Vec4& a);
