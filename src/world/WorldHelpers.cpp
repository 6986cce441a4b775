// The world layer's small shared routines.
#include "world/WorldHelpers.h"

#include <cmath>

#include "kernel/qmVector.h"

bool qmVec3IsZero(const Vec4& v)
{
    // Exact comparison: any nonzero component makes the vector nonzero, and w is ignored.
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

void qmVec3ClampLength(Vec4& v, float max)
{
    // Squared lengths are compared, so no root is taken unless scaling is needed. For example, (3,
    // 4, 0) with max 2: 25 > 4, so f = 0.4 and the result is (1.2, 1.6, 0). w is left as it is.
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared > max * max)
    {
        const float f = max / std::sqrt(squared);
        v.x *= f;
        v.y *= f;
        v.z *= f;
    }
}

void qmTriangleTangentFrame(const Vec4& p0, const Vec4& p1, const Vec4& p2, const float uv0[2], const float uv1[2],
                            const float uv2[2], Vec4* tangent, Vec4* bitangent)
{
    const Vec4 e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0.0f};
    const Vec4 e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z, 0.0f};
    const float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    const float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    // det is 0 when the two texture-coordinate edges are parallel; the outputs then keep whatever
    // the caller had in them.
    const float det = du2 * dv1 - dv2 * du1;
    if (det == 0.0f)
        return;
    // t solves e1 = du1 T + dv1 B and e2 = du2 T + dv2 B, with det written as du2 dv1 - dv2 du1.
    const Vec4 t = {(dv1 * e2.x - dv2 * e1.x) / det, (dv1 * e2.y - dv2 * e1.y) / det, (dv1 * e2.z - dv2 * e1.z) / det,
                    1.0f};
    const Vec4 b = {(du1 * e2.x - du2 * e1.x) / det, (du1 * e2.y - du2 * e1.y) / det, (du1 * e2.z - du2 * e1.z) / det,
                    1.0f};
    qmVectorNormalise(*tangent, t);
    qmVectorNormalise(*bitangent, b);
}

void qmMatPlanarShadow(Matrix44& out, const Vec4& plane, const Vec4& light)
{
    const float p[4] = {plane.x, plane.y, plane.z, plane.w};
    const float l[4] = {light.x, light.y, light.z, light.w};
    // Every one of the sixteen entries is written, so out needs no prior setup.
    const float d = p[0] * l[0] + p[1] * l[1] + p[2] * l[2] + p[3] * l[3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = (i == j ? d : 0.0f) - p[i] * l[j];
}

void qmQuatInverseRotateVector(Vec4& out, const Quaternion& q, const Vec4& v)
{
    // v' = q* v q with q* the conjugate: t = 2 (u x v), v' = v + w t + u x t, u = -q.xyz.
    const float ux = -q.x, uy = -q.y, uz = -q.z, w = q.w;
    // With u the negated vector part, v + w t + u x t rotates v by the conjugate; this is a pure
    // inverse rotation only for a unit q.
    const float tx = 2.0f * (uy * v.z - uz * v.y);
    const float ty = 2.0f * (uz * v.x - ux * v.z);
    const float tz = 2.0f * (ux * v.y - uy * v.x);
    out.x = v.x + w * tx + (uy * tz - uz * ty);
    out.y = v.y + w * ty + (uz * tx - ux * tz);
    out.z = v.z + w * tz + (ux * ty - uy * tx);
    out.w = v.w;
}

void qmMatReflectRows(Matrix44& out, const Matrix44& m, const Vec4& n)
{
    for (int i = 0; i < 3; ++i)
    {
        // Each row loses twice its component along n, and its fourth column is copied unchanged.
        const float d = m.m[i][0] * n.x + m.m[i][1] * n.y + m.m[i][2] * n.z;
        out.m[i][0] = m.m[i][0] - 2.0f * d * n.x;
        out.m[i][1] = m.m[i][1] - 2.0f * d * n.y;
        out.m[i][2] = m.m[i][2] - 2.0f * d * n.z;
        out.m[i][3] = m.m[i][3];
    }
}

void TriangleEdges(Vec4 out[3], const float c[12])
{
    // c[3] to c[5] are never read.
    const Vec4 o = {c[9], c[10], c[11], 0.0f};
    out[0] = o;
    out[1] = {c[0] - o.x, c[1] - o.y, c[2] - o.z, 0.0f};
    out[2] = {c[6] - o.x, c[7] - o.y, c[8] - o.z, 0.0f};
}

const SortedPair* SortedPairTable::Find(uint32_t key, const SortedPair* records, int32_t count)
{
    if (!records || count <= 0)
        return nullptr;
    // records must be sorted ascending by key; with duplicate keys, whichever one the search meets
    // first is returned.
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi)
    {
        const int32_t mid = lo + (hi - lo) / 2;
        if (records[mid].key == key)
            return &records[mid];
        if (records[mid].key < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

uint32_t* HashCursor::Find()
{
    if (!table || !table->entries || table->capacity == 0 || table->entryWords == 0)
        return nullptr;
    // A cached index is returned without rechecking the key, so cached must be reset to -1
    // whenever the key or table changes.
    if (cached >= 0 && uint32_t(cached) < table->capacity)
        return table->entries + size_t(cached) * table->entryWords;
    // Probing starts at key mod capacity: key 23 with capacity 8 starts at slot 7, then wraps to
    // slot 0.
    uint32_t index = key % table->capacity;
    // A full table without the key ends the probe after one round.
    for (uint32_t probes = 0; probes < table->capacity; ++probes)
    {
        uint32_t* entry = table->entries + size_t(index) * table->entryWords;
        if (entry[0] == key || entry[0] == 0)
        {
            cached = int32_t(index);
            return entry;
        }
        index = index + 1 == table->capacity ? 0 : index + 1;
    }
    return nullptr;
}

void TargetPointList::Add(TargetPointList* list, uint32_t a, uint32_t b, uint32_t c, const Vec4& position,
                          float weight, uint32_t d)
{
    // A missing or full list drops the point without notice.
    if (!list || !list->points || list->count >= list->capacity)
        return;
    // Out-of-range weights are clamped: 1.5 becomes 1, -0.2 becomes 0, and NaN fails the test
    // against 0 and becomes 0.
    const float w = weight > 0.0f ? (weight > 1.0f ? 1.0f : weight) : 0.0f;
    list->points[list->count++] = {position, a, b, c, w, d, 0};
}
