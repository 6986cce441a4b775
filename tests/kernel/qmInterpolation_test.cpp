// Slerps, Catmull-Rom, angle helpers and the two-bone chain solver.
#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"

#include "kernel/qmExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Half the angle goes into z and w, so AboutZ(a) and AboutZ(b) have a dot of cos((b - a) / 2).
Quaternion AboutZ(float angle)
{
    return {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
}

float Dot(const Quaternion& a, const Quaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Uses only x, y and z, so points compare by position alone.
float Distance(const Vec4& a, const Vec4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

Quaternion Normalised(const Quaternion& q)
{
    float n = std::sqrt(Dot(q, q));
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}
} // namespace

TEST(qmInterpolation, SlerpBisectEndsAndShortestPath)
{
    const Quaternion a = AboutZ(0.2f), b = AboutZ(1.9f);
    const Quaternion negB = {-b.x, -b.y, -b.z, -b.w};
    Quaternion q;
    qmQuatSlerpBisect(q, a, b, 0.0f);
    ExpectQuatNear(q, a, 1e-5f);
    qmQuatSlerpBisect(q, a, b, 1.0f);
    ExpectQuatNear(q, b, 1e-5f);
    // negB is the same rotation as b, yet the result at t = 1 is b itself, so the far end is
    // flipped onto a's side.
    qmQuatSlerpBisect(q, a, negB, 1.0f); // b is negated when a . b < 0
    ExpectQuatNear(q, b, 1e-5f);
    for (float t = 0.0f; t <= 1.0f; t += 0.05f)
    {
        qmQuatSlerpBisect(q, a, b, t);
        EXPECT_NEAR(Dot(q, q), 1.0f, 1e-4f);
        // Components may stray 4e-3 from the exact turn AboutZ(0.2 + 1.7 t) while the length stays
        // within 1e-4 of one.
        ExpectQuatNear(q, AboutZ(0.2f + t * 1.7f), 4e-3f);
    }
}

TEST(qmInterpolation, SlerpBisectHalvingCount)
{
    // The number of halvings shows at the midpoints: a midpoint keeps the lower half (u = 1),
    // so the result is exactly the normalised bisector.
    struct Case
    {
        // Choosing 2 acos(d) makes the dot of the two ends exactly d, and d decides the halvings.
        float angle; // between a and b: cos(angle / 2) = d
        float t;
    } cases[] = {
        {2 * std::acos(0.95f), 0.5f},  // one halving
        {2 * std::acos(0.8f), 0.25f},  // two halvings: 0.25 is a midpoint of the second
        {2 * std::acos(0.5f), 0.125f}, // three halvings
        {2 * std::acos(0.5f), 0.375f},
    };
    for (const Case& c : cases)
    {
        Quaternion q;
        qmQuatSlerpBisect(q, AboutZ(0), AboutZ(c.angle), c.t);
        ExpectQuatNear(q, AboutZ(c.angle * c.t), 2e-5f);
    }
    // With d = 0.95 a quarter is not a midpoint: the lerp inside [0, 0.5] is close but not exact.
    Quaternion q;
    // The angle is about 0.635, so the exact quarter point has z = sin(0.079), about 0.079.
    float angle = 2 * std::acos(0.95f);
    qmQuatSlerpBisect(q, AboutZ(0), AboutZ(angle), 0.25f);
    EXPECT_NEAR(q.z, std::sin(angle * 0.125f), 1e-3f);
}

TEST(qmInterpolation, SlerpPolyAndNlerp)
{
    // d = 0.999995: the plain lerp, not normalised.
    const Quaternion a = {0, 0, 0, 1};
    // The ends are about 0.0063 radians apart; the zero tolerance below demands the unnormalised
    // half-way lerp bit for bit.
    const float d = 0.999995f;
    const Quaternion b = {0, 0, std::sqrt(1 - d * d), d};
    Quaternion q;
    qmQuatSlerpPoly(q, a, b, 0.5f);
    ExpectQuatNear(q, {0, 0, 0.5f * b.z, 0.5f + 0.5f * d}, 0);

    const Quaternion c = AboutZ(1.5f);
    for (float t = 0.0f; t <= 1.0f; t += 0.1f)
    {
        qmQuatSlerpPoly(q, a, c, t);
        ExpectQuatNear(q, AboutZ(1.5f * t), 4e-3f);
        // The expected value is the normalised lerp towards c, not towards -c, so nlerp flips the
        // far end first.
        qmQuatNlerp(q, a, {-c.x, -c.y, -c.z, -c.w}, t); // takes the short way
        EXPECT_NEAR(Dot(q, q), 1.0f, 1e-4f);
        ExpectQuatNear(q,
                       Normalised({(1 - t) * a.x + t * c.x, (1 - t) * a.y + t * c.y, (1 - t) * a.z + t * c.z,
                                   (1 - t) * a.w + t * c.w}),
                       1e-4f);
    }
}

TEST(qmInterpolation, CatmullRom)
{
    float out;
    // The curve passes through the inner points: t = 0 gives the second value and t = 1 the third,
    // whatever the outer ones are.
    EXPECT_EQ(*qmCatmullRom(&out, 0.0f, 5, 1, 2, 9), 1.0f);
    EXPECT_EQ(*qmCatmullRom(&out, 1.0f, 5, 1, 2, 9), 2.0f);
    EXPECT_EQ(*qmCatmullRom(&out, 0.5f, 0, 1, 2, 3), 1.5f); // evenly spaced points: linear
    Vec3 v;
    qmVec3CatmullRom(v, 1.0f, {0, 0, 0}, {1, 2, 3}, {4, 5, 6}, {0, 0, 0});
    EXPECT_EQ(v.y, 5.0f);
    Vec4 w;
    qmVec4CatmullRom(w, 0.0f, {0, 0, 0, 0}, {1, 2, 3, 4}, {4, 5, 6, 7}, {0, 0, 0, 0});
    EXPECT_EQ(w.w, 4.0f);
}

TEST(qmInterpolation, AngleHelpers)
{
    struct Case
    {
        // The signed result is negative when the short arc runs down from a: 0.1 to 6.2 is 6.1 up
        // but about 0.183 down.
        float a, b, shortest, signedShortest;
    } cases[] = {
        {0.1f, 6.2f, 0.1831853f, -0.1831853f},
        {0.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 0.0f, 1.0f, -1.0f},
        {-3.0f, 3.0f, 0.2831853f, -0.2831853f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(qmFindShortestAngle(c.a, c.b, QM_TWO_PI), c.shortest, 1e-5f) << c.a << " " << c.b;
        EXPECT_NEAR(qmFindShortestAngleSigned(c.a, c.b, QM_TWO_PI), c.signedShortest, 1e-5f)
            << c.a << " " << c.b;
    }
    struct Wrap
    {
        float x, wrapped;
    } wraps[] = {{4.0f, 4.0f - QM_TWO_PI},
                 {-4.0f, QM_TWO_PI - 4.0f},
                 {3.0f, 3.0f},
                 {10.0f, 10.0f - QM_TWO_PI * 2},
                 {QM_PI, QM_PI}};
    // The cases fit wrapping into (-pi, pi]: 10 loses two turns to about -2.566, and pi stays as
    // it is.
    for (const Wrap& w : wraps)
        EXPECT_NEAR(qmAngleWrap(w.x), w.wrapped, 1e-5f) << w.x;
    // Half of the short arc from 0.1 down past zero gives about 0.0084.
    EXPECT_NEAR(qmAngleSlerp(0.1f, 6.2f, 0.5f), 0.1f - 0.0915926f, 1e-5f);
    // The cases fit the last argument times the difference, capped in size at the third: 1.0 x 2
    // caps to 0.5, and 0.1 x 2 gives 0.2.
    EXPECT_NEAR(qmAngleSlerpAtFixedSpeed(0.0f, 2.0f, 0.5f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(qmAngleSlerpAtFixedSpeed(0.0f, 2.0f, 0.5f, 0.1f), 0.2f, 1e-6f);
    EXPECT_NEAR(qmAngleSlerpAtFixedSpeed(0.0f, -2.0f, 0.5f, 1.0f), -0.5f, 1e-6f);
}

TEST(qmInterpolation, RotatePointAboutAxis)
{
    Vec4 out;
    // The point lies 1 along X from the pivot (1, 1, 0); a quarter turn takes that offset to 1
    // along Y.
    qmRotatePointAboutAxis(out, {2, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 0}, QM_HALF_PI);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.y, 2.0f, 1e-6f); // right-handed about +Z
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
}

TEST(qmInterpolation, TwoBoneSolveReachesAndKeepsBoneLengths)
{
    // Two unit bones at a right angle, so the chain reaches at most 2 from the root.
    const Vec4 root = {0, 0, 0, 1}, joint = {1, 0, 0, 1}, end = {1, 1, 0, 1};
    struct Case
    {
        Vec4 target;
        // The bend is pi minus the inner joint angle, whose cosine is (2 - d^2) / 2 for target
        // distance d: d^2 = 1.69 gives about 1.726.
        float bend;
    } cases[] = {
        {{1, 1, 0, 1}, QM_HALF_PI}, // already there
        {{0, 1.2f, 0.5f, 1}, QM_PI - std::acos((2 - 1.69f) / 2)},
        {{0.3f, 0.4f, 0, 1}, QM_PI - std::acos((2 - 0.25f) / 2)},
    };
    for (const Case& c : cases)
    {
        Vec4 jointOut, endOut;
        float bend = qmTwoBoneSolve(root, joint, end, c.target, jointOut, endOut, nullptr);
        EXPECT_NEAR(bend, c.bend, 1e-4f);
        EXPECT_NEAR(Distance(jointOut, root), 1.0f, 1e-4f);
        EXPECT_NEAR(Distance(endOut, jointOut), 1.0f, 1e-4f);
        EXPECT_NEAR(Distance(endOut, c.target), 0.0f, 1e-3f);
    }
    // A solved chain stays where it is.
    Vec4 jointOut, endOut;
    qmTwoBoneSolve(root, joint, end, end, jointOut, endOut, nullptr);
    EXPECT_NEAR(Distance(jointOut, joint), 0.0f, 1e-4f);
    EXPECT_NEAR(Distance(endOut, end), 0.0f, 1e-4f);

    // Out of reach: the chain straightens towards the target.
    float bend = qmTwoBoneSolve(root, joint, end, {0, 5, 0, 1}, jointOut, endOut, nullptr);
    // The target is 5 away, beyond the reach of 2, so the chain lies straight along +Y.
    EXPECT_NEAR(bend, 0.0f, 1e-6f);
    EXPECT_NEAR(endOut.y, 2.0f, 1e-4f);
    EXPECT_NEAR(jointOut.y, 1.0f, 1e-4f);

    // A straight chain bends in the plane through the target.
    bend = qmTwoBoneSolve(root, joint, {2, 0, 0, 1}, {1, 1, 0, 1}, jointOut, endOut, nullptr);
    // A straight chain has no bend plane of its own; the target supplies it, so the joint keeps z
    // = 0.
    EXPECT_NEAR(bend, QM_HALF_PI, 1e-4f);
    EXPECT_NEAR(Distance(endOut, {1, 1, 0, 1}), 0.0f, 1e-3f);
    EXPECT_NEAR(jointOut.z, 0.0f, 1e-5f);
}
