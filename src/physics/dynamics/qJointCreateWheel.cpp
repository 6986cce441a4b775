// The wheel joint: an axle point, two axle rows measured from the first row's anchor, steering, and an
// optional suspension spring row.
#include "kernel/qkMemory.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJoint_local.h"

#include <cstring>

using namespace joint_local;

// Row 0 holds the anchor point and is free along the suspension axis when limits apply. Rows 1 and
// 2 hold two axle points, row 2 at the steered tip. Row 3, present only with limits and a non-zero
// stiffness, is the suspension spring. The axle is given in B's frame and goes to world and then
// into A's, so every frame here is in A.
JointRow* qJointCreateWheel(void*, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                            const Vec4* anchorB, const Vec4& axle, const Vec4& suspensionAxis,
                            float steerAngle, float suspensionMin, float suspensionMax, float springStiffness,
                            uint32_t flags, int32_t userValue, const AllocDesc* desc)
{
    // The wheel owns its rows: a creator's storage is not used.
    const bool limits = JointFinite(suspensionMin) && JointFinite(suspensionMax) &&
                        !(suspensionMin == 0.0f && suspensionMax == 0.0f);
    // Limits apply only when both bounds are finite and not both zero. With 0 and 0 there is no
    // travel, and row 0 holds every axis.
    const int rows = limits && springStiffness != 0.0f ? 4 : 3;
    const uint32_t extra = rows == 4 ? uint32_t(JointSuspensionRow) : 0u;
    const Vec4 a = {suspensionAxis.x, suspensionAxis.y, suspensionAxis.z, 1.0f};
    const Vec4 w = JointToBody(bodyA, JointToWorld(bodyB, axle));
    const Vec4 axw = qSimCross3(a, w);
    // m is the middle of the range. Example: min −0.2 and max 0.4 give m = 0.1, so row 0's anchor
    // sits 0.1 along the axis with a travel of 0.3 either side.
    const float m = limits ? (suspensionMin + suspensionMax) * 0.5f : 0.0f;
    const Vec4 pa = JointPointOf(anchorA), pb = JointPointOf(anchorB);

    const Vec4 a0 = limits ? qSimAdd3(pa, qSimScale3(a, m)) : pa;
    JointRow* row =
        qJointCreate(rows, desc, nullptr, bodyA, bodyB, &a0, &pb, flags | 0x40000u | extra, userValue);
    if (!row)
        return nullptr;
    const AllocDesc* d = desc ? desc : qkAllocDesc(QK_AD_SIMULATION);
    auto* steer = static_cast<WheelSteeringRecord*>(qkAllocate(
        sizeof(WheelSteeringRecord), d, QK_KIND_RAW, alignof(WheelSteeringRecord), "Joint steering"));
    // A failed steering allocation frees the rows already made before returning nullptr.
    if (!steer)
    {
        qkFree(row);
        return nullptr;
    }
    const float s = row->anchorSpacing;
    steer->steerAxis = a;
    // The steered tip is the axle direction at anchorSpacing length, turned by steerAngle about
    // the suspension axis.
    steer->steerTip = JointTurned(qSimScale3(w, s), a, steerAngle);
    row->steering = steer;
    row->frameA[0] = axw;
    row->frameA[1] = w;
    row->frameA[2] = a;
    if (limits)
    {
        row->freeAxisCount = 1;
        row->axisLimit[2] = std::fabs(suspensionMax - m);
        row->slideAxisA = a;
    }
    else
        row->freeAxisCount = 0;
    row->primaryAxis = {axle.x, axle.y, axle.z, 1.0f};

    const Vec4 axleB = qSimAdd3(pb, qSimScale3(axle, s));
    const Vec4 a1 = qSimScale3(w, s);
    // Row 1 holds only the suspension axis at B's axle point and lets the other two axes move.
    JointRow* r1 =
        qJointCreate(rows, desc, row + 1, bodyA, bodyB, &a1, &axleB, flags | 0x1010000u | extra, userValue);
    r1->firstRow = row;
    r1->frameA[0] = a;
    r1->frameA[1] = axw;
    r1->frameA[2] = w;
    r1->freeAxisCount = 2;

    JointRow* r2 = qJointCreate(rows, desc, row + 2, bodyA, bodyB, &steer->steerTip, &axleB,
                                flags | 0x1010000u | extra, userValue);
    r2->firstRow = row;
    r2->frameA[0] = axw;
    r2->frameA[1] = w;
    r2->frameA[2] = a;
    // Row 2 frees only the suspension axis, tying the steered tip to B's axle point across both
    // other directions.
    r2->freeAxisCount = 1;

    if (rows == 4)
    {
        const Vec4 a3 = qSimAdd3(pa, qSimScale3(a, suspensionMin));
        // The spring row starts at suspensionMin along the axis. It holds axis 0, the suspension
        // axis, with the spring stiffness and leaves the other two unbounded.
        JointRow* r3 =
            qJointCreate(rows, desc, row + 3, bodyA, bodyB, &a3, &pb, flags | 0x210000u | extra, userValue);
        r3->freeAxisCount = 2;
        r3->axisLimit[1] = r3->axisLimit[2] = FLT_MAX;
        r3->stiffness = springStiffness;
        r3->frameA[0] = a;
        r3->frameA[1] = w;
        r3->frameA[2] = axw;
    }
    // Kind and frame update come last, once every row's frame is written.
    for (int i = 0; i < rows; ++i)
    {
        row[i].kind = JointWheel;
        qJointUpdateFrames(row + i);
    }
    return row;
}
