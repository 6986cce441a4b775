// Cylinders and cones against boxes: one working routine per family (the oriented shape against an
// axis-aligned box); every other pair is moved into its frame or swapped.
#include "physics/collision/qCollideCylinderBox.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollideCylinder.h"

#include <cmath>

namespace
{
constexpr float kCylBoxHuge = 3.4028235e38f;

float CylBoxAxis(const Vec4& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// The axis rule over the first shape's range [a0, a1] and the box's [b0, b1].
struct CylBoxBest
{
    // Smallest push found so far; it starts at the largest finite float, so the first overlapping
    // axis always takes the lead.
    float depth = kCylBoxHuge;
    // Direction in which the first shape moves out of the box by depth; w is kept at 0.
    Vec4 normal = {0, 0, 0, 0};

    // False when apart; won says whether this axis took the lead.
    bool Try(const Vec4& n, float a0, float a1, float b0, float b1, bool& won)
    {
        won = false;
        // Disjoint ranges mean this axis separates the shapes, and the caller then reports no
        // contact.
        if (a0 > b1 || b0 > a1)
            return false;
        // A push along +n by b1 - a0 is tried unless the first range pokes out below the box only
        // (a0 < b0 and a1 < b1). A push along -n is tried unless it pokes out above only, so both
        // are tried when one range holds the other. Example: a = [0, 2] and b = [1, 5] skips +n
        // and leads with depth 2 - 1 = 1 along -n.
        if (b1 <= a1 || a0 >= b0)
            if (b1 - a0 < depth)
            {
                depth = b1 - a0;
                normal = {n.x, n.y, n.z, 0.0f};
                won = true;
            }
        // This candidate can override the first one within the same call. Ties keep the earlier
        // axis because the comparison is strict.
        if (b1 >= a1 || a0 <= b0)
            if (a1 - b0 < depth)
            {
                depth = a1 - b0;
                normal = {-n.x, -n.y, -n.z, 0.0f};
                won = true;
            }
        return true;
    }
};

Vec4 CylBoxClampToBox(const ShapeBoxData& box, Vec4 p)
{
    // Works on the copy, so the caller's point is left as it was.
    qmBoxClampPoint(box, p);
    return p;
}

void CylBoxWrite(ContactRecord& c, uint32_t f, const Vec4& point, const Vec4& normal, float depth)
{
    // Only the fields named in f are written; point and normal leave with a w of 1.
    if (f & CollideTime)
        c.time = 0.0f;
    if (f & CollidePoint)
        c.point = {point.x, point.y, point.z, 1.0f};
    if (f & CollideNormal)
        c.normal = {normal.x, normal.y, normal.z, 1.0f};
    if (f & CollideDepth)
        c.depth = depth;
}

// Upright shape data as an oriented record with the identity orientation.
ShapeOrientedCylinderData CylBoxOriented(const void* upright)
{
    const auto& c = *static_cast<const ShapeCylinderData*>(upright);
    // The base is taken as the position, with the quaternion (0, 0, 0, 1) as the orientation.
    return {c.base, {0.0f, 0.0f, 0.0f, 1.0f}, c.radius, c.height};
}

// Oriented shape against an oriented box: both into the box's frame about the origin.
int CylBoxInBoxFrame(PairTest working, const ShapeOrientedCylinderData& s, const ShapeOrientedBoxData& box,
                     uint32_t f, ContactRecord* c, int n)
{
    // The box becomes axis-aligned about the origin. The shape's offset from the box centre is
    // turned into the box frame, and its orientation is composed with the box's conjugate.
    const qcollide::ShapeFrame frame(box.orientation);
    const ShapeBoxData local = {{-box.halfExtents[0], -box.halfExtents[1], -box.halfExtents[2], 1.0f},
                                {box.halfExtents[0], box.halfExtents[1], box.halfExtents[2], 1.0f}};
    ShapeOrientedCylinderData placed = s;
    const Vec4 d = frame.Local(qcollide::Sub(s.position, box.centre));
    placed.position = {d.x, d.y, d.z, s.position.w};
    Quaternion conjugate;
    qmQuatConjugate(conjugate, box.orientation);
    qmQuatMultiply(placed.orientation, s.orientation, conjugate);
    // Called with null motion and extra 0. Only c[0] is mapped back below, which matches the
    // single contact each working test gives.
    const int k = working(&placed, &local, nullptr, f, c, n, 0);
    if (k)
    {
        if (f & CollidePoint)
        {
            const Vec4 w = frame.World(c[0].point);
            // The point was relative to the box centre, so it is turned back and the centre is
            // added.
            c[0].point = {box.centre.x + w.x, box.centre.y + w.y, box.centre.z + w.z, 1.0f};
        }
        if (f & CollideTime)
            c[0].time = 0.0f;
        if (f & CollideNormal)
        {
            // Normals are directions, so they are only rotated.
            const Vec4 w = frame.World(c[0].normal);
            c[0].normal = {w.x, w.y, w.z, 1.0f};
        }
    }
    return k;
}

// Upright shape against an oriented box: turned about the box's centre.
int CylBoxUprightInBoxFrame(PairTest working, const ShapeCylinderData& s, const ShapeOrientedBoxData& box,
                            uint32_t f, ContactRecord* c, int n)
{
    // Unlike CylBoxInBoxFrame, the box stays about its own centre and the shape's base is turned
    // about that centre. The upright shape's identity orientation composed with the box's
    // conjugate is just the conjugate.
    const qcollide::ShapeFrame frame(box.orientation);
    const Vec4& o = box.centre;
    const ShapeBoxData local = {
        {o.x - box.halfExtents[0], o.y - box.halfExtents[1], o.z - box.halfExtents[2], 1.0f},
        {o.x + box.halfExtents[0], o.y + box.halfExtents[1], o.z + box.halfExtents[2], 1.0f}};
    ShapeOrientedCylinderData placed{s.base, {0, 0, 0, 1}, s.radius, s.height};
    const Vec4 d = frame.Local(qcollide::Sub(s.base, o));
    placed.position = {o.x + d.x, o.y + d.y, o.z + d.z, s.base.w};
    qmQuatConjugate(placed.orientation, box.orientation);
    const int k = working(&placed, &local, nullptr, f, c, n, 0);
    if (k)
    {
        if (f & CollidePoint)
        {
            // Turned back about the box centre, matching how the base was placed.
            const Vec4 w = frame.World(qcollide::Sub(c[0].point, o));
            c[0].point = {o.x + w.x, o.y + w.y, o.z + w.z, 1.0f};
        }
        if (f & CollideTime)
            c[0].time = 0.0f;
        if (f & CollideNormal)
        {
            const Vec4 w = frame.World(c[0].normal);
            c[0].normal = {w.x, w.y, w.z, 1.0f};
        }
    }
    return k;
}
} // namespace

void qCollisionBoxInterval(float& lo, float& hi, const ShapeBoxData& box, const Vec4& n)
{
    // The centre's projection, plus or minus the half-extents weighted by the absolute components
    // of n. With min (0, 0, 0), max (2, 4, 0) and n = (1, 1, 0), d = 3 and r = 3 give [0, 6].
    const Vec4 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                    (box.min.z + box.max.z) * 0.5f, 0.0f};
    const Vec4 e = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                    (box.max.z - box.min.z) * 0.5f, 0.0f};
    const float d = n.x * c.x + n.y * c.y + n.z * c.z;
    const float r = std::fabs(n.x * e.x) + std::fabs(n.y * e.y) + std::fabs(n.z * e.z);
    lo = d - r;
    hi = d + r;
}

// Separating-axis test over these axes: the cylinder axis u, the cross products of u with the
// three box axes, the three box axes, and one radial axis toward the box centre. Every axis feeds
// CylBoxBest, and any gap returns 0.
int qCollideOrientedCylinderBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c, int,
                                uintptr_t)
{
    const auto& S = *static_cast<const ShapeOrientedCylinderData*>(a);
    const auto& B = *static_cast<const ShapeBoxData*>(b);
    const qcollide::ShapeFrame frame(S.orientation);
    const Vec4 u = frame.World({0.0f, 1.0f, 0.0f, 0.0f});
    const Vec4 pLocal = frame.Local(S.position);
    // The cylinder with its position brought into its own frame, so ranges along local directions
    // match the world ranges.
    const ShapeCylinderData upright{{pLocal.x, pLocal.y, pLocal.z, S.position.w}, S.radius, S.height};
    CylBoxBest best;
    bool won, cap = false, face = false;
    float b0, b1;

    // The base is at position and the top lies height along u, so the cylinder spans [up, up +
    // height] along u.
    const float up = qcollide::Dot3(u, S.position);
    qCollisionBoxInterval(b0, b1, B, u);
    if (!best.Try(u, up, up + S.height, b0, b1, won))
        return 0;
    // cap stays true only while the cylinder axis keeps the lead.
    cap = won;
    for (int i = 0; i < 3; ++i)
    {
        Vec4 axis = {0, 0, 0, 0};
        (&axis.x)[i] = 1.0f;
        Vec4 w = qcollide::Cross(u, axis);
        const float length = std::sqrt(qcollide::Dot3(w, w));
        // The box axis is parallel to u and adds nothing beyond u.
        if (length < 0.0001f)
            continue;
        w = {w.x / length, w.y / length, w.z / length, 0.0f};
        const float wp = qcollide::Dot3(w, S.position);
        qCollisionBoxInterval(b0, b1, B, w);
        // w is perpendicular to u, so along w the cylinder spans its axis projection plus or minus
        // the radius.
        if (!best.Try(w, wp - S.radius, wp + S.radius, b0, b1, won))
            return 0;
        cap = cap && !won;
    }
    for (int i = 0; i < 3; ++i)
    {
        Vec4 axis = {0, 0, 0, 0};
        (&axis.x)[i] = 1.0f;
        float a0, a1;
        // The world axis is turned into the cylinder frame; rotation keeps dot products, so the
        // range equals the world one.
        qCollisionCylinderInterval(a0, a1, upright, frame.Local(axis));
        if (!best.Try(axis, a0, a1, CylBoxAxis(B.min, i), CylBoxAxis(B.max, i), won))
            return 0;
        // face records that some box axis led at its turn, and cap is dropped for good.
        if (won)
        {
            face = true;
            cap = false;
        }
    }
    // m is the middle of the cylinder's axis and bc is the box centre.
    const Vec4 m = {S.position.x + 0.5f * S.height * u.x, S.position.y + 0.5f * S.height * u.y,
                    S.position.z + 0.5f * S.height * u.z, 1.0f};
    const Vec4 bc = {(B.min.x + B.max.x) * 0.5f, (B.min.y + B.max.y) * 0.5f, (B.min.z + B.max.z) * 0.5f,
                     1.0f};
    {
        const Vec4 d = qcollide::Sub(bc, m);
        // u × (d × u) is the part of d perpendicular to the unit axis u, the radial direction
        // toward the box centre. It is skipped when the centre lies on the axis.
        Vec4 w = qcollide::Cross(u, qcollide::Cross(d, u));
        const float length = std::sqrt(qcollide::Dot3(w, w));
        if (length > 0.0001f)
        {
            w = {w.x / length, w.y / length, w.z / length, 0.0f};
            const float wp = qcollide::Dot3(w, S.position);
            qCollisionBoxInterval(b0, b1, B, w);
            if (!best.Try(w, wp - S.radius, wp + S.radius, b0, b1, won))
                return 0;
            cap = cap && !won;
        }
    }
    Vec4 point = {0, 0, 0, 1};
    if (f & CollidePoint)
    {
        auto nearestOnCylinder = [&](const Vec4& p)
        {
            Vec4 local = frame.Local(p);
            qCollisionCylinderClampPoint(upright, local);
            return frame.World(local);
        };
        // A starts midway between the two centres. Five rounds of clamping, alternately onto the
        // box and the cylinder, draw it toward a pair of nearest points.
        Vec4 A = {(m.x + bc.x) * 0.5f, (m.y + bc.y) * 0.5f, (m.z + bc.z) * 0.5f, 1.0f};
        for (int pass = 0; pass < 5; ++pass)
            A = nearestOnCylinder(CylBoxClampToBox(B, A));
        // K exceeds the extent of both shapes, so points 2K away along the normal lie beyond
        // either shape.
        const float K = S.height + S.radius + (B.max.x - B.min.x) + (B.max.y - B.min.y) + (B.max.z - B.min.z);
        const Vec4& n = best.normal;
        const Vec4 ahead = {A.x + 2.0f * K * n.x, A.y + 2.0f * K * n.y, A.z + 2.0f * K * n.z, 1.0f};
        const Vec4 behind = {A.x - 2.0f * K * n.x, A.y - 2.0f * K * n.y, A.z - 2.0f * K * n.z, 1.0f};
        // For a cap contact, the point is the box point farthest along the normal. For a face
        // contact, it is the cylinder point farthest against it. Otherwise it is the midpoint of
        // both, refined by four more alternating clamps.
        if (cap)
            point = CylBoxClampToBox(B, ahead);
        else if (face)
            point = nearestOnCylinder(behind);
        else
        {
            const Vec4 L = CylBoxClampToBox(B, ahead), N = nearestOnCylinder(behind);
            point = {(L.x + N.x) * 0.5f, (L.y + N.y) * 0.5f, (L.z + N.z) * 0.5f, 1.0f};
            for (int pass = 0; pass < 4; ++pass)
                point = nearestOnCylinder(CylBoxClampToBox(B, point));
        }
    }
    CylBoxWrite(c[0], f, point, best.normal, best.depth);
    return 1;
}

// Same separating-axis scheme, with only the cone axis and the three box axes. The cone spans [up,
// up + height] along its axis, as the cylinder does.
int qCollideOrientedConeBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c, int,
                            uintptr_t)
{
    const auto& S = *static_cast<const ShapeOrientedCylinderData*>(a);
    const auto& B = *static_cast<const ShapeBoxData*>(b);
    const qcollide::ShapeFrame frame(S.orientation);
    const Vec4 u = frame.World({0.0f, 1.0f, 0.0f, 0.0f});
    const Vec4 pLocal = frame.Local(S.position);
    const ShapeCylinderData upright{{pLocal.x, pLocal.y, pLocal.z, S.position.w}, S.radius, S.height};
    CylBoxBest best;
    bool won;
    float b0, b1;
    const float up = qcollide::Dot3(u, S.position);
    qCollisionBoxInterval(b0, b1, B, u);
    if (!best.Try(u, up, up + S.height, b0, b1, won))
        return 0;
    for (int i = 0; i < 3; ++i)
    {
        Vec4 axis = {0, 0, 0, 0};
        (&axis.x)[i] = 1.0f;
        float a0, a1;
        qCollisionConeInterval(a0, a1, upright, frame.Local(axis));
        if (!best.Try(axis, a0, a1, CylBoxAxis(B.min, i), CylBoxAxis(B.max, i), won))
            return 0;
    }
    Vec4 point = {0, 0, 0, 1};
    if (f & CollidePoint)
    {
        Vec4 support = {0, 0, 0, 1};
        // The cone's farthest point against the normal is found in the cone frame and turned back
        // into the world.
        qCollisionConeSupport(support, upright,
                              frame.Local({-best.normal.x, -best.normal.y, -best.normal.z, 0.0f}));
        point = frame.World(support);
    }
    CylBoxWrite(c[0], f, point, best.normal, best.depth);
    return 1;
}

int qCollideCylinderBox(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                        uintptr_t e)
{
    // Upright shapes go to the oriented routine with the identity orientation.
    const ShapeOrientedCylinderData s = CylBoxOriented(a);
    return qCollideOrientedCylinderBox(&s, b, m, f, c, n, e);
}

int qCollideConeBox(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                    uintptr_t e)
{
    const ShapeOrientedCylinderData s = CylBoxOriented(a);
    return qCollideOrientedConeBox(&s, b, m, f, c, n, e);
}

int qCollideOrientedCylinderOrientedBox(const void* a, const void* b, const Vec4*, uint32_t f,
                                        ContactRecord* c, int n, uintptr_t)
{
    return CylBoxInBoxFrame(qCollideOrientedCylinderBox, *static_cast<const ShapeOrientedCylinderData*>(a),
                            *static_cast<const ShapeOrientedBoxData*>(b), f, c, n);
}

int qCollideOrientedConeOrientedBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c,
                                    int n, uintptr_t)
{
    return CylBoxInBoxFrame(qCollideOrientedConeBox, *static_cast<const ShapeOrientedCylinderData*>(a),
                            *static_cast<const ShapeOrientedBoxData*>(b), f, c, n);
}

int qCollideCylinderOrientedBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c,
                                int n, uintptr_t)
{
    return CylBoxUprightInBoxFrame(qCollideOrientedCylinderBox, *static_cast<const ShapeCylinderData*>(a),
                                   *static_cast<const ShapeOrientedBoxData*>(b), f, c, n);
}

int qCollideConeOrientedBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c, int n,
                            uintptr_t)
{
    return CylBoxUprightInBoxFrame(qCollideOrientedConeBox, *static_cast<const ShapeCylinderData*>(a),
                                   *static_cast<const ShapeOrientedBoxData*>(b), f, c, n);
}

// Box-first entry points; each hands the pair to the shape-first test through qCollideSwapped.
#define Q_CYLBOX_SWAPPED(name, forward)                                                                      \
    int name(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n, uintptr_t e)  \
    {                                                                                                        \
        return qCollideSwapped<forward>(a, b, m, f, c, n, e);                                                \
    }
Q_CYLBOX_SWAPPED(qCollideBoxOrientedCylinder, qCollideOrientedCylinderBox)
Q_CYLBOX_SWAPPED(qCollideBoxCylinder, qCollideCylinderBox)
Q_CYLBOX_SWAPPED(qCollideOrientedBoxCylinder, qCollideCylinderOrientedBox)
Q_CYLBOX_SWAPPED(qCollideOrientedBoxOrientedCylinder, qCollideOrientedCylinderOrientedBox)
Q_CYLBOX_SWAPPED(qCollideBoxOrientedCone, qCollideOrientedConeBox)
Q_CYLBOX_SWAPPED(qCollideBoxCone, qCollideConeBox)
Q_CYLBOX_SWAPPED(qCollideOrientedBoxCone, qCollideConeOrientedBox)
Q_CYLBOX_SWAPPED(qCollideOrientedBoxOrientedCone, qCollideOrientedConeOrientedBox)
#undef Q_CYLBOX_SWAPPED
