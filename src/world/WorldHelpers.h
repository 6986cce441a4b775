// Small routines the world layer and its behaviours share: vector and matrix helpers, sorted and hashed
// table look-ups and bounded record lists.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

bool qmVec3IsZero(const Vec4& v);
// Scaled down to length max when longer; a vector of exactly that length is left as it is.
void qmVec3ClampLength(Vec4& v, float max);
// Tangent and bitangent of a textured triangle (w = 1, normalised); nothing is written when the texture
// coordinates are degenerate.
void qmTriangleTangentFrame(const Vec4& p0, const Vec4& p1, const Vec4& p2, const float uv0[2], const float uv1[2],
                            const float uv2[2], Vec4* tangent, Vec4* bitangent);
// Projection from the light onto the plane: out[i][j] = d (i = j) - plane[i] light[j], d = plane . light.
void qmMatPlanarShadow(Matrix44& out, const Vec4& plane, const Vec4& light);
// v turned by the conjugate of q.
void qmQuatInverseRotateVector(Vec4& out, const Quaternion& q, const Vec4& v);
// Rows 0 to 2 of m reflected in the plane through the origin with unit normal n; row 3 is not written.
void qmMatReflectRows(Matrix44& out, const Matrix44& m, const Vec4& n);
// From twelve floats: corners A (0..2), B (6..8) and origin O (9..11): out = {O, A - O, B - O}.
void TriangleEdges(Vec4 out[3], const float corners[12]);

struct SortedPair
{
    uint32_t key;
    uint32_t value;
};
struct SortedPairTable
{
    // Binary search by unsigned key; null for none (and for an empty table).
    static const SortedPair* Find(uint32_t key, const SortedPair* records, int32_t count);
};

// An open-addressing table whose entries begin with a 32-bit key (0: empty), entryWords words each.
struct HashTableView
{
    uint32_t* entries;
    uint32_t capacity;
    uint32_t entryWords; // 2 or 4
};
// Probes from key mod capacity, one entry at a time, wrapping, at most capacity entries: the entry with
// the key, or the empty entry where it would go (cached); null when the table is full without it.
struct HashCursor
{
    HashTableView* table;
    uint32_t key;
    int32_t cached; // -1: none
    uint32_t* Find();
};

struct TargetPoint
{
    Vec4 position;
    uint32_t a, b, c;
    float weight;
    uint32_t d;
    uint32_t zero;
};
struct TargetPointList
{
    int32_t capacity;
    int32_t count;
    TargetPoint* points;
    // Appended with its weight clamped to [0, 1] (NaN: 0) while there is room; otherwise nothing.
    static void Add(TargetPointList* list, uint32_t a, uint32_t b, uint32_t c, const Vec4& position, float weight,
                    uint32_t d);
};
