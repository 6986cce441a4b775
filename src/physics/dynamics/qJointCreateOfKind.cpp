// Joint creation by kind id from a block of 17 parameters, as the simulation-data records give them.
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJoint_local.h"

#include <cstring>

using namespace joint_local;

namespace
{
// Which body's frame each parameter vector (P0-P3, P4-P7, P8-P11) belongs to: 0 none, 1 A, 2 B.
void KindVectorFrames(int32_t kind, int frames[3])
{
    // Kinds not listed take their vectors as given. Hinge and limited ball read P0 in A and P1 in
    // B. The wheel reads P0 in B and P1 in A, matching qJointCreateWheel, whose axle is given in B
    // and whose suspension axis is used in A.
    frames[0] = frames[1] = frames[2] = 0;
    switch (kind)
    {
    case JointBallLimited:
    case JointHinge:
        frames[0] = 1;
        frames[1] = 2;
        break;
    case JointHingeLimited:
    case JointHingeSpring:
    case JointPointOnLine:
    case JointPrismatic:
    case JointSlider:
    case JointSliderSpring:
    case JointPointOnPlane:
    case JointPlane:
    case JointSliderRange:
        frames[0] = 1;
        break;
    case JointUniversal:
    case JointPointOnLineLimited:
    case JointPlaneLimited:
        frames[0] = frames[1] = 1;
        frames[2] = 2;
        break;
    case JointWheel:
        frames[0] = 2;
        frames[1] = 1;
        break;
    case JointBoxLimit:
        frames[0] = frames[1] = 1;
        break;
    default:
        break;
    }
}

// Vector i is p[4i..4i+2] with w forced to 1; the fourth float of each group is never read. For
// example, i = 2 reads p[8], p[9] and p[10].
Vec4 KindVector(const JointCreateParams& p, int i)
{
    return {p.p[4 * i], p.p[4 * i + 1], p.p[4 * i + 2], 1.0f};
}

// Writes back only x, y and z, leaving p[4i+3] as it was.
void KindSetVector(JointCreateParams& p, int i, const Vec4& v)
{
    p.p[4 * i] = v.x;
    p.p[4 * i + 1] = v.y;
    p.p[4 * i + 2] = v.z;
}
} // namespace

// Dispatches to the creator for kind, after optionally moving world-space anchors and parameter
// vectors into body space. Vector slots overlap scalar slots, so which floats a kind reads is set
// by its case. For example, the limited ball reads P8-P10 as scalars and so never uses v2.
JointRow* qJointCreateOfKind(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                             const Vec4* anchorB, uint32_t flags, int32_t kind,
                             const JointCreateParams* params, int32_t userValue)
{
    // Negative ids, ids above JointSliderRange and the four listed ids all return nullptr.
    if (kind < 0 || kind > JointSliderRange || kind == 2 || kind == 3 || kind == 4 || kind == 8)
        return nullptr;
    JointCreateParams p;
    // Without params every value is zero.
    if (params)
        p = *params;
    else
        std::memset(&p, 0, sizeof p);
    Vec4 a = JointPointOf(anchorA), b = JointPointOf(anchorB);
    // Under this flag the anchors come in world space. They are moved into each body's frame, and
    // the flag is cleared so no creator sees it.
    if (flags & JointWorldAnchors)
    {
        a = JointToBody(bodyA, a);
        b = JointToBody(bodyB, b);
        flags &= ~JointWorldAnchors;
    }
    // Only the vectors a kind places in a body are converted; KindVectorFrames picks A or B for
    // each.
    if (flags & JointWorldParams)
    {
        int frames[3];
        KindVectorFrames(kind, frames);
        for (int i = 0; i < 3; ++i)
            if (frames[i])
                KindSetVector(p, i, JointToBody(frames[i] == 1 ? bodyA : bodyB, KindVector(p, i)));
    }
    const Vec4 v0 = KindVector(p, 0), v1 = KindVector(p, 1), v2 = KindVector(p, 2);
    const float* f = p.p;
    switch (kind)
    {
    case JointBall:
        return qJointCreateBall(storage, bodyA, bodyB, &a, &b, flags, userValue);
    case JointBallLimited:
        return qJointCreateBallLimited(storage, bodyA, bodyB, &a, &b, v0, v1, f[8], f[9], f[10], flags,
                                       userValue);
    case JointHinge:
        return qJointCreateHinge(storage, bodyA, bodyB, &a, &b, v0, v1, flags, userValue);
    case JointHingeLimited:
        return qJointCreateHingeLimited(storage, bodyA, bodyB, &a, &b, v0, f[4], f[5], flags, userValue);
    case JointHingeSpring:
        return qJointCreateHingeSpring(storage, bodyA, bodyB, &a, &b, v0, f[4], f[5], f[6], f[7], flags,
                                       userValue);
    case JointUniversal:
        return qJointCreateUniversal(storage, bodyA, bodyB, &a, &b, v0, v1, v2, f[12], f[13], f[14], flags,
                                     userValue);
    case JointWheel:
        // The wheel ignores storage and allocates its own rows. f[8] is the steer angle, f[10] and
        // f[11] the suspension range, and f[12] the spring stiffness.
        return qJointCreateWheel(storage, bodyA, bodyB, &a, &b, v0, v1, f[8], f[10], f[11], f[12], flags,
                                 userValue, nullptr);
    case JointPointOnLine:
        return qJointCreatePointOnLine(storage, bodyA, bodyB, &a, &b, v0, f[4], flags, userValue);
    case JointPointOnLineLimited:
        return qJointCreatePointOnLineLimited(storage, bodyA, bodyB, &a, &b, v0, v1, v2, f[12], f[13], f[14],
                                              f[15], flags, userValue);
    case JointPrismatic:
        return qJointCreatePrismatic(storage, bodyA, bodyB, &a, &b, v0, flags, userValue);
    case JointSlider:
    case JointSliderSpring:
    {
        // The world layer builds the sliders.
        SimSliderArgs s = {};
        s.bodies[0] = bodyA;
        s.bodies[1] = bodyB;
        s.anchors[0] = a;
        s.anchors[1] = b;
        s.axis = v0;
        s.slideMin = f[4];
        s.slideMax = f[5];
        s.angleMin = f[6];
        s.angleMax = f[7];
        s.flags = flags;
        s.userValue = userValue;
        if (kind == JointSlider)
            return qJointCreateSlider(storage, s);
        // Only the sprung slider reads f[8] and f[9].
        s.springRest = f[8];
        s.springStiffness = f[9];
        return qJointCreateSliderSpring(storage, s);
    }
    case JointPointOnPlane:
        return qJointCreatePointOnPlane(storage, bodyA, bodyB, &a, &b, v0, flags, userValue);
    case JointPlane:
        return qJointCreatePlane(storage, bodyA, bodyB, &a, &b, v0, flags, userValue);
    case JointPlaneLimited:
        return qJointCreatePlaneLimited(storage, bodyA, bodyB, &a, &b, v0, v1, v2, f[12], f[13], f[14], f[15],
                                        f[16], flags, userValue);
    case JointBoxLimit:
        // The three box limits are f[8], f[9] and f[10].
        return qJointCreateBoxLimit(storage, bodyA, bodyB, &a, &b, v0, v1, &f[8], flags, userValue);
    case JointWeld:
        return qJointCreateWeld(storage, bodyA, bodyB, &a, &b, flags, userValue);
    case JointDistance:
        // Stiffness, damping and rest length come from f[0], f[1] and f[2].
        return qJointCreateDistance(storage, bodyA, bodyB, &a, &b, f[0], f[1], f[2], flags, userValue,
                                    nullptr);
    case JointSpring:
        // The spring is a JointSpringRecord, not a row, so the caller has to tell it apart by
        // kind.
        return reinterpret_cast<JointRow*>(
            qJointCreateSpring(storage, bodyA, bodyB, &a, &b, f[0], f[1], f[2], flags, userValue));
    case JointSliderRange:
        return qJointCreateSliderRange(storage, bodyA, bodyB, &a, &b, v0, f[4], f[5], f[6], flags, userValue);
    default:
        return nullptr;
    }
}
