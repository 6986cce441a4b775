// Quaternion interpolation, Catmull-Rom splines, angle wrapping and the two-bone chain solver.
#include "qmInterpolation.h"
#include "qmMatrix.h"
#include "qmQuaternion.h"
#include "qmScalar.h"
#include "qmVector.h"

#include <cmath>

namespace
{
Quaternion Blend(const Quaternion& a, float wa, const Quaternion& b, float wb)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

Quaternion Scaled(const Quaternion& q, float k)
{
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

float Norm2(const Quaternion& q)
{
    return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
}

} // namespace

void qmQuatNlerp(Quaternion& dst, const Quaternion& a, const Quaternion& b, float t)
{
    float d = qmQuatDot(a, b);
    // q and -q are the same rotation, so a negative dot flips b's weight to take the shorter arc;
    // the fast inverse square root normalises only approximately.
    Quaternion r = Blend(a, 1.0f - t, b, d < 0.0f ? -t : t);
    dst = Scaled(r, qmFastInverseSqrt(Norm2(r)));
}

void qmQuatSlerpBisect(Quaternion& dst, const Quaternion& a, const Quaternion& bIn, float t)
{
    Quaternion b = bIn;
    float d = qmQuatDot(a, b);
    if (d < 0.0f)
    {
        b = Scaled(b, -1.0f);
        d = -d;
    }
    // Above 0.98 a normalised lerp is used directly; otherwise closer inputs get fewer halvings:
    // one above 0.92, two above 0.7, else three.
    if (d > 0.98f)
    {
        Quaternion r = Blend(a, 1.0f - t, b, t);
        dst = Scaled(r, qmFastInverseSqrt(Norm2(r)));
        return;
    }
    int halvings = d > 0.92f ? 1 : (d > 0.7f ? 2 : 3);
    float lo = 0.0f, r = 1.0f;
    Quaternion qa = a, qb = b;
    for (int i = 0; i < halvings; ++i)
    {
        Quaternion sum = Blend(qa, 1.0f, qb, 1.0f);
        Quaternion qm = Scaled(sum, qmFastInverseSqrt(Norm2(sum)));
        // qa and qb span the t interval [lo, lo + 1/r]; mid is its centre and the half that holds
        // t is kept.
        float mid = lo + 0.5f / r;
        if (mid < t)
        {
            qa = qm;
            lo = mid;
        }
        else
        {
            qb = qm;
        }
        r *= 2.0f;
    }
    // Maps t into the kept interval: with t = 0.3 and two halvings, midpoint 0.5 keeps [0, 0.5],
    // midpoint 0.25 keeps [0.25, 0.5], r ends at 4 and u = 0.2.
    float u = (t - lo) * r;
    Quaternion q = Blend(qa, 1.0f - u, qb, u);
    dst = Scaled(q, qmFastInverseSqrt(Norm2(q)));
}

namespace
{
// Polynomial approximation of sine; the angles passed in here lie in [0, pi/2] because the dot
// product is made non-negative first.
float PolySin(float x)
{
    float s = 1.2732395f * x - 0.4052847f * x * x;
    return s + (s * std::fabs(s) - s) * 0.225f;
}
} // namespace

void qmQuatSlerpPoly(Quaternion& dst, const Quaternion& a, const Quaternion& bIn, float t)
{
    Quaternion b = bIn;
    float d = qmQuatDot(a, b);
    if (d < 0.0f)
    {
        b = Scaled(b, -1.0f);
        d = -d;
    }
    float w0 = 1.0f - t, w1 = t;
    // As d nears 1, h and its sine approach zero and the division would blow up, so the lerp
    // weights are kept; neither path renormalises.
    if (d < 0.99999f)
    {
        float h = std::acos(d);
        float ph = PolySin(h);
        w0 = PolySin((1.0f - t) * h) / ph;
        w1 = PolySin(t * h) / ph;
    }
    dst = Blend(a, w0, b, w1);
}

float* qmCatmullRom(float* out, float t, float p0, float p1, float p2, float p3)
{
    // At t = 0 the weights are (0, 1, 0, 0) and at t = 1 they are (0, 0, 1, 0), so the curve runs
    // from p1 to p2 while p0 and p3 shape it.
    float t2 = t * t, t3 = t2 * t;
    float w0 = t2 - 0.5f * t3 - 0.5f * t;
    float w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
    float w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
    float w3 = 0.5f * t3 - 0.5f * t2;
    *out = w0 * p0 + w1 * p1 + w2 * p2 + w3 * p3;
    return out;
}

void qmVec3CatmullRom(Vec3& out, float t, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3)
{
    Vec3 r;
    qmCatmullRom(&r.x, t, p0.x, p1.x, p2.x, p3.x);
    qmCatmullRom(&r.y, t, p0.y, p1.y, p2.y, p3.y);
    qmCatmullRom(&r.z, t, p0.z, p1.z, p2.z, p3.z);
    out = r;
}

void qmVec4CatmullRom(Vec4& out, float t, const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3)
{
    Vec4 r;
    qmCatmullRom(&r.x, t, p0.x, p1.x, p2.x, p3.x);
    qmCatmullRom(&r.y, t, p0.y, p1.y, p2.y, p3.y);
    qmCatmullRom(&r.z, t, p0.z, p1.z, p2.z, p3.z);
    qmCatmullRom(&r.w, t, p0.w, p1.w, p2.w, p3.w);
    out = r;
}

float qmFindShortestAngle(float a, float b, float period)
{
    // fmod keeps the sign of b - a, so a negative remainder is moved up one period: period 360, a
    // = 350, b = 10 gives -340, then 20.
    float r = std::fmod(b - a, period);
    if (r < 0.0f)
        r = std::fabs(period) + r;
    return r <= period * 0.5f ? r : period - r;
}

float qmFindShortestAngleSigned(float a, float b, float period)
{
    float r = std::fmod(b - a, period);
    if (r < 0.0f)
        r = std::fabs(period) + r;
    // Past half a period the result turns negative: a = 10, b = 350, period 360 gives 340, then
    // -20.
    return r <= period * 0.5f ? r : r - period;
}

float qmAngleWrap(float x)
{
    if (x >= -QM_PI && x <= QM_PI)
        return x;
    if (x > QM_PI)
        return x - std::trunc((x + QM_PI) / QM_TWO_PI) * QM_TWO_PI;
    return x - std::trunc((x - QM_PI) / QM_TWO_PI) * QM_TWO_PI;
}

float qmAngleSlerp(float a, float b, float t)
{
    // fmod keeps the sign of its argument, so the result lies in (-2 pi, 2 pi) rather than being
    // wrapped to [-pi, pi].
    return std::fmod(a + t * qmFindShortestAngleSigned(a, b, QM_TWO_PI), QM_TWO_PI);
}

float qmAngleSlerpAtFixedSpeed(float a, float b, float speed, float k)
{
    // k scales the signed shortest difference before the step is clamped to at most speed either
    // way.
    float d = k * qmFindShortestAngleSigned(a, b, QM_TWO_PI);
    if (d > speed)
        d = speed;
    if (d < -speed)
        d = -speed;
    return std::fmod(a + d, QM_TWO_PI);
}

void qmRotatePointAboutAxis(Vec4& dst, const Vec4& p, const Vec4& pivot, const Vec4& axis, float a)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, axis, a);
    // w 0 keeps the offset a direction; p's w is carried through to dst, so dst may be p.
    Vec4 rel = {p.x - pivot.x, p.y - pivot.y, p.z - pivot.z, 0.0f};
    qmQuatRotateVector(rel, q, rel);
    dst = {pivot.x + rel.x, pivot.y + rel.y, pivot.z + rel.z, p.w};
}

namespace
{
Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float Length(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace

float qmTwoBoneSolve(const Vec4& root, const Vec4& joint, const Vec4& end, const Vec4& target, Vec4& jointOut,
                     Vec4& endOut, const Vec4* plane)
{
    float a = Length(Sub(joint, root));
    float b = Length(Sub(end, joint));
    float c = Length(Sub(target, root));

    Vec4 normal;
    // Without a given normal the plane comes from root, joint and end, and is rebuilt from root,
    // joint and target when qmPlaneFromPoints returns more than 0.9924.
    if (plane)
    {
        normal = *plane;
    }
    else if (qmPlaneFromPoints(normal, root, joint, end) > 0.9924f)
    {
        qmPlaneFromPoints(normal, root, joint, target);
    }

    Vec4 rootFoot, endFoot;
    qmPointPlaneDistance(normal, joint, root, &rootFoot);
    qmPointPlaneDistance(normal, joint, end, &endFoot);
    float B = Length(Sub(rootFoot, joint));
    float D = Length(Sub(endFoot, joint));
    // H and L are the other legs of right triangles with hypotenuses a and b; fabs keeps a
    // slightly negative difference from rounding out of sqrt.
    float H = std::sqrt(std::fabs(a * a - B * B));
    float L = std::sqrt(std::fabs(b * b - D * D));

    // For a flat chain (H = L = 0, B = a, D = b) this is the law of cosines at the joint: a = b =
    // 1 with c = sqrt(2) gives 0 and bend pi/2, c = 2 gives -1 and bend 0.
    float quotient = 2.0f * H * L + a * a + b * b - c * c;
    float denominator = 2.0f * B * D;
    if (denominator != 0.0f)
        quotient /= denominator;
    float interior = quotient >= 1.0f ? 0.0f : (quotient <= -1.0f ? QM_PI : std::acos(quotient));
    float bend = QM_PI - interior;

    Vec4 along;
    qmVectorNormalise(along, Sub(joint, root));
    // e is the end laid straight along root-to-joint at length b, then turned by bend about the
    // normal through the joint.
    Vec4 e = {joint.x + b * along.x, joint.y + b * along.y, joint.z + b * along.z, 1.0f};
    // The normal is (joint - root) x (end - root), so the bent end lies a positive turn from the straight
    // one; turning the other way would fold the knee to the far side and move an already solved chain.
    qmRotatePointAboutAxis(e, e, joint, normal, bend);

    Vec4 fromDir, toDir;
    qmVectorNormalise(fromDir, Sub(e, root));
    qmVectorNormalise(toDir, Sub(target, root));
    Quaternion q;
    // q turns the bent end's direction from root onto the target's; joint and e are then rotated
    // about root by it.
    qmQuatFromTo(q, fromDir, toDir, 2);

    Matrix44 turn = qmIdentityMatrix;
    qmQuatToMatrix3x3Transposed(turn, q);
    Vec4 j, k;
    qmMatRotateVector(j, turn, Sub(joint, root));
    qmMatRotateVector(k, turn, Sub(e, root));
    jointOut = {root.x + j.x, root.y + j.y, root.z + j.z, 1.0f};
    endOut = {root.x + k.x, root.y + k.y, root.z + k.z, 1.0f};
    return bend;
}

void qmQuatCatmullRom(Quaternion& out, float t, const Quaternion& p0, const Quaternion& p1,
                      const Quaternion& p2, const Quaternion& p3)
{
    Quaternion r;
    qmCatmullRom(&r.x, t, p0.x, p1.x, p2.x, p3.x);
    qmCatmullRom(&r.y, t, p0.y, p1.y, p2.y, p3.y);
    qmCatmullRom(&r.z, t, p0.z, p1.z, p2.z, p3.z);
    qmCatmullRom(&r.w, t, p0.w, p1.w, p2.w, p3.w);
    out = r;
}
