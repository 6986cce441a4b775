// Joint rows: creation of one row, row counts, the frame refresh, release, and the helpers that move,
// scale, steer or query a joint.
#include "physics/dynamics/qJoint.h"

#include "kernel/qkMemory.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qJoint_local.h"

#include <cstring>

using namespace joint_local;

// Only the first row is set up here; when rows are allocated, the others are just zeroed and left
// for the kind's own set-up. A row built in caller storage is flagged JointCallerStorage, which is
// what keeps qJointRelease from freeing it.
JointRow* qJointCreate(int rowCount, const AllocDesc* desc, void* storage, SimulationBody* bodyA,
                       SimulationBody* bodyB, const Vec4* anchorA, const Vec4* anchorB, uint32_t flags,
                       int32_t userValue)
{
    // Every row gets bit 0x4000000. A creator asking for JointCreatorRecordForce also gets 0x8000
    // (0x4008000 is 0x4000000 | 0x8000).
    flags |= (flags & JointCreatorRecordForce) ? 0x4008000u : 0x4000000u;
    JointRow* row;
    if (storage)
    {
        flags |= JointCallerStorage;
        row = static_cast<JointRow*>(storage);
    }
    else
    {
        // A count below 1 still allocates one row, so the returned pointer always has a row behind
        // it; for example, rowCount 0 allocates one JointRow.
        if (rowCount < 1)
            rowCount = 1;
        const AllocDesc* d = desc ? desc : qkAllocDesc(QK_AD_SIMULATION);
        row = static_cast<JointRow*>(
            qkAllocate(sizeof(JointRow) * size_t(rowCount), d, QK_KIND_RAW, alignof(JointRow), "Joint rows"));
        if (!row)
            return nullptr;
        // The whole block is cleared, not just the first row, so the rows after it start all zero.
        std::memset(static_cast<void*>(row), 0, sizeof(JointRow) * size_t(rowCount));
    }
    // Fields the set-ups never write (links, errors, group numbers) start at zero.
    std::memset(static_cast<void*>(row), 0, sizeof(JointRow));
    // Every field is written after the memset above, which wipes the row even when it came from
    // caller storage.
    row->flags = flags;
    row->bodyA = bodyA;
    row->bodyB = bodyB;
    for (int i = 0; i < 3; ++i)
        row->frameA[i] = row->frameAWorld[i] = row->refFrameA[i] = row->refFrameAWorld[i] = kSimZeroVector;
    row->refAxisB = row->refAxis2B = row->refAxisBWorld = row->refAxis2BWorld = kSimZeroVector;
    row->worldAnchorA = row->worldAnchorB = kSimZeroVector;
    row->constraintForce = row->constraintForce2 = row->staticAnchor = kSimZeroVector;
    row->separation = row->separationDir = row->anchorShift = kSimZeroVector;
    row->slideAxisA = row->primaryAxis = kSimZeroVector;
    row->staticBody = nullptr;
    row->localAnchorA = JointPointOf(anchorA);
    row->localAnchorB = JointPointOf(anchorB);
    // Angle and axis limits start at FLT_MAX and every scale at 1. A row with no further set-up
    // therefore gets the world's stiffness and damping unscaled from qJointUpdateStiffness and
    // qJointUpdateDamping.
    row->coneAngle = row->coneAngle2 = FLT_MAX;
    row->axisLimit[0] = row->axisLimit[1] = row->axisLimit[2] = FLT_MAX;
    row->twistHalfRange = FLT_MAX;
    row->stiffnessScale = row->dampingScale = 1.0f;
    row->poseAngleScale[0] = row->poseAngleScale[1] = row->poseAngleScale[2] = 1.0f;
    row->userValue = userValue;
    row->anchorSpacing = SimJointPointSpacing;
    return row;
}

// Kinds not listed, JointSpring among them, count one row. A null firstRow reads as flags 0: a
// wheel then counts 3, a slider 3 and a slider spring 4.
int qJointRowCount(int32_t kind, const JointRow* firstRow)
{
    const uint32_t f = firstRow ? firstRow->flags : 0u;
    switch (kind)
    {
    case JointHinge:
    case JointHingeLimited:
    case JointUniversal:
        return 2;
    case JointHingeSpring:
    case JointPrismatic:
    case JointPlane:
    case JointWeld:
        return 3;
    case JointWheel:
        return (f & JointSuspensionRow) ? 4 : 3;
    case JointSlider:
        return (f & JointLimitRows) ? 2 : 3;
    case JointSliderSpring:
        return (f & JointLimitRows) ? 3 : 4;
    default:
        return 1;
    }
}

JointRow* qJointFirstRow(JointRow* row)
{
    if (!row)
        return nullptr;
    // Without JointRelativeToFirst, the walk goes backwards through contiguous memory with no
    // other stop, so the joint's first row must carry JointFirstRow.
    if ((row->flags & JointRelativeToFirst) && row->firstRow)
        return row->firstRow;
    while (!(row->flags & JointFirstRow))
        --row;
    return row;
}

// World anchors are the local anchors turned by the body's rotation only; the body's position is
// added later by qJointGetAnchor. With no body, a side's local values already are world values.
void qJointUpdateFrames(JointRow* row)
{
    if (const SimulationBody* a = row->bodyA)
    {
        const Matrix44& m = a->rotation;
        row->worldAnchorA = JointRotated(m, row->localAnchorA);
        // JointFixedFrame keeps A's frame axes in world orientation while its anchor and reference
        // frame still turn with A.
        if (row->flags & JointFixedFrame)
            for (int i = 0; i < 3; ++i)
                row->frameAWorld[i] = row->frameA[i];
        else
            for (int i = 0; i < 3; ++i)
                row->frameAWorld[i] = JointRotated(m, row->frameA[i]);
        for (int i = 0; i < 3; ++i)
            row->refFrameAWorld[i] = JointRotated(m, row->refFrameA[i]);
    }
    else
    {
        row->worldAnchorA = row->localAnchorA;
        for (int i = 0; i < 3; ++i)
        {
            row->frameAWorld[i] = row->frameA[i];
            row->refFrameAWorld[i] = row->refFrameA[i];
        }
        // The flag is never cleared here, so A's frame axes stay world-fixed on later calls even
        // once a body A is present.
        row->flags |= JointFixedFrame;
    }
    // Side B has no frame of its own: only its anchor and its two reference axes follow B's
    // rotation.
    if (const SimulationBody* b = row->bodyB)
    {
        const Matrix44& m = b->rotation;
        row->worldAnchorB = JointRotated(m, row->localAnchorB);
        row->refAxisBWorld = JointRotated(m, row->refAxisB);
        row->refAxis2BWorld = JointRotated(m, row->refAxis2B);
    }
    else
    {
        row->worldAnchorB = row->localAnchorB;
        row->refAxisBWorld = row->refAxisB;
        row->refAxis2BWorld = row->refAxis2B;
    }
}

void qJointRefreshRows(JointRow* firstRow)
{
    // JointSpring is skipped, as qJointRelease likewise treats it as one record. Other kinds
    // refresh each contiguous row; a hinge, for example, refreshes 2.
    if (!firstRow || firstRow->kind == JointSpring)
        return;
    const int n = qJointRowCount(firstRow->kind, firstRow);
    for (int i = 0; i < n; ++i)
        qJointUpdateFrames(firstRow + i);
}

void qJointRelease(JointRow* firstRow)
{
    if (!firstRow)
        return;
    if (firstRow->kind == JointSpring)
    {
        if (!(firstRow->flags & JointCallerStorage))
            qkFree(firstRow);
        return;
    }
    // The limit and steering records are freed through the first row before the row itself, while
    // their pointers can still be read.
    qkFree(firstRow->coneLimit);
    qkFree(firstRow->twistLimit);
    qkFree(firstRow->steering);
    // The pointers are cleared for caller-owned rows, which outlive this call.
    firstRow->coneLimit = firstRow->twistLimit = nullptr;
    firstRow->steering = nullptr;
    if (!(firstRow->flags & JointCallerStorage))
        qkFree(firstRow);
}

void qJointGetAnchor(JointRow* row, Vec4& out, int side, int exact)
{
    JointRow* r = exact ? row : qJointFirstRow(row);
    const SimulationBody* body = side == 0 ? r->bodyA : r->bodyB;
    Vec4 p;
    // A hinge's first row stands for both of its rows: with A anchors (0,0,1) and (0,0,-1), the
    // midpoint (0,0,0) is used.
    if ((r->kind == JointHinge || r->kind == JointHingeLimited) && (r->flags & JointFirstRow))
    {
        const Vec4& p0 = side == 0 ? r[0].worldAnchorA : r[0].worldAnchorB;
        const Vec4& p1 = side == 0 ? r[1].worldAnchorA : r[1].worldAnchorB;
        p = qSimScale3(qSimAdd3(p0, p1), 0.5f);
    }
    else
        p = side == 0 ? r->worldAnchorA : r->worldAnchorB;
    // A side without a body already holds a world point; only w is set to 1.
    out = body ? qSimAdd3(p, body->position) : Vec4{p.x, p.y, p.z, 1.0f};
}

namespace
{
// The world point a world-side tip or anchor is scaled about: the row's anchor on its body side.
Vec4 JointScaleCentre(JointRow* row)
{
    Vec4 p;
    // The call passes exact as 1, so this row's own body-side anchor is used, body position
    // included. Side A is preferred when it has a body.
    qJointGetAnchor(row, p, row->bodyA ? 0 : 1, 1);
    return p;
}

Vec4 JointScaledAbout(const Vec4& v, const Vec4& centre, float f)
{
    // For example, v (2,0,0) about centre (1,0,0) with f 2 gives (3,0,0).
    return qSimAdd3(centre, qSimScale3(qSimSub3(v, centre), f));
}

float JointScaledLimit(float v, float f)
{
    // Values JointFinite rejects are returned unchanged.
    return JointFinite(v) ? v * f : v;
}
} // namespace

void qJointScale(JointRow* row, float factor)
{
    // A zero, negative or non-finite factor would divide the stiffnesses by nothing: refused.
    if (!row || factor == 1.0f || !(factor > 0.0f) || !std::isfinite(factor))
        return;
    // The centre must be read before the anchors change, since it is built from them.
    const Vec4 centre = JointScaleCentre(row);
    if (row->bodyA)
    {
        // Body-side anchors are offsets from the body, so scaling them about the body's origin is
        // enough. World-side points are scaled about the centre, so they keep their place relative
        // to the body-side anchor.
        row->localAnchorA = qSimScale3(row->localAnchorA, factor);
        row->worldAnchorA = qSimScale3(row->worldAnchorA, factor);
    }
    else
        row->localAnchorA = row->worldAnchorA = JointScaledAbout(row->worldAnchorA, centre, factor);
    if (row->bodyB)
    {
        row->localAnchorB = qSimScale3(row->localAnchorB, factor);
        row->worldAnchorB = qSimScale3(row->worldAnchorB, factor);
    }
    else
        row->localAnchorB = row->worldAnchorB = JointScaledAbout(row->worldAnchorB, centre, factor);
    row->staticAnchor = qSimScale3(row->staticAnchor, factor);
    for (int i = 0; i < 3; ++i)
        row->axisLimit[i] = JointScaledLimit(row->axisLimit[i], factor);
    row->restLength *= factor;
    row->anchorSpacing *= factor;
    // Lengths grow by the factor while stiffnesses shrink by it: factor 2 turns a stiffness of 100
    // into 50.
    row->stiffness /= factor;
    row->stiffnessScale /= factor;
    row->endSpringStiffness /= factor;
    auto scaleRecord = [&](JointLimitRecord* r)
    {
        if (row->bodyA)
        {
            r->tipA = qSimScale3(r->tipA, factor);
            r->tipAWorld = qSimScale3(r->tipAWorld, factor);
        }
        else
            r->tipA = r->tipAWorld = JointScaledAbout(r->tipAWorld, centre, factor);
        if (row->bodyB)
        {
            r->tipB = qSimScale3(r->tipB, factor);
            r->tipBWorld = qSimScale3(r->tipBWorld, factor);
        }
        else
            r->tipB = r->tipBWorld = JointScaledAbout(r->tipBWorld, centre, factor);
        r->chord *= factor;
        // chord2 is rebuilt from the scaled chord, so it stays chord squared: chord 0.5 with
        // factor 2 gives chord 1 and chord2 1.
        r->chord2 = r->chord * r->chord;
        r->stiffness /= factor;
        r->stiffnessScale /= factor;
    };
    // A cone record under JointAltLimit is left unscaled, as qJointUpdateStiffness and
    // qJointUpdateDamping also leave it alone.
    if (row->coneLimit && !(row->flags & JointAltLimit))
        scaleRecord(row->coneLimit);
    if (row->twistLimit)
        scaleRecord(row->twistLimit);
    if (row->kind == JointWheel && row->steering)
        row->steering->steerTip = qSimScale3(row->steering->steerTip, factor);
}

void qJointTransformFixedSide(const Matrix44& rotation, JointRow* row, const Matrix44& transform)
{
    // Directions only turn by rotation, with w reset to 1. Points go through the full transform.
    auto rotate = [&](Vec4& v)
    {
        qmMatRotateVectorInPlace(rotation, v);
        v.w = 1.0f;
    };
    auto place = [&](Vec4& v)
    {
        Vec4 out;
        qmMatTransformPoint(out, transform, {v.x, v.y, v.z, 1.0f});
        v = {out.x, out.y, out.z, 1.0f};
    };
    if (row->bodyA)
    {
        rotate(row->refAxisB);
        rotate(row->refAxis2B);
        rotate(row->refAxisBWorld);
        rotate(row->refAxis2BWorld);
        place(row->localAnchorB);
        // As in qJointUpdateFrames for a side without a body, the world copy equals the local one.
        // Only limit records flagged in use are moved.
        row->worldAnchorB = row->localAnchorB;
        if ((row->flags & JointConeInUse) && row->coneLimit)
        {
            place(row->coneLimit->tipB);
            row->coneLimit->tipBWorld = row->coneLimit->tipB;
        }
        if ((row->flags & JointTwistInUse) && row->twistLimit)
        {
            place(row->twistLimit->tipB);
            row->twistLimit->tipBWorld = row->twistLimit->tipB;
        }
        return;
    }
    // Here A is the world-fixed side, so its frames, axes, anchor and tips are moved instead.
    for (int i = 0; i < 3; ++i)
    {
        rotate(row->frameA[i]);
        rotate(row->frameAWorld[i]);
        rotate(row->refFrameA[i]);
        rotate(row->refFrameAWorld[i]);
    }
    rotate(row->slideAxisA);
    rotate(row->primaryAxis);
    place(row->localAnchorA);
    row->worldAnchorA = row->localAnchorA;
    if ((row->flags & JointConeInUse) && row->coneLimit)
    {
        place(row->coneLimit->tipA);
        row->coneLimit->tipAWorld = row->coneLimit->tipA;
    }
    if ((row->flags & JointTwistInUse) && row->twistLimit)
    {
        place(row->twistLimit->tipA);
        row->twistLimit->tipAWorld = row->twistLimit->tipA;
    }
}

void qJointUpdateStiffness(const SimulationWorld* world, JointRow* row)
{
    if (!world || !row || (row->flags & JointUserStiffness))
        return;
    // The base is scaled by the pair's effective mass unless SimCreateAbsoluteStiffness is set in
    // either flag word. For example, base 1000, mass factor 2 and stiffnessScale 0.5 give 1000.
    float k = world->jointStiffnessBase;
    // Creation flag 0x100: the base alone (older callers set it in the flag word).
    if (!((world->createFlags | world->flags) & SimCreateAbsoluteStiffness))
        k *= qBodyPairEffectiveMass(row->bodyA, row->bodyB);
    // The alternative record of flag 0x40 carries no stiffness of its own; the world sets its rows.
    // A twist limit without a cone limit takes its values all the same.
    if (row->flags & JointLimitRows)
    {
        if ((row->flags & JointConeInUse) && !(row->flags & JointAltLimit) && row->coneLimit)
            row->coneLimit->stiffness = k * row->coneLimit->stiffnessScale;
        if ((row->flags & JointTwistInUse) && row->twistLimit)
            row->twistLimit->stiffness = k * row->twistLimit->stiffnessScale;
    }
    row->stiffness = k * row->stiffnessScale;
}

void qJointUpdateDamping(const SimulationWorld* world, JointRow* row)
{
    if (!world || !row || (row->flags & JointUserDamping))
        return;
    const float base = world->jointDampingBase;
    // Unlike stiffness, damping is not scaled by mass: base 4 with scale 0.5 gives 2.
    row->damping = row->dampingScale * base;
    if (row->flags & JointLimitRows)
    {
        if ((row->flags & JointConeInUse) && !(row->flags & JointAltLimit) && row->coneLimit)
            row->coneLimit->damping = base * row->coneLimit->dampingScale;
        if ((row->flags & JointTwistInUse) && row->twistLimit)
            row->twistLimit->damping = base * row->twistLimit->dampingScale;
    }
}

void qJointSetSteering(JointRow* row, float angle)
{
    JointRow* first = qJointFirstRow(row);
    if (!first || first->kind != JointWheel || !first->steering)
        return;
    // The same sense as at creation: a positive angle turns the tip by +angle about the steering axis.
    const WheelSteeringRecord* s = first->steering;
    // The tip is turned from the stored creation tip on every call, so angles do not add up:
    // setting 0.3 twice leaves 0.3. Row 2 exists because a wheel counts 3 or 4 rows.
    first[2].localAnchorA = JointTurned(s->steerTip, s->steerAxis, angle);
    // Only the changed row is refreshed; the others keep their frames.
    qJointUpdateFrames(first + 2);
}
