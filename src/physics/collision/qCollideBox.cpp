// Box-box contact tests.
#include "physics/collision/qCollideBox.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollideQueryBox.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cmath>
#include <emmintrin.h>

namespace
{
constexpr float kBoxHuge = 3.4028235e38f;
constexpr float kBoxParallel = 0.00001f;
constexpr float kBoxFlat = 0.001f; // a direction component this small counts as square to the axis

float BoxAxis(const Vec4& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// B's axes in the world (rows of its local-to-world rotation): the quaternion's rotation as
// qmQuatToMatrix3x3Transposed forms it, term for term, kept inline.
__attribute__((always_inline)) inline void BoxAxesOf(const Quaternion& q, Vec4 axes[3])
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    axes[0] = {1.0f - 2.0f * (y * y + z * z), 2.0f * x * y - 2.0f * w * z, 2.0f * x * z + 2.0f * w * y, 0.0f};
    axes[1] = {2.0f * x * y + 2.0f * w * z, 1.0f - 2.0f * (x * x + z * z), 2.0f * y * z - 2.0f * w * x, 0.0f};
    axes[2] = {2.0f * x * z - 2.0f * w * y, 2.0f * y * z + 2.0f * w * x, 1.0f - 2.0f * (x * x + y * y), 0.0f};
}

// Finite axes and centre (an infinite term makes the general form's products by zero NaN).
__attribute__((always_inline)) inline bool BoxPlainAxes(const ShapeOrientedBoxData& b)
{
    const Quaternion& q = b.orientation;
    return (std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z) + std::fabs(q.w) < 1e18f) &
           (std::fabs(b.centre.x) + std::fabs(b.centre.y) + std::fabs(b.centre.z) < 1e38f);
}

// B's range along n.
void BoxRangeB(const ShapeOrientedBoxData& b, const Vec4 axes[3], float& lo, float& hi, const Vec4& n)
{
    const Vec4 local = {qcollide::Dot3(n, axes[0]), qcollide::Dot3(n, axes[1]), qcollide::Dot3(n, axes[2]),
                        0.0f};
    const float r = std::fabs(local.x * b.halfExtents[0]) + std::fabs(local.y * b.halfExtents[1]) +
                    std::fabs(local.z * b.halfExtents[2]);
    const float d = qcollide::Dot3(n, b.centre);
    lo = d - r;
    hi = d + r;
}

// B's range on world axis i read straight from its axes: with finite axes the products by zero in the
// general form add only signed zeros, which the absolute values ignore; only a zero centre's sign may
// differ.
__attribute__((always_inline)) inline void
BoxPlainWorldRangeB(const ShapeOrientedBoxData& b, const Vec4 axes[3], float& lo, float& hi, int i)
{
    const float r = std::fabs(BoxAxis(axes[0], i) * b.halfExtents[0]) +
                    std::fabs(BoxAxis(axes[1], i) * b.halfExtents[1]) +
                    std::fabs(BoxAxis(axes[2], i) * b.halfExtents[2]);
    const float d = BoxAxis(b.centre, i);
    lo = d - r;
    hi = d + r;
}

// A's range along n, as qBoxPlaneInterval, written out so that the axis loop stays in registers.
void BoxRangeA(const Vec4& aCentre, const Vec4& aHalf, float& lo, float& hi, const Vec4& n)
{
    const float d = n.x * aCentre.x + n.y * aCentre.y + n.z * aCentre.z;
    const float r = std::fabs(n.x * aHalf.x) + std::fabs(n.y * aHalf.y) + std::fabs(n.z * aHalf.z);
    hi = d + r;
    lo = d - r;
}

Vec4 BoxCentreOf(const ShapeBoxData& a)
{
    return {(a.min.x + a.max.x) * 0.5f, (a.min.y + a.max.y) * 0.5f, (a.min.z + a.max.z) * 0.5f, 1.0f};
}

Vec4 BoxHalfOf(const ShapeBoxData& a)
{
    return {(a.max.x - a.min.x) * 0.5f, (a.max.y - a.min.y) * 0.5f, (a.max.z - a.min.z) * 0.5f, 0.0f};
}

// B's ranges on the three world axes against A's in the general form (odd orientations); true when one
// leaves them apart.
bool BoxWorldAxesApart(const ShapeBoxData& a, const ShapeOrientedBoxData& b, const Vec4 axes[3])
{
    bool apart = false;
    for (int i = 0; i < 3; ++i)
    {
        Vec4 n = {0, 0, 0, 0};
        (&n.x)[i] = 1.0f;
        float lo1, hi1;
        BoxRangeB(b, axes, lo1, hi1, n);
        apart |= (BoxAxis(a.min, i) > hi1) | (lo1 > BoxAxis(a.max, i));
    }
    return apart;
}

// B's own three face axes; their ranges go to ownD, ownLo and ownHi for the full pass.
bool BoxOwnAxesApart(const ShapeOrientedBoxData& b, const Vec4 axes[3], const Vec4& aCentre,
                     const Vec4& aHalf, float ownD[3], float ownLo[3], float ownHi[3])
{
    bool apart = false;
    for (int j = 0; j < 3; ++j)
    {
        ownD[j] = qcollide::Dot3(axes[j], b.centre);
        BoxRangeA(aCentre, aHalf, ownLo[j], ownHi[j], axes[j]);
        apart |= (ownLo[j] > ownD[j] + b.halfExtents[j]) | (ownD[j] - b.halfExtents[j] > ownHi[j]);
    }
    return apart;
}

enum BoxAxisKind
{
    BoxWorldAxis,
    BoxOwnAxis,
    BoxCrossAxis,
};

// The separating-axis state of an axis-aligned box A against an oriented box B.
struct BoxSat
{
    const ShapeBoxData& a;
    const ShapeOrientedBoxData& b;
    Vec4 aCentre, aHalf;
    Vec4 axes[3]; // B's axes in the world (rows of its local-to-world rotation)
    float best = kBoxHuge;
    Vec4 normal = {0, 0, 0, 0};
    int kind = BoxWorldAxis;
    bool faceWon = false;
    Vec4 faceDir = {0, 0, 0, 0}; // the support direction of the last face axis that won
    int crossWorld = 0, crossOwn = 0;
    float a1 = 0, b1 = 0;         // the winning axis's range ends
    float worldLo[3], worldHi[3]; // B's ranges on the world axes
    // The own axes' ranges, found by the face test and reused by the full pass.
    float ownD[3], ownLo[3], ownHi[3];

    // From the face test's values: the pair's state is made only for pairs that test found together.
    BoxSat(const ShapeBoxData& boxA, const ShapeOrientedBoxData& boxB, const Vec4 bAxes[3],
           const Vec4& centre, const Vec4& half, const float d[3], const float lo[3], const float hi[3])
        : a(boxA), b(boxB), aCentre(centre), aHalf(half)
    {
        for (int k = 0; k < 3; ++k)
        {
            axes[k] = bAxes[k];
            ownD[k] = d[k];
            ownLo[k] = lo[k];
            ownHi[k] = hi[k];
        }
    }

    Vec4 Local(const Vec4& n) const
    {
        return {qcollide::Dot3(n, axes[0]), qcollide::Dot3(n, axes[1]), qcollide::Dot3(n, axes[2]), 0.0f};
    }

    Vec4 World(const Vec4& v) const
    {
        return {v.x * axes[0].x + v.y * axes[1].x + v.z * axes[2].x,
                v.x * axes[0].y + v.y * axes[1].y + v.z * axes[2].y,
                v.x * axes[0].z + v.y * axes[1].z + v.z * axes[2].z, 0.0f};
    }

    void RangeB(float& lo, float& hi, const Vec4& n) const { BoxRangeB(b, axes, lo, hi, n); }

    void RangeA(float& lo, float& hi, const Vec4& n) const { BoxRangeA(aCentre, aHalf, lo, hi, n); }

    // B's corner farthest along d, in the world. Along a box axis square to d every corner reaches as far,
    // so the point takes the middle of the two boxes' overlap there: a face lying flat on a larger one must
    // not take a far corner outside the other box, whose impulse would spin a body that landed flat.
    Vec4 CornerB(const Vec4& d) const
    {
        const Vec4 local = Local(d);
        Vec4 corner = {0, 0, 0, 0};
        for (int k = 0; k < 3; ++k)
        {
            const float h = b.halfExtents[k], along = BoxAxis(local, k);
            if (std::fabs(along) > kBoxFlat)
            {
                (&corner.x)[k] = along >= 0.0f ? h : -h;
                continue;
            }
            float lo, hi;
            RangeA(lo, hi, axes[k]);
            const float c = qcollide::Dot3(axes[k], b.centre);
            const float middle = (std::fmax(lo, c - h) + std::fmin(hi, c + h)) * 0.5f - c;
            (&corner.x)[k] = std::fmax(-h, std::fmin(h, middle));
        }
        const Vec4 v = World(corner);
        return {b.centre.x + v.x, b.centre.y + v.y, b.centre.z + v.z, 1.0f};
    }

    Vec4 CornerA(const Vec4& d) const
    {
        Vec4 out = {0, 0, 0, 1};
        qmBoxSupportCorner(out, d, a);
        return out;
    }

    // A's corner farthest along d, taking the middle of the overlap along axes square to d (as CornerB).
    Vec4 FaceCornerA(const Vec4& d) const
    {
        Vec4 out = CornerA(d);
        for (int k = 0; k < 3; ++k)
        {
            if (std::fabs(BoxAxis(d, k)) > kBoxFlat)
                continue;
            Vec4 n = {0, 0, 0, 0};
            (&n.x)[k] = 1.0f;
            float lo, hi;
            RangeB(lo, hi, n);
            const float amin = BoxAxis(a.min, k), amax = BoxAxis(a.max, k);
            const float middle = (std::fmax(lo, amin) + std::fmin(hi, amax)) * 0.5f;
            (&out.x)[k] = std::fmax(amin, std::fmin(amax, middle));
        }
        return out;
    }

    // The axis rule; false when the ranges are apart. Answers in won whether an axis candidate won. The
    // candidates are chosen by selects rather than branches: which side wins is hard to predict.
    bool Try(const Vec4& n, float lo0, float hi0, float lo1, float hi1, bool& won)
    {
        if ((lo0 > hi1) | (lo1 > hi0))
        {
            won = false;
            return false;
        }
        const float depth1 = hi1 - lo0;
        const bool won1 = ((hi1 <= hi0) | (lo0 >= lo1)) & (depth1 < best);
        float least = won1 ? depth1 : best;
        float sign = won1 ? 1.0f : 0.0f;
        const float depth0 = hi0 - lo1;
        const bool won0 = ((hi1 >= hi0) | (lo0 <= lo1)) & (depth0 < least);
        least = won0 ? depth0 : least;
        sign = won0 ? -1.0f : sign;
        won = won1 | won0;
        best = least;
        if (won)
        {
            normal = sign > 0.0f ? Vec4{n.x, n.y, n.z, 0.0f} : Vec4{-n.x, -n.y, -n.z, 0.0f};
            a1 = hi0;
            b1 = hi1;
        }
        return true;
    }

    // The same ends as RangeB on world axis i, bit for bit.
    void WorldRangeB(float& lo, float& hi, int i) const
    {
        if (BoxAxis(b.centre, i) != 0.0f && BoxPlainAxes(b))
        {
            BoxPlainWorldRangeB(b, axes, lo, hi, i);
            return;
        }
        Vec4 n = {0, 0, 0, 0};
        (&n.x)[i] = 1.0f;
        RangeB(lo, hi, n);
    }

    static Vec4 CrossAxis(int i, const Vec4& v)
    {
        return i == 0   ? Vec4{0.0f, -v.z, v.y, 0.0f}
               : i == 1 ? Vec4{v.z, 0.0f, -v.x, 0.0f}
                        : Vec4{-v.y, v.x, 0.0f, 0.0f};
    }

    // How the cross axis of world axis i and B's axis j (not unit) plainly stands: its ranges apart, or
    // overlapping by more than best on both sides, with a margin far above the rounding of the unit-axis
    // arithmetic. The rounding is bounded by the sizes of the terms (they may cancel), which the axis's
    // largest component times size bounds. Otherwise the exact pass decides.
    enum CrossFilter
    {
        CrossUnclear,
        CrossApart,
        CrossLoses,
    };
    struct CrossFrame
    {
        double t[3], aHalf[3], u[3][3], h[3];
        double size, bestSquared;
    };
    CrossFrame Frame() const
    {
        CrossFrame f;
        f.size = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            f.t[k] = double(BoxAxis(b.centre, k)) - double(BoxAxis(aCentre, k));
            f.aHalf[k] = std::fabs(double(BoxAxis(aHalf, k)));
            f.h[k] = std::fabs(double(b.halfExtents[k]));
            f.size +=
                std::fabs(double(BoxAxis(b.centre, k))) + std::fabs(double(BoxAxis(aCentre, k))) + f.aHalf[k];
            for (int m = 0; m < 3; ++m)
            {
                f.u[k][m] = BoxAxis(axes[k], m);
                f.size += std::fabs(f.u[k][m]) * f.h[k];
            }
        }
        f.bestSquared = double(best) * double(best);
        return f;
    }
    static CrossFilter CrossPlainly(const CrossFrame& f, int i, int j)
    {
        // The axis has only components p and q.
        const int p = (i + 1) % 3, q = (i + 2) % 3;
        const double np = -f.u[j][q], nq = f.u[j][p];
        const double ap = std::fabs(np), aq = std::fabs(nq);
        const double centres = np * f.t[p] + nq * f.t[q];
        const double r = ap * f.aHalf[p] + aq * f.aHalf[q] +
                         std::fabs(np * f.u[0][p] + nq * f.u[0][q]) * f.h[0] +
                         std::fabs(np * f.u[1][p] + nq * f.u[1][q]) * f.h[1] +
                         std::fabs(np * f.u[2][p] + nq * f.u[2][q]) * f.h[2];
        const double margin = 1e-5 * (ap > aq ? ap : aq) * f.size;
        const double over1 = r + centres, over0 = r - centres;
        if ((over1 + margin < 0.0) | (over0 + margin < 0.0))
            return CrossApart;
        const double least = (over1 < over0 ? over1 : over0) - margin;
        return (least > 0.0) & (least * least > f.bestSquared * (np * np + nq * nq)) ? CrossLoses
                                                                                     : CrossUnclear;
    }

    // The pair after the face test found it together.
    bool Run()
    {
        for (int i = 0; i < 3; ++i)
        {
            Vec4 n = {0, 0, 0, 0};
            (&n.x)[i] = 1.0f;
            WorldRangeB(worldLo[i], worldHi[i], i);
            bool won;
            if (!Try(n, BoxAxis(a.min, i), BoxAxis(a.max, i), worldLo[i], worldHi[i], won))
                return false;
            if (won)
            {
                kind = BoxWorldAxis;
                faceWon = true;
                faceDir = a1 >= b1 ? n : Vec4{-n.x, -n.y, -n.z, 0.0f};
            }
        }
        for (int j = 0; j < 3; ++j)
        {
            const Vec4& n = axes[j];
            bool won;
            if (!Try(n, ownLo[j], ownHi[j], ownD[j] - b.halfExtents[j], ownD[j] + b.halfExtents[j], won))
                return false;
            if (won)
            {
                kind = BoxOwnAxis;
                faceWon = true;
                faceDir = b1 < a1 ? Vec4{-n.x, -n.y, -n.z, 0.0f} : n;
            }
        }
        // Every cross axis is first judged against the best face depth, which only falls later: an axis
        // that plainly loses to it loses to every later best, and any axis apart answers the pair.
        const CrossFrame frame = Frame();
        unsigned unclear = 0;
        bool apart = false;
        // Both axis loops are unrolled: the axis indices become constants and the frame stays in registers.
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k)
        {
            const Vec4 n = CrossAxis(k / 3, axes[k % 3]);
            // Near parallel axes are skipped; the limit's square lies far below 1e-9, so the root is taken
            // only near it.
            const float lengthSquared = qcollide::Dot3(n, n);
            if (lengthSquared < 1e-9f && std::sqrt(lengthSquared) <= kBoxParallel)
                continue;
            const CrossFilter judged = CrossPlainly(frame, k / 3, k % 3);
            apart |= judged == CrossApart;
            unclear |= unsigned(judged == CrossUnclear) << k;
        }
        if (apart)
            return false;
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k)
        {
            if (!(unclear & (1u << k)))
                continue;
            const int i = k / 3, j = k % 3;
            Vec4 n = CrossAxis(i, axes[j]);
            const float length = std::sqrt(qcollide::Dot3(n, n));
            if (length <= kBoxParallel)
                continue;
            n = {n.x / length, n.y / length, n.z / length, 0.0f};
            float lo0, hi0, lo1, hi1;
            RangeA(lo0, hi0, n);
            RangeB(lo1, hi1, n);
            bool won;
            if (!Try(n, lo0, hi0, lo1, hi1, won))
                return false;
            if (won)
            {
                kind = BoxCrossAxis;
                crossWorld = i;
                crossOwn = j;
            }
        }
        return true;
    }

    // The contact point of the winning axis: B's or A's support corner for a face axis, else the edges'
    // middle.
    Vec4 Point() const
    {
        if (kind == BoxCrossAxis)
            return CrossPoint();
        if (!faceWon)
            return {0, 0, 0, 1};
        return kind == BoxWorldAxis ? CornerB(faceDir) : FaceCornerA(faceDir);
    }

    // The middle of the closest points of A's and B's edges along the winning cross axis.
    Vec4 CrossPoint() const
    {
        const Vec4 away = {-normal.x, -normal.y, -normal.z, 0.0f};
        const Vec4 ca = CornerA(away);
        Vec4 ea = ca;
        (&ea.x)[crossWorld] = BoxAxis(ca, crossWorld) == BoxAxis(a.max, crossWorld)
                                  ? BoxAxis(a.min, crossWorld)
                                  : BoxAxis(a.max, crossWorld);
        // The unsigned axis: B's highest corner along it when A's range ends above B's.
        const Vec4 axis = a1 >= b1 ? normal : away;
        const Vec4 local = Local(axis);
        Vec4 corner = {local.x >= 0.0f ? b.halfExtents[0] : -b.halfExtents[0],
                       local.y >= 0.0f ? b.halfExtents[1] : -b.halfExtents[1],
                       local.z >= 0.0f ? b.halfExtents[2] : -b.halfExtents[2], 0.0f};
        Vec4 other = corner;
        (&other.x)[crossOwn] = -(&corner.x)[crossOwn];
        const Vec4 w0 = World(corner), w1 = World(other);
        const ShapeSegmentData edgeA = {ca, ea};
        const ShapeSegmentData edgeB = {{b.centre.x + w0.x, b.centre.y + w0.y, b.centre.z + w0.z, 1.0f},
                                        {b.centre.x + w1.x, b.centre.y + w1.y, b.centre.z + w1.z, 1.0f}};
        Vec4 pa = {0, 0, 0, 1}, pb = {0, 0, 0, 1};
        qmSegmentSegmentClosestPoints(pa, pb, edgeA, edgeB, 0.0f);
        return {(pa.x + pb.x) * 0.5f, (pa.y + pb.y) * 0.5f, (pa.z + pb.z) * 0.5f, 1.0f};
    }
};

void BoxWrite(ContactRecord& c, uint32_t f, const Vec4& point, const Vec4& normal, float depth)
{
    if (f & CollideTime)
        c.time = 0.0f;
    if (f & CollidePoint)
        c.point = point;
    if (f & CollideNormal)
        c.normal = {normal.x, normal.y, normal.z, 1.0f};
    if (f & CollideDepth)
        c.depth = depth;
}

// The pair past the quick world-axis answer (plain axes found together there, or odd ones not yet tested).
__attribute__((noinline)) int BoxOrientedBoxRest(const ShapeBoxData& boxA, const ShapeOrientedBoxData& boxB,
                                                 bool plain, uint32_t f, ContactRecord* c)
{
    Vec4 axes[3];
    BoxAxesOf(boxB.orientation, axes);
    if (!plain && BoxWorldAxesApart(boxA, boxB, axes))
        return 0;
    const Vec4 centre = BoxCentreOf(boxA), half = BoxHalfOf(boxA);
    float ownD[3], ownLo[3], ownHi[3];
    if (BoxOwnAxesApart(boxB, axes, centre, half, ownD, ownLo, ownHi))
        return 0;
    BoxSat sat(boxA, boxB, axes, centre, half, ownD, ownLo, ownHi);
    if (!sat.Run())
        return 0;
    BoxWrite(c[0], f, sat.Point(), sat.normal, sat.best);
    return 1;
}
} // namespace

int qCollideBoxBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c, int, uintptr_t)
{
    const auto& A = *static_cast<const ShapeBoxData*>(a);
    const auto& B = *static_cast<const ShapeBoxData*>(b);
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i)
    {
        const float amin = BoxAxis(A.min, i), bmin = BoxAxis(B.min, i);
        const float amax = BoxAxis(A.max, i), bmax = BoxAxis(B.max, i);
        lo[i] = amin > bmin ? amin : bmin;
        hi[i] = amax < bmax ? amax : bmax;
        if (hi[i] < lo[i])
            return 0;
    }
    // The axis of least overlap (ties to x, then y, then z) and which side A reaches past.
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (hi[i] - lo[i] < hi[k] - lo[k])
            k = i;
    const float amin = BoxAxis(A.min, k), bmin = BoxAxis(B.min, k), amax = BoxAxis(A.max, k),
                bmax = BoxAxis(B.max, k);
    float sign;
    if (amin >= bmin && amax > bmax)
        sign = 1.0f;
    else if (amin < bmin && bmax > amax)
        sign = -1.0f;
    else
        sign = (amin + amax) * 0.5f >= (bmin + bmax) * 0.5f ? 1.0f : -1.0f;
    Vec4 normal = {0, 0, 0, 0};
    (&normal.x)[k] = sign;
    const Vec4 point = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f, 1.0f};
    BoxWrite(c[0], f, point, normal, hi[k] - lo[k]);
    return 1;
}

int qCollideBoxOrientedBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c, int,
                           uintptr_t)
{
    const auto& boxA = *static_cast<const ShapeBoxData*>(a);
    const auto& boxB = *static_cast<const ShapeOrientedBoxData*>(b);
    // Most pairs of a scene are apart on a world axis: with plain axes that answer comes first, from values
    // kept in registers, and the rest of the test stays out of line. On a world axis B's radius is read
    // straight from its axes: with finite axes the products by zero in the general form add only signed
    // zeros, which the absolute values and comparisons ignore. One branch for the three axes: the sides are
    // hard to predict.
    const bool plain = BoxPlainAxes(boxB);
    if (plain)
    {
        // The three world axes side by side: lane i is BoxPlainWorldRangeB's arithmetic on axis i. The axes
        // go into the lanes from registers (a vector load of them just stored would stall).
        Vec4 axes[3];
        BoxAxesOf(boxB.orientation, axes);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 r = _mm_and_ps(
            _mm_mul_ps(_mm_set_ps(0.0f, axes[0].z, axes[0].y, axes[0].x), _mm_set1_ps(boxB.halfExtents[0])),
            absMask);
        r = _mm_add_ps(r, _mm_and_ps(_mm_mul_ps(_mm_set_ps(0.0f, axes[1].z, axes[1].y, axes[1].x),
                                                _mm_set1_ps(boxB.halfExtents[1])),
                                     absMask));
        r = _mm_add_ps(r, _mm_and_ps(_mm_mul_ps(_mm_set_ps(0.0f, axes[2].z, axes[2].y, axes[2].x),
                                                _mm_set1_ps(boxB.halfExtents[2])),
                                     absMask));
        const __m128 d = _mm_loadu_ps(&boxB.centre.x);
        const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(&boxA.min.x), _mm_add_ps(d, r)),
                                       _mm_cmpgt_ps(_mm_sub_ps(d, r), _mm_loadu_ps(&boxA.max.x)));
        if (_mm_movemask_ps(apart) & 7)
            return 0;
    }
    return BoxOrientedBoxRest(boxA, boxB, plain, f, c);
}

int qCollideOrientedBoxBox(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                           uintptr_t extra)
{
    return qCollideSwapped<qCollideBoxOrientedBox>(a, b, m, f, c, n, extra);
}

int qCollideOrientedBoxOrientedBox(const void* a, const void* b, const Vec4*, uint32_t f, ContactRecord* c,
                                   int n, uintptr_t)
{
    const auto& A = *static_cast<const ShapeOrientedBoxData*>(a);
    const auto& B = *static_cast<const ShapeOrientedBoxData*>(b);
    const qcollide::ShapeFrame frame(A.orientation);
    const ShapeBoxData local = {{-A.halfExtents[0], -A.halfExtents[1], -A.halfExtents[2], 1.0f},
                                {A.halfExtents[0], A.halfExtents[1], A.halfExtents[2], 1.0f}};
    ShapeOrientedBoxData other = B;
    const Vec4 d = frame.Local(qcollide::Sub(B.centre, A.centre));
    other.centre = {d.x, d.y, d.z, 1.0f};
    Quaternion conjugate;
    qmQuatConjugate(conjugate, A.orientation);
    qmQuatMultiply(other.orientation, B.orientation, conjugate);
    const int k = qCollideBoxOrientedBox(&local, &other, nullptr, f, c, n, 0);
    if (k)
    {
        if (f & CollidePoint)
        {
            const Vec4 w = frame.World(c[0].point);
            c[0].point = {A.centre.x + w.x, A.centre.y + w.y, A.centre.z + w.z, 1.0f};
        }
        if (f & CollideNormal)
        {
            const Vec4 w = frame.World(c[0].normal);
            c[0].normal = {w.x, w.y, w.z, 1.0f};
        }
    }
    return k;
}
