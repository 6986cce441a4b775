// Small geometry and record helpers of the actor resources: planes, reflections, box centres, colour
// scaling, flag bits, the shared quad index list and the sort orders of draw records.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

struct IndexBuffer;

// A plane {normal x, y, z; distance w}: the points p with normal . p = distance.
Vec4 ActorTransformPlane(const Vec4& plane, const Matrix44& m);
void ActorTransformPlanes(Vec4* out, const Vec4* in, uint32_t count, const Matrix44& m);
// p - 2 ((p - o) . n) n for the plane through o with unit normal n.
Vec4 ActorReflectPoint(const Vec4& p, const Vec4& o, const Vec4& n);
// The centre of the box {min, max} moved by m.
Vec4 ActorBoxCentre(const Vec4& boxMin, const Vec4& boxMax, const Matrix44& m);
// Each of the four bytes times factor, held at 0..255.
uint32_t ActorScaleColour(uint32_t colour, float factor);
inline void ActorSetFlagBits(uint32_t* word, uint32_t bits, int on)
{
    *word = on ? (*word | bits) : (*word & ~bits);
}

// The quad list: 6 indices i, i+1, i+2, i, i+2, i+3 (i = 4 x quad) a quad. At most this many quads fit
// 16-bit indices.
constexpr uint32_t ACTOR_MAX_QUADS = 16384;
void ActorBuildQuadIndices(uint16_t* out, uint32_t quads);
// The shared "_quadRendering" index buffer of n quads (held at ACTOR_MAX_QUADS); null when it cannot be made.
IndexBuffer* ActorCreateQuadIndexBuffer(uint32_t quads);

// Sort orders of draw records (negative, 0, positive as for qsort).
struct ActorSortByMaterial
{
    uintptr_t shader, texture, mesh;
};
int ActorCompareByMaterial(const ActorSortByMaterial& a, const ActorSortByMaterial& b);
struct ActorSortByKey
{
    uint32_t key, subKey;
};
int ActorCompareByKey(const ActorSortByKey& a, const ActorSortByKey& b);
