// Joint set-ups with free linear axes or no angular part: point on line, prismatic, point on plane, plane,
// box limit, weld, distance, spring and slider range.
#include "kernel/qkMemory.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJoint_local.h"

#include <cstring>

using namespace joint_local;

namespace
{
// Copies the direction with w set to 1, the form the hinge frames also use.
Vec4 LinearDir(const Vec4& v)
{
    return {v.x, v.y, v.z, 1.0f};
}

// Writes the three frame axes of a row; every caller follows with qJointUpdateFrames.
void LinearSetFrame(JointRow* row, const Vec4& x, const Vec4& y, const Vec4& z)
{
    row->frameA[0] = LinearDir(x);
    row->frameA[1] = LinearDir(y);
    row->frameA[2] = LinearDir(z);
}
} // namespace

// One row with the frame u, u x axis, axis. freeAxisCount 1 frees axis 2, along the line, within
// ±limit, while both perpendicular directions stay held.
JointRow* qJointCreatePointOnLine(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float limit,
                                  uint32_t flags, int32_t userValue)
{
    JointRow* row =
        qJointCreate(1, nullptr, storage, bodyA, bodyB, anchorA, anchorB, flags | 0x40000u, userValue);
    if (!row)
        return nullptr;
    Vec4 u, v;
    JointAxisBasis(axis, u, v);
    LinearSetFrame(row, u, qSimCross3(u, axis), axis);
    row->kind = JointPointOnLine;
    row->freeAxisCount = 1;
    row->axisLimit[2] = limit;
    // slideAxisA is the direction qJointApplySlideForce turns into world space to push the bodies
    // along the line.
    row->slideAxisA = row->primaryAxis = LinearDir(axis);
    qJointUpdateFrames(row);
    return row;
}

// Three rows: at the anchors, at points s along axis, and at points s along u, with B's offsets
// taken from vectors carried into B. Rows 0 and 1 leave only the axis free, which holds the slide
// line. Row 2 also frees u, so it only holds u x axis, the turn about the axis that the first two
// points cannot stop.
JointRow* qJointCreatePrismatic(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, uint32_t flags,
                                int32_t userValue)
{
    const float s = SimJointPointSpacing;
    Vec4 u, v;
    JointAxisBasis(axis, u, v);
    const Vec4 pa = JointPointOf(anchorA), pb = JointPointOf(anchorB);
    const Vec4 anchors[3][2] = {
        {pa, pb},
        {qSimAdd3(pa, qSimScale3(axis, s)), qSimAdd3(pb, qSimScale3(JointCarry(bodyA, bodyB, axis), s))},
        {qSimAdd3(pa, qSimScale3(u, s)), qSimAdd3(pb, qSimScale3(JointCarry(bodyA, bodyB, u), s))},
    };
    // Only row 0 takes the caller's storage and the extra flag bit; rows 1 and 2 follow it in the
    // same block.
    JointRow* row = qJointCreate(3, nullptr, storage, bodyA, bodyB, &anchors[0][0], &anchors[0][1],
                                 flags | 0x40000u, userValue);
    if (!row)
        return nullptr;
    for (int i = 1; i < 3; ++i)
        qJointCreate(3, nullptr, row + i, bodyA, bodyB, &anchors[i][0], &anchors[i][1], flags, userValue);
    const int freeCounts[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i)
    {
        LinearSetFrame(row + i, qSimCross3(u, axis), u, axis);
        qJointUpdateFrames(row + i);
        row[i].kind = JointPrismatic;
        row[i].freeAxisCount = freeCounts[i];
    }
    // The slide and primary axes live only on row 0, which qJointFirstRow leads to from any row.
    row->slideAxisA = row->primaryAxis = LinearDir(axis);
    return row;
}

// One row whose frame puts the normal on axis 0 and the in-plane directions on axes 1 and 2.
// freeAxisCount 2 frees those two, so only motion along the normal is held.
JointRow* qJointCreatePointOnPlane(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                   const Vec4* anchorA, const Vec4* anchorB, const Vec4& normal,
                                   uint32_t flags, int32_t userValue)
{
    JointRow* row =
        qJointCreate(1, nullptr, storage, bodyA, bodyB, anchorA, anchorB, flags | 0x40000u, userValue);
    if (!row)
        return nullptr;
    Vec4 u, v;
    JointAxisBasis(normal, u, v);
    LinearSetFrame(row, normal, u, v);
    row->kind = JointPointOnPlane;
    row->freeAxisCount = 2;
    row->primaryAxis = LinearDir(normal);
    qJointUpdateFrames(row);
    return row;
}

// Three rows at the anchor and at points s along u and along v, each holding only the normal
// component. Three points off one line kept in the plane also stop the body tilting out of it,
// while sliding and turning within the plane stay free.
JointRow* qJointCreatePlane(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                            const Vec4* anchorB, const Vec4& normal, uint32_t flags, int32_t userValue)
{
    const float s = SimJointPointSpacing;
    Vec4 u, v;
    JointAxisBasis(normal, u, v);
    const Vec4 pa = JointPointOf(anchorA), pb = JointPointOf(anchorB);
    const Vec4 anchors[3][2] = {
        {pa, pb},
        {qSimAdd3(pa, qSimScale3(u, s)), qSimAdd3(pb, qSimScale3(JointCarry(bodyA, bodyB, u), s))},
        {qSimAdd3(pa, qSimScale3(v, s)), qSimAdd3(pb, qSimScale3(JointCarry(bodyA, bodyB, v), s))},
    };
    JointRow* row = qJointCreate(3, nullptr, storage, bodyA, bodyB, &anchors[0][0], &anchors[0][1],
                                 flags | 0x40000u, userValue);
    if (!row)
        return nullptr;
    for (int i = 1; i < 3; ++i)
        qJointCreate(3, nullptr, row + i, bodyA, bodyB, &anchors[i][0], &anchors[i][1], flags, userValue);
    for (int i = 0; i < 3; ++i)
    {
        LinearSetFrame(row + i, normal, u, v);
        qJointUpdateFrames(row + i);
        row[i].kind = JointPlane;
        row[i].freeAxisCount = 2;
    }
    row->primaryAxis = LinearDir(normal);
    return row;
}

// One row with all three axes free, each limited to ±limits[k], so limits must hold three values.
// With JointRoundLimit the frame is the constant X, Y, Z axes; otherwise it is axis0, axis1 and
// their cross product, taken as given.
JointRow* qJointCreateBoxLimit(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                               const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis0, const Vec4& axis1,
                               const float limits[3], uint32_t flags, int32_t userValue)
{
    JointRow* row =
        qJointCreate(1, nullptr, storage, bodyA, bodyB, anchorA, anchorB, flags | 0x40000u, userValue);
    if (!row)
        return nullptr;
    if (flags & JointRoundLimit)
        LinearSetFrame(row, kJointAxisX, kJointAxisY, kJointAxisZ);
    else
        LinearSetFrame(row, axis0, axis1, qSimCross3(axis0, axis1));
    row->kind = JointBoxLimit;
    for (int i = 0; i < 3; ++i)
        row->axisLimit[i] = limits[i];
    row->freeAxisCount = 3;
    qJointUpdateFrames(row);
    return row;
}

// Three rows at the anchor and at points s along body Z and body Y, with the offsets passed
// through JointToBody for each body. freeAxisCount equals the row index. Row 0 holds every axis,
// row 1 holds X and Y at the Z point (the turns about X and Y), and row 2 holds X at the Y point
// (the turn about Z).
JointRow* qJointCreateWeld(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                           const Vec4* anchorB, uint32_t flags, int32_t userValue)
{
    const float s = SimJointPointSpacing;
    const Vec4 pa = JointPointOf(anchorA), pb = JointPointOf(anchorB);
    const Vec4 offsets[3] = {kSimZeroVector, {0.0f, 0.0f, s, 1.0f}, {0.0f, s, 0.0f, 1.0f}};
    const uint32_t rowFlags[3] = {flags | 0xc0000u, flags | 0x80000u, flags | 0x80000u};
    JointRow* row = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        const Vec4 a = qSimAdd3(pa, JointToBody(bodyA, offsets[i]));
        const Vec4 b = qSimAdd3(pb, JointToBody(bodyB, offsets[i]));
        // Row 0 goes in the caller's storage. Later rows follow it in the same block, which is why
        // row is only read from i = 1 on.
        JointRow* r = qJointCreate(3, nullptr, i == 0 ? storage : row + i, bodyA, bodyB, &a, &b, rowFlags[i],
                                   userValue);
        if (!r)
            return nullptr;
        if (i == 0)
            row = r;
        LinearSetFrame(r, JointToBody(bodyA, kJointAxisX), JointToBody(bodyA, kJointAxisY),
                       JointToBody(bodyA, kJointAxisZ));
        qJointUpdateFrames(r);
        r->kind = JointWeld;
        r->freeAxisCount = i;
    }
    return row;
}

// One row that keeps the anchors restLength apart with no free axis. A zero stiffness or damping
// sets neither the user flag nor the row value, so zero keeps what qJointCreate put there rather
// than meaning a zero spring.
JointRow* qJointCreateDistance(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                               const Vec4* anchorA, const Vec4* anchorB, float stiffness, float damping,
                               float restLength, uint32_t flags, int32_t userValue, const AllocDesc* desc)
{
    flags |= 0x50002u;
    if (stiffness != 0.0f)
        flags |= JointUserStiffness;
    if (damping != 0.0f)
        flags |= JointUserDamping;
    JointRow* row = qJointCreate(1, desc, storage, bodyA, bodyB, anchorA, anchorB, flags, userValue);
    if (!row)
        return nullptr;
    if (stiffness != 0.0f)
        row->stiffness = stiffness;
    if (damping != 0.0f)
        row->damping = damping;
    LinearSetFrame(row, kJointAxisX, kJointAxisY, kJointAxisZ);
    row->kind = JointDistance;
    row->restLength = restLength;
    row->freeAxisCount = 0;
    qJointUpdateFrames(row);
    return row;
}

// Builds a spring record, not a joint row: the three values are stored as given, and self1 and
// self2 point back at the record. Without caller storage the record is allocated from the
// simulation allocator, and nullptr is returned if that fails.
JointSpringRecord* qJointCreateSpring(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                      const Vec4* anchorA, const Vec4* anchorB, float value1, float value2,
                                      float value3, uint32_t flags, int32_t userValue)
{
    JointSpringRecord* r = static_cast<JointSpringRecord*>(storage);
    if (r)
        flags |= JointCallerStorage; // the release leaves it to its owner
    else
    {
        r = static_cast<JointSpringRecord*>(qkAllocate(sizeof(JointSpringRecord),
                                                       qkAllocDesc(QK_AD_SIMULATION), QK_KIND_RAW,
                                                       alignof(JointSpringRecord), "Joint spring"));
        if (!r)
            return nullptr;
    }
    // Zeroing first leaves every field not written below at zero.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->bodyA = bodyA;
    r->bodyB = bodyB;
    r->flags = flags;
    r->kind = JointSpring;
    r->anchorA = JointPointOf(anchorA);
    r->anchorB = JointPointOf(anchorB);
    r->value1 = value1;
    r->value2 = value2;
    r->value3 = value3;
    r->maxLength2 = 0.0f;
    r->self1 = r->self2 = r;
    r->userValue = userValue;
    return r;
}

// One row whose anchor on A is moved m along the axis, so the row measures from that point, with
// anchorShift keeping −m·axis. Axis 2 is free within maximum − m, or unbounded when maximum is not
// finite. For example, m = 1 and maximum = 2 give a travel of 1 either way.
JointRow* qJointCreateSliderRange(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float minimum,
                                  float maximum, float endSpringStiffness, uint32_t flags, int32_t userValue)
{
    const float m = JointMid(minimum, maximum);
    const Vec4 a = qSimAdd3(JointPointOf(anchorA), qSimScale3(axis, m));
    JointRow* row = qJointCreate(1, nullptr, storage, bodyA, bodyB, &a, anchorB, flags | 0x40000u, userValue);
    if (!row)
        return nullptr;
    row->anchorShift = qSimScale3(axis, -m);
    Vec4 u, v;
    JointAxisBasis(axis, u, v);
    LinearSetFrame(row, u, qSimCross3(u, axis), axis);
    qJointUpdateFrames(row);
    row->freeAxisCount = 1;
    row->kind = JointSliderRange;
    row->axisLimit[2] = JointFinite(maximum) ? maximum - m : FLT_MAX;
    // The slide axis points against axis, the reverse of the point-on-line joint.
    row->slideAxisA = qSimScale3(axis, -1.0f);
    row->primaryAxis = LinearDir(axis);
    row->endSpringStiffness = endSpringStiffness;
    qJointSetRowFactors(row, 0.0f, 20.0f); // first factor 0, second 20
    return row;
}
