// Angular limits of joints as distance conditions between two tips, one on each body, and the break test.
#include "kernel/qkMemory.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJoint_local.h"

#include <cstring>

using namespace joint_local;

namespace
{
// Returns a zeroed record from desc, or from the simulation allocator when desc is null. It
// returns nullptr on failure, which both add functions check.
JointLimitRecord* LimitNewRecord(const AllocDesc* desc)
{
    const AllocDesc* d = desc ? desc : qkAllocDesc(QK_AD_SIMULATION);
    auto* r = static_cast<JointLimitRecord*>(
        qkAllocate(sizeof(JointLimitRecord), d, QK_KIND_RAW, alignof(JointLimitRecord), "Joint limit"));
    if (r)
        std::memset(static_cast<void*>(r), 0, sizeof *r);
    return r;
}

// A's twist axis: A's reference axis 1 made perpendicular to B's axis, in A's frame. The product is taken in
// the order of the twist reference ((b x v) x b = +v across b) so that the two tips meet at rest.
Vec4 LimitTwistAxis(const JointRow* row)
{
    const Vec4& axisB = row->refAxisBWorld;
    Vec4 t;
    // When B's axis and A's reference axis 1 are parallel the product vanishes, and a
    // perpendicular comes from JointAxisBasis instead.
    if (!JointNormalised(qSimCross3(qSimCross3(axisB, row->refFrameAWorld[1]), axisB), t))
    {
        Vec4 v;
        JointAxisBasis(axisB, t, v);
    }
    return JointToBody(row->bodyA, t);
}

// Chord of a circle of radius s across angle: 2s·sin(angle/2). Above a right angle the cos form
// gives the chord for π − angle, which pairs with tip A being flipped. Example: with s = 1, π/3
// and 2π/3 both give 1, the second measured from the flipped tip.
float LimitChord(float s, float angle)
{
    return angle > QM_HALF_PI ? 2.0f * s * std::cos(angle * 0.5f) : 2.0f * s * std::sin(angle * 0.5f);
}
} // namespace

// Marks the cone in use even if no record can be allocated. An existing record is reused and
// re-initialised from refFrameA[0], refAxisB and coneAngle.
void qJointAddConeLimit(JointRow* row, const AllocDesc* desc)
{
    row->flags |= JointConeInUse;
    if (!row->coneLimit)
        row->coneLimit = LimitNewRecord(desc);
    if (row->coneLimit)
        qJointInitLimitRecord(row, row->coneLimit, row->refFrameA[0], row->refAxisB, row->coneAngle, 0);
}

// Same as the cone, but A's axis comes from LimitTwistAxis and the angle is twistHalfRange.
void qJointAddTwistLimit(JointRow* row, const AllocDesc* desc)
{
    row->flags |= JointTwistInUse;
    if (!row->twistLimit)
        row->twistLimit = LimitNewRecord(desc);
    if (row->twistLimit)
        qJointInitLimitRecord(row, row->twistLimit, LimitTwistAxis(row), row->refAxis2B, row->twistHalfRange,
                              1);
}

// Places each tip anchorSpacing along its axis from that body's local anchor and resets all
// per-step state. Angles above π/2 flip tip A and use sense 0. Smaller angles keep tip A and use
// sense 1, held while the tips stay within chord. Stiffness and damping are the row's values
// scaled by the twist or cone factor pair.
void qJointInitLimitRecord(JointRow* row, JointLimitRecord* r, const Vec4& axisA, const Vec4& axisB,
                           float angle, int isTwist)
{
    const float s = row->anchorSpacing;
    r->tipB = qSimScale3(axisB, s);
    if (angle > QM_HALF_PI)
    {
        r->tipA = qSimScale3(axisA, -s);
        r->sense = 0; // holds while the tips are at least chord apart
    }
    else
    {
        r->tipA = qSimScale3(axisA, s);
        r->sense = 1;
    }
    r->chord = LimitChord(s, angle);
    r->chord2 = r->chord * r->chord;
    r->tipA = qSimAdd3(r->tipA, row->localAnchorA);
    r->tipB = qSimAdd3(r->tipB, row->localAnchorB);
    r->tipAWorld = r->tipA;
    r->tipBWorld = r->tipB;
    r->error = {0.0f, 0.0f, 0.0f};
    r->inactive = 1.0f;
    r->normal = kSimZeroVector;
    r->violation = 0.0f;
    r->length2 = r->length = 0.0f;
    r->forceCache1 = r->forceCache2 = 0.0f;
    r->scaleMode = 0;
    r->scaleRatio = 1.0f;
    const float* k = isTwist ? SimLimitTwistFactors : SimLimitConeFactors;
    r->stiffness = row->stiffness * k[0];
    r->stiffnessScale = row->stiffnessScale * k[0];
    r->damping = row->damping * k[1];
    r->dampingScale = row->dampingScale * k[1];
}

// Recomputes tip A because the twist axis follows B's world axis, with the sign taken from sense
// as at init. Without body A the local tip also serves as the world tip.
void qJointUpdateTwistTip(JointRow* row)
{
    JointLimitRecord* r = row->twistLimit;
    if (!r || !(row->flags & JointTwistInUse))
        return;
    const float s = r->sense ? row->anchorSpacing : -row->anchorSpacing;
    r->tipA = qSimAdd3(row->localAnchorA, qSimScale3(LimitTwistAxis(row), s));
    if (!row->bodyA)
        r->tipAWorld = r->tipA;
}

// Brings the tips into world space, relative to the body position when offsetsA or offsetsB is
// set. It then forms e = tipB − tipA − (anchorB − anchorA) and measures its length against chord.
void qJointLimitError(JointRow* row, const SimulationBody* bodyA, const SimulationBody* bodyB, int offsetsA,
                      int offsetsB, JointLimitRecord* r)
{
    if (bodyA)
    {
        r->tipAWorld = JointToWorld(bodyA, r->tipA);
        if (!offsetsA)
            r->tipAWorld = qSimAdd3(r->tipAWorld, bodyA->position);
    }
    if (bodyB)
    {
        r->tipBWorld = JointToWorld(bodyB, r->tipB);
        if (!offsetsB)
            r->tipBWorld = qSimAdd3(r->tipBWorld, bodyB->position);
    }
    Vec4 e = qSimSub3(qSimAdd3(qSimSub3(row->worldAnchorB, row->worldAnchorA), r->tipAWorld), r->tipBWorld);
    e = qSimScale3(e, -1.0f);
    // With scaleMode set, the component f of e along the first row's axis 2 becomes f /
    // scaleRatio. For example, a ratio of 2 turns f = 0.4 into 0.2.
    if (r->scaleMode && r->scaleRatio != 0.0f)
    {
        const Vec4& axis = qJointFirstRow(row)->refFrameAWorld[2];
        const float f = qSimDot3(e, axis);
        qSimAddScaled3(e, axis, f / r->scaleRatio - f);
    }
    r->length2 = qSimDot3(e, e);
    r->length = std::sqrt(r->length2);
    // Coinciding tips have no direction of their own.
    r->normal = r->length > 0.0f ? qSimScale3(e, 1.0f / r->length) : kJointAxisX;
    // The record is active only when the sign of the violation matches sense. For sense 1 that
    // means tips farther apart than chord; for sense 0, closer, with a negative violation and an
    // error pointing against normal.
    r->violation = r->length - r->chord;
    if ((r->violation > 0.0f) == (r->sense != 0))
    {
        r->error = {r->violation * r->normal.x, r->violation * r->normal.y, r->violation * r->normal.z};
        r->inactive = 0.0f;
    }
    else
    {
        r->violation = 0.0f;
        r->error = {0.0f, 0.0f, 0.0f};
        r->inactive = 1.0f;
    }
    if (std::fabs(r->violation) > 3.0f)
        row->flags &= ~JointErrorLarge;
}

// Relaxing with keepViolation widens chord by any positive violation, so the current spread
// becomes the boundary. Without relax, chord is rebuilt from angle.
void qJointSetLimitAngle(JointRow* row, JointLimitRecord* r, float angle, int relax, int keepViolation)
{
    if (relax && !keepViolation)
        r->chord = 1e6f; // the limit is off
    else if (relax)
    {
        if (r->violation > 0.0f)
            r->chord += r->violation;
    }
    else
        r->chord = LimitChord(row->anchorSpacing, angle);
    r->chord2 = r->chord * r->chord;
}

// Stores the break settings on the first row and squares the forces, so qJointCheckBreak compares
// squared lengths.
void qJointSetBreakLimits(JointRow* row, uint32_t flags, float maxForce, float minForce, int32_t userValue)
{
    JointRow* first = qJointFirstRow(row);
    first->breakUserValue = userValue;
    // Free axes are counted from axis 2 down: the creator's axis bits name free axes in that order.
    if (first->freeAxisCount == 1)
    {
        // With one free axis, the caller's axis 0 bits move 4 places to frame axis 2, since each
        // axis k owns the two bits at 2k.
        const uint32_t a0 = flags & (JointBreakAxis0Above | JointBreakAxis0Below);
        flags = (flags & ~a0) | (a0 << 4);
    }
    else if (first->freeAxisCount == 2)
    {
        // With two free axes, caller axes 0 and 1 each move up one axis, to frame axes 1 and 2.
        // With 0 or 3 free axes the bits stay where they are.
        const uint32_t a0 = flags & (JointBreakAxis0Above | JointBreakAxis0Below);
        const uint32_t a1 = flags & (JointBreakAxis1Above | JointBreakAxis1Below);
        flags = (flags & ~(a0 | a1)) | (a1 << 2) | (a0 << 2);
    }
    first->breakFlags = flags | JointBreakEnabled;
    first->breakForceMin2 = minForce * minForce;
    first->breakForceMax2 = maxForce * maxForce;
}

// Returns the first bit that fires, or 0. Separation along frame axis k is tested against
// ±axisLimit[k], axes 0 to 2 with above before below. The squared constraint force is then tested
// against the squared bounds.
uint32_t qJointCheckBreak(const JointRow* row)
{
    const uint32_t bf = row->breakFlags;
    const Vec4& f = row->separation;
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t above = JointBreakAxis0Above << (2 * k);
        const uint32_t below = JointBreakAxis0Below << (2 * k);
        const float d = qSimDot3(f, row->frameAWorld[k]);
        if ((bf & above) && row->axisLimit[k] < d)
            return above;
        if ((bf & below) && d < -row->axisLimit[k])
            return below;
    }
    if (!(bf & (JointBreakForceAbove | JointBreakForceBelow)))
        return 0;
    Vec4 c = row->constraintForce;
    // freeCount is clamped to 0..3, and the free axes are the top ones: one free axis means only
    // axis 2.
    const int freeCount = row->freeAxisCount < 0 ? 0 : row->freeAxisCount > 3 ? 3 : row->freeAxisCount;
    for (int k = 0; k < 3; ++k)
    {
        const bool isFree = k >= 3 - freeCount;
        // Components along constrained axes, or along free axes, are removed from the force when
        // the matching drop bit is set.
        if ((!isFree && (bf & JointBreakDropConstrained)) || (isFree && (bf & JointBreakDropFree)))
            qSimAddScaled3(c, row->frameAWorld[k], -qSimDot3(c, row->frameAWorld[k]));
    }
    const float c2 = qSimDot3(c, c);
    if ((bf & JointBreakForceAbove) && c2 > row->breakForceMax2)
        return JointBreakForceAbove;
    if ((bf & JointBreakForceBelow) && c2 < row->breakForceMin2)
        return JointBreakForceBelow;
    return 0;
}

// The torque is kept on the first row, so any row of the joint can set it.
void qJointSetMotorTorque(JointRow* row, float torque)
{
    qJointFirstRow(row)->motorTorque = torque;
}

// Turns the first row's slide axis into world space through body A. It then applies −force to A at
// its world anchor and +force to B at its own, equal and opposite.
void qJointApplySlideForce(JointRow* row, float force)
{
    JointRow* first = qJointFirstRow(row);
    const Vec4 axis = JointToWorld(first->bodyA, first->slideAxisA);
    if (first->bodyA)
        qBodyAddForceAtPoint(first->bodyA, -force, axis, &first->worldAnchorA);
    if (first->bodyB)
        qBodyAddForceAtPoint(first->bodyB, force, axis, &first->worldAnchorB);
}
