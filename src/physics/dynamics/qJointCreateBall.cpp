// Joint set-ups built on the ball: ball, limited ball, universal, limited point on line, limited plane.
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJoint_local.h"

using namespace joint_local;

namespace
{
// Sets frame A to the kJointAxisX, kJointAxisY and kJointAxisZ constants, so the three constrained
// directions are those fixed axes.
void BallWorldAxes(JointRow* row)
{
    row->frameA[0] = kJointAxisX;
    row->frameA[1] = kJointAxisY;
    row->frameA[2] = kJointAxisZ;
}
} // namespace

// Reference frame A is built from axisA, a perpendicular u from JointAxisBasis, and axisA × u.
// With maxOnly set, twist counts as limited when only twistMax is finite; otherwise both bounds
// must be finite. A limited twist turns the B reference by JointMid of the bounds and stores
// twistMax minus that value as the half range. FLT_MAX marks no twist limit.
void joint_local::SetUpBallLimited(JointRow* row, const Vec4& axisA, const Vec4& axisB, float cone,
                                   float twistMin, float twistMax, bool maxOnly)
{
    Vec4 u, v;
    JointAxisBasis(axisA, u, v);
    row->refFrameA[0] = {axisA.x, axisA.y, axisA.z, 1.0f};
    row->refFrameA[1] = u;
    row->refFrameA[2] = qSimCross3(axisA, u);
    row->refAxisB = {axisB.x, axisB.y, axisB.z, 1.0f};
    const Vec4 r = JointTwistReference(row->bodyA, row->bodyB, axisA, axisB);
    const bool twist = maxOnly ? JointFinite(twistMax) : JointFinite(twistMin) && JointFinite(twistMax);
    if (twist)
    {
        const float m = JointMid(twistMin, twistMax);
        row->refAxis2B = JointTurned(r, axisB, m);
        row->twistHalfRange = twistMax - m;
    }
    else
    {
        row->refAxis2B = r;
        row->twistHalfRange = FLT_MAX;
    }
    // Frames are updated before the limits are added. Each limit is added only when its value is
    // finite.
    qJointUpdateFrames(row);
    row->coneAngle = row->coneAngle2 = cone;
    if (JointFinite(row->twistHalfRange))
        qJointAddTwistLimit(row, nullptr);
    if (JointFinite(cone))
        qJointAddConeLimit(row, nullptr);
}

JointRow* qJointCreateBall(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                           const Vec4* anchorB, uint32_t flags, int32_t userValue)
{
    // A single record with all three anchor directions constrained, so freeAxisCount is 0.
    JointRow* row =
        qJointCreate(1, nullptr, storage, bodyA, bodyB, anchorA, anchorB, flags | 0xc0002u, userValue);
    if (!row)
        return nullptr;
    row->kind = JointBall;
    BallWorldAxes(row);
    qJointUpdateFrames(row);
    row->freeAxisCount = 0;
    return row;
}

namespace
{
// Shared builder for the limited-ball set-ups. It allocates `rows` records and sets the kind,
// which callers may overwrite.
JointRow* BallLimitedRows(int rows, void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                          const Vec4* anchorA, const Vec4* anchorB, const Vec4& axisA, const Vec4& axisB,
                          float cone, float twistMin, float twistMax, uint32_t flags, int32_t userValue)
{
    JointRow* row =
        qJointCreate(rows, nullptr, storage, bodyA, bodyB, anchorA, anchorB, flags | 0xc0006u, userValue);
    if (!row)
        return nullptr;
    row->kind = JointBallLimited;
    BallWorldAxes(row);
    row->freeAxisCount = 0;
    SetUpBallLimited(row, axisA, axisB, cone, twistMin, twistMax, false);
    return row;
}
} // namespace

JointRow* qJointCreateBallLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axisA,
                                  const Vec4& axisB, float cone, float twistMin, float twistMax,
                                  uint32_t flags, int32_t userValue)
{
    return BallLimitedRows(1, storage, bodyA, bodyB, anchorA, anchorB, axisA, axisB, cone, twistMin, twistMax,
                           flags, userValue);
}

JointRow* qJointCreateUniversal(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                const Vec4* anchorA, const Vec4* anchorB, const Vec4& crossAxis,
                                const Vec4& axis, const Vec4& axisB, float cone, float twistMin,
                                float twistMax, uint32_t flags, int32_t userValue)
{
    // Builds two records: a limited ball about `axis`, and a second record placed directly after
    // it.
    JointRow* row = BallLimitedRows(2, storage, bodyA, bodyB, anchorA, anchorB, axis, axisB, cone, twistMin,
                                    twistMax, flags | 0x40004u, userValue);
    if (!row)
        return nullptr;
    row->kind = JointUniversal;
    // The second anchor pair is offset by the first record's anchorSpacing: along crossAxis on A,
    // and along d on B. Here d is axis × axisB in world space, expressed in B's frame. When that
    // cross product cannot be normalised, for example with parallel axes, d falls back to
    // crossAxis taken through body A.
    const float s = row->anchorSpacing;
    Vec4 d;
    if (!JointNormalised(qSimCross3(JointToWorld(bodyA, axis), JointToWorld(bodyB, axisB)), d))
        d = JointToWorld(bodyA, crossAxis);
    d = JointToBody(bodyB, d);
    const Vec4 a1 = qSimAdd3(JointPointOf(anchorA), qSimScale3(crossAxis, s));
    const Vec4 b1 = qSimAdd3(JointPointOf(anchorB), qSimScale3(d, s));
    JointRow* r1 = qJointCreate(2, nullptr, row + 1, bodyA, bodyB, &a1, &b1, flags | 0x4u, userValue);
    r1->kind = JointUniversal;
    // The second record's frame is axis, crossAxis and their cross product, and it leaves two axes
    // free.
    r1->frameA[0] = {axis.x, axis.y, axis.z, 1.0f};
    r1->frameA[1] = {crossAxis.x, crossAxis.y, crossAxis.z, 1.0f};
    r1->frameA[2] = qSimCross3(axis, crossAxis);
    qJointUpdateFrames(r1);
    r1->freeAxisCount = 2;
    return row;
}

JointRow* qJointCreatePointOnLineLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                         const Vec4* anchorA, const Vec4* anchorB, const Vec4& slideAxis,
                                         const Vec4& ballAxis, const Vec4& ballAxisB, float slideLimit,
                                         float cone, float twistMin, float twistMax, uint32_t flags,
                                         int32_t userValue)
{
    JointRow* row =
        qJointCreate(1, nullptr, storage, bodyA, bodyB, anchorA, anchorB, flags | 0x40004u, userValue);
    if (!row)
        return nullptr;
    // Frame A is u, u × slideAxis, then slideAxis itself as axis 2. Only axis 2 is free, and it is
    // bounded by slideLimit. The twist limit then needs only a finite twistMax.
    row->kind = JointPointOnLineLimited;
    Vec4 u, v;
    JointAxisBasis(slideAxis, u, v);
    row->frameA[0] = u;
    row->frameA[1] = qSimCross3(u, slideAxis);
    row->frameA[2] = {slideAxis.x, slideAxis.y, slideAxis.z, 1.0f};
    row->axisLimit[2] = slideLimit;
    row->freeAxisCount = 1;
    row->slideAxisA = row->primaryAxis = row->frameA[2];
    SetUpBallLimited(row, ballAxis, ballAxisB, cone, twistMin, twistMax, true);
    return row;
}

JointRow* qJointCreatePlaneLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                   const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis1,
                                   const Vec4& axis2, const Vec4& axisB, float limit1, float limit2,
                                   float cone, float twistMin, float twistMax, uint32_t flags,
                                   int32_t userValue)
{
    // The plane normal axis1 × axis2 serves as the ball's cone axis.
    const Vec4 n = qSimCross3(axis1, axis2);
    JointRow* row = BallLimitedRows(1, storage, bodyA, bodyB, anchorA, anchorB, n, axisB, cone, twistMin,
                                    twistMax, flags | 0x4u, userValue);
    if (!row)
        return nullptr;
    // After the ball set-up, frame A is replaced with the normal and the two in-plane axes, and
    // the frames are updated again. The two in-plane axes are free and limited by limit1 and
    // limit2.
    row->frameA[0] = n;
    row->frameA[1] = {axis1.x, axis1.y, axis1.z, 1.0f};
    row->frameA[2] = {axis2.x, axis2.y, axis2.z, 1.0f};
    qJointUpdateFrames(row);
    row->kind = JointPlaneLimited;
    row->axisLimit[1] = limit1;
    row->axisLimit[2] = limit2;
    row->freeAxisCount = 2;
    row->primaryAxis = n;
    return row;
}
