// Hinge set-ups: plain, limited and sprung hinges, two points along the axis plus an optional spring point.
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJoint_local.h"

using namespace joint_local;

// Fills outRef and outSide with two directions perpendicular to axis. Each step rebuilds one of
// them as a cross product of the other with axis. LimitedHingeRows stores the pair as the first
// two frame axes of both hinge rows.
void qJointHingeBasis(const SimulationBody* bodyA, const SimulationBody* bodyB, const Vec4& anchorA,
                      const Vec4& anchorB, const Vec4& axis, Vec4& outRef, Vec4& outSide)
{
    // The starting reference is a negated anchor. With a body B it is B's anchor passed through
    // JointCarry with the bodies swapped; otherwise it is A's own anchor.
    Vec4 ref = bodyB ? qSimScale3(JointCarry(bodyB, bodyA, anchorB), -1.0f) : qSimScale3(anchorA, -1.0f);
    Vec4 side;
    // side is the unit normal of ref and axis, and ref is rebuilt as axis x side so it is
    // perpendicular to axis. The else branch handles a cross product that cannot be normalised, as
    // when ref is zero or parallel to axis.
    if (JointNormalised(qSimCross3(ref, axis), side))
        ref = qSimCross3(axis, side);
    else
    {
        // The constant Z axis takes the place of ref, giving ref = unit(Z x axis) and side = ref x
        // axis.
        side = kJointAxisZ;
        if (JointNormalised(qSimCross3(side, axis), ref))
            side = qSimCross3(ref, axis);
        else
        {
            // Reached when axis also lies along Z. For example, axis (0,0,1) with a zero reference
            // fails both tests and yields ref X and side Y.
            ref = kJointAxisX;
            side = kJointAxisY;
        }
    }
    outRef = ref;
    outSide = side;
}

// Two rows sit at points h either side of each anchor along that body's axis, and holding both
// points together holds the hinge line. Row 0 constrains all three frame axes. Row 1 frees axis 2
// within h (free axes count down from axis 2, as qJointCheckBreak reads them), so it only holds
// the two directions across the line.
JointRow* qJointCreateHinge(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                            const Vec4* anchorB, const Vec4& axisA, const Vec4& axisB, uint32_t flags,
                            int32_t userValue)
{
    // Example: a spacing of 1 gives h = 0.5, so the points are a + 0.5·axisA and a − 0.5·axisA, 1
    // apart.
    const float h = SimJointPointSpacing * 0.5f;
    const Vec4 a = JointPointOf(anchorA), b = JointPointOf(anchorB);
    const Vec4 a0 = qSimAdd3(a, qSimScale3(axisA, h)), b0 = qSimAdd3(b, qSimScale3(axisB, h));
    const Vec4 a1 = qSimSub3(a, qSimScale3(axisA, h)), b1 = qSimSub3(b, qSimScale3(axisB, h));
    // Row 0 goes in the caller's storage with a row count of 2; row 1 is created in the slot right
    // after it.
    JointRow* row = qJointCreate(2, nullptr, storage, bodyA, bodyB, &a0, &b0, flags | 0xc0000u, userValue);
    if (!row)
        return nullptr;
    qJointCreate(2, nullptr, row + 1, bodyA, bodyB, &a1, &b1, flags | 0x80000u, userValue);
    Vec4 u, v;
    JointAxisBasis(axisA, u, v);
    // Both rows share one frame: u, then u x axisA, then axisA with w set to 1. The frame is
    // written before qJointUpdateFrames runs.
    for (int i = 0; i < 2; ++i)
    {
        JointRow* r = row + i;
        r->frameA[0] = u;
        r->frameA[1] = qSimCross3(u, axisA);
        r->frameA[2] = {axisA.x, axisA.y, axisA.z, 1.0f};
        qJointUpdateFrames(r);
        r->kind = JointHinge;
    }
    row[0].freeAxisCount = 0;
    row[1].freeAxisCount = 1;
    row[1].axisLimit[2] = h;
    // Only row 0 carries the primary axis, copied from its frame after the update.
    row->primaryAxis = row->frameA[2];
    return row;
}

namespace
{
// Rows 0 and 1 of the limited and the sprung hinge; rowCount rows are allocated.
JointRow* LimitedHingeRows(int rowCount, int32_t kind, void* storage, SimulationBody* bodyA,
                           SimulationBody* bodyB, const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis,
                           float minAngle, float maxAngle, uint32_t flags, int32_t userValue, Vec4& ref)
{
    const float h = SimJointPointSpacing * 0.5f;
    const Vec4 a = JointPointOf(anchorA), b = JointPointOf(anchorB);
    // Only one axis is given, in A's frame. B's copy comes from JointCarry, so both bodies place
    // their points along the same line.
    const Vec4 axisB = JointCarry(bodyA, bodyB, axis);
    const Vec4 a0 = qSimAdd3(a, qSimScale3(axis, h)), b0 = qSimAdd3(b, qSimScale3(axisB, h));
    const Vec4 a1 = qSimSub3(a, qSimScale3(axis, h)), b1 = qSimSub3(b, qSimScale3(axisB, h));
    // rowCount is passed to both rows, so the sprung variant keeps a third slot free at row+2.
    JointRow* row =
        qJointCreate(rowCount, nullptr, storage, bodyA, bodyB, &a0, &b0, flags | 0xc0004u, userValue);
    if (!row)
        return nullptr;
    qJointCreate(rowCount, nullptr, row + 1, bodyA, bodyB, &a1, &b1, flags | 0x80004u, userValue);
    Vec4 side;
    // ref is also handed back to the caller, where the sprung hinge uses it to place its spring
    // point.
    qJointHingeBasis(bodyA, bodyB, a, b, axis, ref, side);
    for (int i = 0; i < 2; ++i)
    {
        JointRow* r = row + i;
        r->frameA[0] = ref;
        r->frameA[1] = side;
        r->frameA[2] = {axis.x, axis.y, axis.z, 1.0f};
        qJointUpdateFrames(r);
        r->kind = kind;
    }
    // With both angles finite the cone is centred on the range: ref turned by the middle angle m
    // is A's rest direction, and half the range is the cone angle. Example: min −0.5 and max 1.5
    // give m = 0.5 and a cone angle of 1.0 either side.
    if (JointFinite(minAngle) && JointFinite(maxAngle))
    {
        const float m = (minAngle + maxAngle) * 0.5f;
        row->refFrameA[0] = JointTurned(ref, axis, m);
        row->refAxisB = JointCarry(bodyA, bodyB, ref);
        row->coneAngle = row->coneAngle2 = maxAngle - m;
        qJointUpdateFrames(row);
        // qJointAddConeLimit reads refFrameA[0], refAxisB and coneAngle, so all three are set
        // before it runs.
        qJointAddConeLimit(row, nullptr);
    }
    else
        row->flags &= ~JointLimitRows;
    // Row 1 never keeps the limit rows; row 0 keeps them only when both bounds are finite.
    row[1].flags &= ~JointLimitRows;
    row[0].freeAxisCount = 0;
    row[1].freeAxisCount = 1;
    row[1].axisLimit[2] = h;
    row->primaryAxis = row->frameA[2];
    return row;
}
} // namespace

// The reference direction is not needed here and is dropped.
JointRow* qJointCreateHingeLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                   const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float minAngle,
                                   float maxAngle, uint32_t flags, int32_t userValue)
{
    Vec4 ref;
    return LimitedHingeRows(2, JointHingeLimited, storage, bodyA, bodyB, anchorA, anchorB, axis, minAngle,
                            maxAngle, flags, userValue, ref);
}

// Builds the limited hinge with three rows, then adds a spring row at row+2. That row joins a
// point on A, ref turned by restAngle about the axis, to a point on B, ref carried into B, both
// anchorSpacing from the anchors. Its frame is the constant X, Y, Z axes with none free, and the
// spring stiffness is stored on this row.
JointRow* qJointCreateHingeSpring(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float minAngle,
                                  float maxAngle, float restAngle, float stiffness, uint32_t flags,
                                  int32_t userValue)
{
    Vec4 ref;
    JointRow* row = LimitedHingeRows(3, JointHingeSpring, storage, bodyA, bodyB, anchorA, anchorB, axis,
                                     minAngle, maxAngle, flags, userValue, ref);
    if (!row)
        return nullptr;
    // s is read from row 0, so it is the spacing qJointCreate assigned there.
    const float s = row->anchorSpacing;
    const Vec4 a2 = qSimAdd3(JointPointOf(anchorA), qSimScale3(JointTurned(ref, axis, restAngle), s));
    const Vec4 b2 = qSimAdd3(JointPointOf(anchorB), qSimScale3(JointCarry(bodyA, bodyB, ref), s));
    JointRow* r2 = qJointCreate(3, nullptr, row + 2, bodyA, bodyB, &a2, &b2, flags | 0x290006u, userValue);
    r2->flags &= ~JointLimitRows;
    r2->kind = JointHingeSpring;
    r2->frameA[0] = kJointAxisX;
    r2->frameA[1] = kJointAxisY;
    r2->frameA[2] = kJointAxisZ;
    r2->freeAxisCount = 0;
    r2->stiffness = stiffness;
    qJointUpdateFrames(r2);
    return row;
}
