// Sphere-set builders for cylinders, capsules, cones and boxes.
#include "physics/collision/qShapeSpheres.h"

#include "kernel/qkMemory.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qContactList.h"

#include <cmath>
#include <cstring>

namespace
{
// Caps the cone's sphere count and sizes its local arrays.
constexpr int kSpheresConeMax = 16;
constexpr int kSpheresBoxDefault = 20;
constexpr int kSpheresLimit = 1 << 16; // a wanted count beyond this is refused rather than allocated

// One zeroed block holds a 16-byte header followed by the entries, spheres pointing into the same
// block; a count outside 1 to kSpheresLimit or a failed allocation gives null, and a null desc
// falls back to qkAllocDesc(QK_AD_COLLISION_GEOMETRY).
ShapeSphereSetData* SpheresBlock(int count, const AllocDesc* desc)
{
    if (count <= 0 || count > kSpheresLimit)
        return nullptr;
    AllocDesc d = desc ? *desc : *qkAllocDesc(QK_AD_COLLISION_GEOMETRY);
    const size_t bytes = size_t(count) * sizeof(ShapeSphereSetEntry) + 16;
    static_assert(sizeof(ShapeSphereSetData) <= 16 && sizeof(ShapeSphereSetEntry) == 32);
    auto* block = static_cast<unsigned char*>(qkAllocate(bytes, &d, QK_KIND_RAW, 16, "Sphere set"));
    if (!block)
        return nullptr;
    std::memset(block, 0, bytes);
    auto* set = reinterpret_cast<ShapeSphereSetData*>(block);
    set->count = count;
    set->spheres = reinterpret_cast<ShapeSphereSetEntry*>(block + 16);
    return set;
}

bool SpheresOriented(int type)
{
    return type == ShapeOrientedCylinder || type == ShapeOrientedCapsule || type == ShapeOrientedCone;
}

// The shape's base moved by the geometry's reference point (turned with an oriented shape).
Vec4 SpheresBase(const CollisionGeometry* g, const Vec4& p, const Quaternion* q)
{
    // The reference point is an offset in the shape's frame when q is given, otherwise in world
    // axes; w comes from p.
    Vec4 ref = g->referencePoint;
    if (q)
        ref = qcollide::ShapeFrame(*q).World({ref.x, ref.y, ref.z, 0.0f});
    return {p.x + ref.x, p.y + ref.y, p.z + ref.z, p.w};
}

// A chain of equal spheres from base + first to base + last.
ShapeSphereSetData* SpheresChain(int n, const Vec4& base, const Vec4& first, const Vec4& last, float r,
                                 const AllocDesc* desc)
{
    ShapeSphereSetData* set = SpheresBlock(n, desc);
    if (!set)
        return nullptr;
    // With n = 1, k is 0 and the one sphere sits at first; n 3 from y 1 to y 5 gives y 1, 3 and 5
    // above base.
    const float k = n > 1 ? 1.0f / float(n - 1) : 0.0f;
    const Vec4 step = {(last.x - first.x) * k, (last.y - first.y) * k, (last.z - first.z) * k, 0.0f};
    for (int i = 0; i < n; ++i)
    {
        ShapeSphereSetEntry& e = set->spheres[i];
        e.centre = {base.x + first.x + step.x * float(i), base.y + first.y + step.y * float(i),
                    base.z + first.z + step.z * float(i), base.w};
        e.radius = r;
    }
    return set;
}
} // namespace

ShapeSphereSetData* qShapeSpheresFromCylinder(const CollisionGeometry* g, int count, const AllocDesc* desc)
{
    if (!g || !g->shapeData || (g->shapeType != ShapeCylinder && g->shapeType != ShapeOrientedCylinder))
        return nullptr;
    float r, h;
    Vec4 p, first, last;
    const Quaternion* q = nullptr;
    if (SpheresOriented(g->shapeType))
    {
        const auto* c = static_cast<const ShapeOrientedCylinderData*>(g->shapeData);
        r = c->radius, h = c->height, p = c->position, q = &c->orientation;
        ShapeSegmentData axis;
        qOrientedShapeAxisSegmentInset(axis, *c, 1.0f);
        // Axis ends come back in world space; subtracting the position makes them offsets that
        // SpheresChain adds back onto the base.
        first = qcollide::Sub(axis.start, p);
        last = qcollide::Sub(axis.end, p);
    }
    else
    {
        const auto* c = static_cast<const ShapeCylinderData*>(g->shapeData);
        r = c->radius, h = c->height, p = c->base;
        // The chain runs from r to h - r so the end spheres stay inside the flat caps.
        first = {0.0f, r, 0.0f, 0.0f};
        last = {0.0f, h - r, 0.0f, 0.0f};
    }
    if (2.0f * r >= h)
        return nullptr;
    // Default count: r 1 and h 5 give int(2.5) + 1 = 3 spheres, at y 1, 2.5 and 4.
    const int n = count > 0 ? count : int(h / (2.0f * r)) + 1;
    return SpheresChain(n, SpheresBase(g, p, q), first, last, r, desc);
}

ShapeSphereSetData* qShapeSpheresFromCapsule(const CollisionGeometry* g, int count, const AllocDesc* desc)
{
    if (!g || !g->shapeData || (g->shapeType != ShapeCapsule && g->shapeType != ShapeOrientedCapsule))
        return nullptr;
    float r, h;
    Vec4 p, last;
    const Quaternion* q = nullptr;
    if (SpheresOriented(g->shapeType))
    {
        const auto* c = static_cast<const ShapeOrientedCylinderData*>(g->shapeData);
        r = c->radius, h = c->height, p = c->position, q = &c->orientation;
        ShapeSegmentData axis;
        qOrientedShapeAxisSegment(axis, *c);
        last = qcollide::Sub(axis.end, p);
    }
    else
    {
        const auto* c = static_cast<const ShapeCylinderData*>(g->shapeData);
        r = c->radius, h = c->height, p = c->base;
        last = {0.0f, h, 0.0f, 0.0f};
    }
    if (!(r > 0.0f) && count <= 0)
        return nullptr; // no size to choose a count from
    // Spheres run from the base to the axis end, their radius forming the rounded caps: r 1 and h
    // 4 give int(3) + 1 = 4 spheres at y 0, 4/3, 8/3 and 4.
    const int n = count > 0 ? count : int((2.0f * r + h) / (2.0f * r)) + 1;
    return SpheresChain(n, SpheresBase(g, p, q), {0.0f, 0.0f, 0.0f, 0.0f}, last, r, desc);
}

ShapeSphereSetData* qShapeSpheresFromCone(const CollisionGeometry* g, int count, const AllocDesc* desc)
{
    if (!g || !g->shapeData || (g->shapeType != ShapeCone && g->shapeType != ShapeOrientedCone))
        return nullptr;
    float R, H;
    Vec4 p, a = {0.0f, 1.0f, 0.0f, 0.0f};
    const Quaternion* q = nullptr;
    if (SpheresOriented(g->shapeType))
    {
        const auto* c = static_cast<const ShapeOrientedCylinderData*>(g->shapeData);
        R = c->radius, H = c->height, p = c->position, q = &c->orientation;
        // The oriented axis is the quaternion's y axis; the upright one stays (0, 1, 0).
        qmQuatGetYAxis(a, c->orientation);
    }
    else
    {
        const auto* c = static_cast<const ShapeCylinderData*>(g->shapeData);
        R = c->radius, H = c->height, p = c->base;
    }
    // The first sphere has radius r0 at height r0; each next starts where the last ends, sized to
    // the cone's radius at its centre, until kSpheresConeMax, a radius under 0.1 R or a top past
    // H. R 1, H 3: centres 0.75, 1.5, 2, 2.33, 2.56, then radius 0.099 stops it.
    const float r0 = R * H / (R + H);
    if (!(2.0f * r0 < H))
        return nullptr;
    float centres[kSpheresConeMax], radii[kSpheresConeMax];
    int n = 0;
    float c = r0, r = r0;
    while (n < kSpheresConeMax && r >= 0.1f * R && c + r <= H + 0.001f)
    {
        centres[n] = c;
        radii[n] = r;
        ++n;
        c = c + r;
        r = R * (H - c) / H;
    }
    // count can only lower n, never raise it; if no sphere passed the loop, n is 0 and
    // SpheresBlock gives null.
    if (count > 0 && count < n)
        n = count;
    ShapeSphereSetData* set = SpheresBlock(n, desc);
    if (!set)
        return nullptr;
    const Vec4 P = SpheresBase(g, p, q);
    for (int i = 0; i < n; ++i)
    {
        set->spheres[i].centre.x = P.x + a.x * centres[i];
        set->spheres[i].centre.y = P.y + a.y * centres[i];
        set->spheres[i].centre.z = P.z + a.z * centres[i];
        set->spheres[i].radius = radii[i];
    }
    return set;
}

ShapeSphereSetData* qShapeSpheresFromBox(const CollisionGeometry* g, int count, const AllocDesc* desc)
{
    if (!g || !g->shapeData || (g->shapeType != ShapeBox && g->shapeType != ShapeOrientedBox))
        return nullptr;
    float e[3];
    Vec4 M;
    Quaternion q = {0.0f, 0.0f, 0.0f, 1.0f};
    const bool turned = g->shapeType == ShapeOrientedBox;
    if (turned)
    {
        const auto* b = static_cast<const ShapeOrientedBoxData*>(g->shapeData);
        M = b->centre;
        q = b->orientation;
        for (int i = 0; i < 3; ++i)
            e[i] = b->halfExtents[i];
    }
    else
    {
        const auto* b = static_cast<const ShapeBoxData*>(g->shapeData);
        M = {(b->min.x + b->max.x) * 0.5f, (b->min.y + b->max.y) * 0.5f, (b->min.z + b->max.z) * 0.5f, 1.0f};
        e[0] = b->max.x - M.x, e[1] = b->max.y - M.y, e[2] = b->max.z - M.z;
    }
    const int n = count > 0 ? count : kSpheresBoxDefault;
    float v;
    int A, B;
    // v becomes a smallest half extent and A, B the other two axes; the grid lies in the middle
    // plane across v's axis, and v > 0 also keeps e[B] nonzero in the ratio.
    if (e[1] <= e[0] && e[1] < e[2])
        v = e[1], A = 0, B = 2;
    else if (e[1] > e[0] && e[0] < e[2])
        v = e[0], A = 1, B = 2;
    else
        v = e[2], A = 1, B = 0;
    if (!(v > 0.0f))
        return nullptr; // a flat box has no middle plane to fill
    const bool corners = n >= 8;
    // Eight or more spheres put one in each corner; the rest, w, go to an nA by nB grid shaped
    // like the e[A] to e[B] ratio.
    const int w = corners ? n - 8 : n;
    int nA = 0, nB = 0;
    if (w > 0)
    {
        // Default 20 on half extents (2, 1, 1): v is e[2], A is y, B is x, ratio 0.5, s about 4.9,
        // so nB 4 and nA 2, and the rest of 4 makes nB 5; the limits then cut this to 1 by 2, ten
        // spheres in all.
        const float ratio = e[A] / e[B];
        const float s = std::sqrt(float(w) / ratio);
        nB = int(s);
        nA = int(s * ratio);
        const int rest = w - nA * nB;
        if (rest >= nA)
            ++nB;
        else if (rest >= nB)
            ++nA;
        if (count <= 0)
        {
            // Only automatic counts are limited, to one sphere per 0.75 v of half extent on each
            // axis; an explicit count is kept as computed.
            const int limitA = int(e[A] / (0.75f * v)), limitB = int(e[B] / (0.75f * v));
            nA = limitA < nA ? limitA : nA;
            nB = limitB < nB ? limitB : nB;
        }
    }
    ShapeSphereSetData* set = SpheresBlock(nA * nB + (corners ? 8 : 0), desc);
    if (!set)
        return nullptr;
    const qcollide::ShapeFrame frame(q);
    // Offsets are turned only for an oriented box; centres get w 1.
    auto place = [&](float x, float y, float z) -> Vec4
    {
        Vec4 local = {x, y, z, 0.0f};
        if (turned)
            local = frame.World(local);
        return {M.x + local.x, M.y + local.y, M.z + local.z, 1.0f};
    };
    int k = 0;
    if (corners)
    {
        // Corner spheres of radius v / 2 are inset by v / 2 on every axis, so each touches the
        // three faces at its corner.
        const float f[3] = {e[0] - v * 0.5f, e[1] - v * 0.5f, e[2] - v * 0.5f};
        for (int i = 0; i < 8; ++i)
        {
            ShapeSphereSetEntry& s = set->spheres[k++];
            s.centre = place((i & 4) ? -f[0] : f[0], (i & 2) ? -f[1] : f[1], (i & 1) ? -f[2] : f[2]);
            s.radius = v * 0.5f;
        }
    }
    const float f[3] = {e[0] - v, e[1] - v, e[2] - v};
    // Grid centres run evenly from -f to f on A and B, a single row sitting at the centre; with
    // radius 0.95 v they stay inside the box on every axis.
    const float startA = nA > 1 ? -f[A] : 0.0f, stepA = nA > 1 ? 2.0f * f[A] / float(nA - 1) : 0.0f;
    const float startB = nB > 1 ? -f[B] : 0.0f, stepB = nB > 1 ? 2.0f * f[B] / float(nB - 1) : 0.0f;
    for (int i = 0; i < nA; ++i)
        for (int j = 0; j < nB; ++j)
        {
            float local[3] = {0.0f, 0.0f, 0.0f};
            local[A] = startA + stepA * float(i);
            local[B] = startB + stepB * float(j);
            ShapeSphereSetEntry& s = set->spheres[k++];
            s.centre = place(local[0], local[1], local[2]);
            s.radius = 0.95f * v;
        }
    return set;
}
