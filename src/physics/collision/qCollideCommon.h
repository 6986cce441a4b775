// Helpers shared by the contact tests: small vector maths, contact record writers and the shape frame.
#pragma once

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/qmPrimitives.h"

namespace qcollide
{
// Distances and parameters this close to a boundary count as on it.
constexpr float kTolerance = 0.002f;
// Extents below this count as zero (a segment collapsed to a point, a zero radius).
constexpr float kDegenerate = 1e-5f;
// The normal given where the geometry defines none (coincident points, a point on an axis).
constexpr Vec4 kDefaultNormal = {0.0f, 0.0f, 1.0f, 1.0f};

inline const Vec4& PointOf(const void* shape)
{
    return static_cast<const ShapePointData*>(shape)->position;
}

inline float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// a - b as a direction (w = 0).
inline Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

inline Vec4 Cross(const Vec4& a, const Vec4& b)
{
    Vec4 n = {0.0f, 0.0f, 0.0f, 1.0f};
    qmVec3CrossTo(n, a, b);
    return n;
}

// A contact of shapes standing where they are: the asked-for fields, time 0.
inline void WriteContact(ContactRecord& c, uint32_t flags, const Vec4& point, const Vec4& normal, float depth)
{
    if (flags & CollidePoint)
        c.point = point;
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
        c.normal = normal;
    if (flags & CollideDepth)
        c.depth = depth;
}

// The fields a caller asked for, from a record filled with more than it asked.
inline void CopyWanted(ContactRecord& dst, const ContactRecord& src, uint32_t flags)
{
    dst.status = src.status;
    if (flags & CollideTime)
        dst.time = src.time;
    if (flags & CollidePoint)
        dst.point = src.point;
    if (flags & CollideNormal)
        dst.normal = src.normal;
    if (flags & CollideDepth)
        dst.depth = src.depth;
}

// Shape frame to world (R) and back (R^-1), as row-vector matrices. Rotations keep w.
struct ShapeFrame
{
    Matrix44 toWorld = {};
    Matrix44 toLocal = {};
    explicit ShapeFrame(const Quaternion& q)
    {
        qmQuatToMatrix3x3Transposed(toWorld, q);
        qmQuatToMatrix3x3(toLocal, q);
    }
    Vec4 World(const Vec4& v) const
    {
        Vec4 out = v;
        qmMatRotateVector(out, toWorld, v);
        return out;
    }
    Vec4 Local(const Vec4& v) const
    {
        Vec4 out = v;
        qmMatRotateVector(out, toLocal, v);
        return out;
    }
    // Q + R^-1 (P - Q), P's w kept.
    Vec4 Into(const Vec4& P, const Vec4& Q) const
    {
        const Vec4 d = Local(Sub(P, Q));
        return {Q.x + d.x, Q.y + d.y, Q.z + d.z, P.w};
    }
    // The records a frame test wrote: points back about Q, normals turned; times left alone.
    void Back(ContactRecord* contacts, int n, uint32_t flags, const Vec4& Q) const
    {
        for (int i = 0; i < n; ++i)
        {
            ContactRecord& c = contacts[i];
            if (flags & CollidePoint)
            {
                const Vec4 d = World(Sub(c.point, Q));
                c.point.x = Q.x + d.x;
                c.point.y = Q.y + d.y;
                c.point.z = Q.z + d.z;
            }
            if (flags & CollideNormal)
                c.normal = World(c.normal);
        }
    }
    // Back, for tests of shapes standing still: every time is 0.
    void BackResting(ContactRecord* contacts, int n, uint32_t flags, const Vec4& Q) const
    {
        Back(contacts, n, flags, Q);
        if (flags & CollideTime)
            for (int i = 0; i < n; ++i)
                contacts[i].time = 0.0f;
    }
};
} // namespace qcollide
