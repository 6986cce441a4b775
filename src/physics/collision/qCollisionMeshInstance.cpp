// Mesh instances share the resource's arrays: the native address slots travel with the 448 bytes copied.
#include "physics/collision/qCollisionMeshInstance.h"

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollisionMeshResource.h"
#include "physics/collision/qCollisionTreeQueryBox.h"

#include <cstring>

namespace
{
// Creates mesh instances that copy the first kCopiedBytes of a resource's payload, so the array
// addresses in those bytes are shared. Each instance records its resource in a slot, so destroy
// can lower the payload's instance count. Setting a translation or rotation stores it, and for
// kinds other than MeshGroup it also rebuilds localToWorld, the MeshMoved or MeshRotated flag, and
// worldToLocal. The remaining functions read triangles and vertex extents from the shared arrays.
constexpr size_t kCopiedBytes = 448; // all but the source resource word

void RefreshWorldToLocal(ShapeMeshData* m)
{
    Matrix44 l, w;
    std::memcpy(l.m, m->localToWorld, sizeof l.m);
    // Only a moved or rotated mesh needs the affine inverse; otherwise identity is stored
    // directly.
    if (m->meshFlags & (MeshMoved | MeshRotated))
    {
        w = l;
        qmMatInverseAffine(w, l);
    }
    else
    {
        std::memset(w.m, 0, sizeof w.m);
        w.m[0][0] = w.m[1][1] = w.m[2][2] = w.m[3][3] = 1.0f;
    }
    std::memcpy(m->worldToLocal, w.m, sizeof w.m);
}

ShapeMeshData* SourcePayload(const ShapeMeshData* instance)
{
    return qCollisionMeshPayload(
        static_cast<const CollisionMeshResource*>(qMeshSlot(instance, MeshSlotSourceResource)));
}
} // namespace

ShapeMeshData* qCollisionMeshInstanceCreate(ShapeMeshData* record, CollisionMeshResource* resource,
                                            const Vec4* translation, const Quaternion* rotation)
{
    ShapeMeshData* payload = qCollisionMeshPayload(resource);
    if (!payload)
        return nullptr;
    ShapeMeshData* instance = record;
    // Without a caller record the instance is allocated here, 16-byte aligned, and the cleared
    // MeshInstanceCallerRecord flag then tells destroy to free it.
    if (!instance)
    {
        instance = static_cast<ShapeMeshData*>(
            qkAllocate(ShapeMeshDataSize, nullptr, QK_KIND_RAW, 16, "Collision mesh instance"));
        if (!instance)
            return nullptr;
    }
    std::memcpy(instance, payload, kCopiedBytes);
    if (record)
        instance->meshFlags |= MeshInstanceCallerRecord;
    else
        instance->meshFlags &= ~MeshInstanceCallerRecord;
    // The copied sourceResource word is cleared, and the resource is kept in its slot instead.
    instance->sourceResource = 0;
    qMeshSetSlot(instance, MeshSlotSourceResource, resource);
    // Each instance raises the payload's count, and destroy lowers it.
    payload->instanceCount++;
    instance->meshFlags |= MeshIsInstance;
    if (translation)
        qCollisionMeshSetTranslation(instance, *translation);
    if (rotation)
        qCollisionMeshSetRotation(instance, *rotation);
    return instance;
}

void qCollisionMeshInstanceDestroy(ShapeMeshData* instance)
{
    if (!instance)
        return;
    // The count is lowered only while it is non-zero, so it never wraps.
    if (ShapeMeshData* payload = SourcePayload(instance))
        if (payload->instanceCount)
            payload->instanceCount--;
    // A caller's record is only marked released and is never freed here.
    if (instance->meshFlags & MeshInstanceCallerRecord)
        instance->meshFlags |= MeshInstanceReleased;
    else
        qkFree(instance);
}

void qCollisionMeshSetTranslation(ShapeMeshData* m, const Vec4& t)
{
    m->translation[0] = t.x;
    m->translation[1] = t.y;
    m->translation[2] = t.z;
    m->translation[3] = t.w;
    if (m->kind == MeshGroup)
        return;
    // Elements 12 to 14 of localToWorld hold the translation.
    m->localToWorld[12] = t.x;
    m->localToWorld[13] = t.y;
    m->localToWorld[14] = t.z;
    // Any non-zero component marks the mesh moved, and a zero translation clears the flag, so
    // worldToLocal returns to identity when the mesh is not rotated.
    if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f)
        m->meshFlags |= MeshMoved;
    else
        m->meshFlags &= ~MeshMoved;
    RefreshWorldToLocal(m);
}

void qCollisionMeshSetRotation(ShapeMeshData* m, const Quaternion& q)
{
    m->rotation[0] = q.x;
    m->rotation[1] = q.y;
    m->rotation[2] = q.z;
    m->rotation[3] = q.w;
    if (m->kind == MeshGroup)
        return;
    Matrix44 l;
    // Only the 3x3 part is replaced, so the translation in elements 12 to 14 survives.
    std::memcpy(l.m, m->localToWorld, sizeof l.m);
    qmQuatToMatrix3x3Transposed(l, q);
    std::memcpy(m->localToWorld, l.m, sizeof l.m);
    // Only the exact quaternion (0, 0, 0, 1) clears MeshRotated.
    if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 1.0f)
        m->meshFlags |= MeshRotated;
    else
        m->meshFlags &= ~MeshRotated;
    RefreshWorldToLocal(m);
}

void qCollisionMeshGetTriangle(const ShapeMeshData* m, int index, ShapeTriangleData* out)
{
    const MeshTriangle& tri = qMeshTriangles(m)[index];
    const float* v = qMeshVertices(m);
    // Vertices and normals are packed three floats each, the triangle indexes into both, and w is
    // set to 1.
    const float* n = qMeshNormals(m) + tri.normal * 3;
    for (int k = 0; k < 3; ++k)
    {
        const float* p = v + tri.vertex[k] * 3;
        out->vertex[k] = {p[0], p[1], p[2], 1.0f};
    }
    out->normal = {n[0], n[1], n[2], 1.0f};
}

int qCollisionMeshGetTriangleInfo(const ShapeMeshData* m, int index, ShapeTriangleData* out, uint32_t* user,
                                  uint32_t* flags, int placed)
{
    // An out-of-range index gives 0 and writes nothing.
    if (index < 0 || index >= m->triangleCount)
        return 0;
    const MeshTriangle& tri = qMeshTriangles(m)[index];
    if (user)
        *user = tri.user;
    if (flags)
        *flags = uint32_t(tri.flags) << 24;
    if (out)
    {
        // placed == 1 asks for the triangle through qCollisionMeshPlacedTriangle; any other value
        // gives the mesh-frame triangle.
        if (placed == 1)
            qCollisionMeshPlacedTriangle(m, index, out);
        else
            qCollisionMeshGetTriangle(m, index, out);
    }
    return 1;
}

int qCollisionMeshProjectVertices(float* outMin, float* outMax, const ShapeMeshData* m, const Vec4& axis)
{
    float a[3] = {axis.x, axis.y, axis.z};
    if (m->meshFlags & MeshRotated)
    {
        // Into the mesh frame the way the world-to-local matrix turns it, so that the extent matches
        // the placed vertices.
        const Quaternion q{m->rotation[0], m->rotation[1], m->rotation[2], m->rotation[3]};
        Vec4 r;
        qmQuatRotateVector(r, q, axis);
        a[0] = r.x;
        a[1] = r.y;
        a[2] = r.z;
    }
    const float* v = qMeshVertices(m);
    // Returns the first vertex with the largest projection, so ties keep the earlier one. Example:
    // projections 1, 3, 3, -2 give index 1, lo -2 and hi 3. With no vertices, both bounds and the
    // index are 0.
    int index = 0;
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < m->vertexCount; ++i)
    {
        const float s = v[i * 3] * a[0] + v[i * 3 + 1] * a[1] + v[i * 3 + 2] * a[2];
        if (i == 0)
            lo = hi = s;
        else
        {
            if (s > hi)
            {
                hi = s;
                index = i;
            }
            lo = s < lo ? s : lo;
        }
    }
    if (m->meshFlags & MeshMoved)
    {
        // The translation shifts every projection by the world axis dotted with the translation.
        const float d = axis.x * m->translation[0] + axis.y * m->translation[1] + axis.z * m->translation[2];
        lo += d;
        hi += d;
    }
    *outMin = lo;
    *outMax = hi;
    return index;
}
