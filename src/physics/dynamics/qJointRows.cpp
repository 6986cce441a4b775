// Whole-joint operations: the per-sub-step row update, setters over rows, scaling and the sliders.
#include "physics/dynamics/qJointRows.h"

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationJoints.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Copies v, rotates the copy in place by m, then forces w to 1 so the result can be passed on as a
// point.
Vec4 JrRotated(const Matrix44& m, const Vec4& v)
{
    Vec4 out = v;
    qmMatRotateVectorInPlace(m, out);
    out.w = 1.0f;
    return out;
}

// Gives the world point of a body-local anchor: the body's position plus the anchor turned by the
// body's rotation.
Vec4 JrPointOf(const SimulationBody* b, const Vec4& anchor)
{
    return qSimAdd3(b->position, JrRotated(b->rotation, anchor));
}

// Static bodies go to the row's static slot; a body there that turned dynamic comes back.
void JrStaticSlot(JointRow* r)
{
    // A body already parked in the slot belongs to whichever side is null. With both sides null,
    // it counts as side A.
    if (SimulationBody* s = r->staticBody)
    {
        const bool sideA = r->bodyA == nullptr;
        // Once the parked body turns dynamic, it goes back onto its side and gets its original
        // local anchor back from staticAnchor, and the slot is emptied.
        if (s->flags & BodyDynamic)
        {
            (sideA ? r->bodyA : r->bodyB) = s;
            (sideA ? r->localAnchorA : r->localAnchorB) = r->staticAnchor;
            r->staticBody = nullptr;
        }
        else
        {
            // The anchor follows the static body's pose.
            (sideA ? r->localAnchorA : r->localAnchorB) = JrPointOf(s, r->staticAnchor);
            r->flags &= ~JointFixedFrame;
        }
        // Once the parked body has been handled, the function returns, so the other side is not
        // checked for staticness in the same call.
        return;
    }
    // A row that is missing a body and has nothing parked is left unchanged.
    if (!r->bodyA || !r->bodyB)
        return;
    const bool aStatic = !(r->bodyA->flags & BodyDynamic);
    const bool bStatic = !(r->bodyB->flags & BodyDynamic);
    if (!aStatic && !bStatic)
        return;
    // When both bodies are static, A is the one parked, because aStatic is tested first.
    SimulationBody*& side = aStatic ? r->bodyA : r->bodyB;
    Vec4& anchor = aStatic ? r->localAnchorA : r->localAnchorB;
    // Parking saves the body-local anchor in staticAnchor so it can be restored, turns the side's
    // anchor into a world point, and nulls the side. Code that runs later then sees a row to the
    // world on that side.
    r->staticBody = side;
    r->staticAnchor = anchor;
    anchor = JrPointOf(side, anchor);
    side = nullptr;
}

bool JrAwake(const SimulationBody* b)
{
    return b && !(b->state & BodyAsleep);
}

// Modes 2 and 3 of a distance-limited row: the error left of the anchor gap d, and the axis errors from it.
Vec4 JrDistanceError(JointRow* r, const Vec4& d)
{
    // In mode 2, the component along axis 0 always passes through. The part across the axis counts
    // only beyond axisLimit[0]. Example: an across length of 5 with a limit of 3 scales across by
    // 2/5, which leaves an error of length 2. A limit of FLT_MAX ignores across entirely.
    Vec4 e = kSimZeroVector;
    if (r->distanceMode == 2)
    {
        const Vec4& axis = r->frameAWorld[0];
        const float along = qSimDot3(d, axis);
        const float lim = r->axisLimit[0];
        if (lim < FLT_MAX)
        {
            Vec4 across = d;
            qSimAddScaled3(across, axis, -along);
            const float l = std::sqrt(qSimDot3(across, across));
            if (l > lim)
                e = qSimScale3(across, (l - lim) / l);
        }
        qSimAddScaled3(e, axis, along);
    }
    else
    {
        // In the other modes the error is the radial excess. Example: |d| = 5 with distanceLimit 3
        // gives e = d × 0.4, which has length 2. Inside the limit the error stays zero.
        const float l = std::sqrt(qSimDot3(d, d));
        if (l > r->distanceLimit)
            e = qSimScale3(d, (l - r->distanceLimit) / l);
    }
    // Overwrites the axis errors that the main loop of JrUpdateRow computed, using the components
    // of e in A's world frame.
    for (int k = 0; k < 3; ++k)
        r->axisError[k] = qSimDot3(e, r->frameAWorld[k]);
    return e;
}

// Parking static bodies comes first, so the sides are settled before anything reads them. The row
// is then skipped when neither side is awake, and a null side counts as not awake.
void JrUpdateRow(JointRow* r)
{
    JrStaticSlot(r);
    if (!JrAwake(r->bodyA) && !JrAwake(r->bodyB))
        return;
    qJointUpdateFrames(r);
    if ((r->flags & JointTwistInUse) && r->twistLimit)
        qJointUpdateTwistTip(r);
    // JointLimitsActive is rebuilt on each update from the limit records. JointHolds is never set
    // here, only cleared by any error above JointHoldLimit.
    r->flags &= ~JointLimitsActive;
    // The cone record takes part only when the cone is in use and JointAltLimit is off. The twist
    // record takes part only when the twist is in use. Null entries are skipped.
    for (JointLimitRecord* rec :
         {(r->flags & JointConeInUse) && !(r->flags & JointAltLimit) ? r->coneLimit : nullptr,
          (r->flags & JointTwistInUse) ? r->twistLimit : nullptr})
        if (rec)
        {
            qJointLimitError(r, r->bodyA, r->bodyB, r->bodyA != nullptr, r->bodyB != nullptr, rec);
            if (rec->violation != 0.0f)
                r->flags |= JointLimitsActive;
            if (rec->violation > JointHoldLimit)
                r->flags &= ~JointHolds;
        }
    // Each world point is the body's position plus its world anchor offset. Without a body, the
    // world anchor itself is the point.
    const Vec4 pa = r->bodyA ? qSimAdd3(r->bodyA->position, r->worldAnchorA) : r->worldAnchorA;
    const Vec4 pb = r->bodyB ? qSimAdd3(r->bodyB->position, r->worldAnchorB) : r->worldAnchorB;
    const Vec4 d = qSimSub3(pb, pa);
    // freeCount is clamped to 0..3. The last freeCount axes are free within ±axisLimit, and the
    // other axes keep their full component. Example: with freeCount 1 and a limit of 2, c = 3.5
    // gives 1.5, c = −1 gives 0, and c = −2.5 gives −0.5.
    const int freeCount = r->freeAxisCount < 0 ? 0 : r->freeAxisCount > 3 ? 3 : r->freeAxisCount;
    Vec4 sep = kSimZeroVector;
    for (int k = 0; k < 3; ++k)
    {
        const Vec4& axis = r->frameAWorld[k];
        const float c = qSimDot3(d, axis);
        float e = c;
        if (k >= 3 - freeCount)
        {
            const float lim = r->axisLimit[k];
            e = c > lim ? c - lim : c < -lim ? c + lim : 0.0f;
        }
        r->axisError[k] = e;
        qSimAddScaled3(sep, axis, e);
    }
    // A row with no frame (a point row) keeps the whole separation.
    if (qSimDot3(r->frameAWorld[0], r->frameAWorld[0]) == 0.0f)
        sep = d;
    // A round-limited row with distanceMode above 1 replaces both sep and axisError. Otherwise, a
    // positive slackLength shortens the error. Example: a length of 5 with slack 2 gives keep =
    // 0.6, so the length becomes 3. A length within the slack gives zero.
    if ((r->flags & JointRoundLimit) && r->distanceMode > 1)
        sep = JrDistanceError(r, d);
    else if (r->slackLength > 0.0f)
    {
        const float len = std::sqrt(qSimDot3(sep, sep));
        const float keep = len > r->slackLength ? (len - r->slackLength) / len : 0.0f;
        sep = qSimScale3(sep, keep);
        for (float& e : r->axisError)
            e *= keep;
    }
    sep.w = 1.0f;
    r->separation = sep;
    // JointHolds is cleared when the total separation, or any single axis error in magnitude,
    // exceeds JointHoldLimit.
    const float l = std::sqrt(qSimDot3(sep, sep));
    if (l > JointHoldLimit)
        r->flags &= ~JointHolds;
    for (float e : r->axisError)
        if (std::fabs(e) > JointHoldLimit)
            r->flags &= ~JointHolds;
    // A zero separation falls back to +x, so separationDir is never left undefined.
    r->separationDir = l > 0.0f ? qSimScale3(sep, 1.0f / l) : Vec4{1.0f, 0.0f, 0.0f, 1.0f};
}

// The first row and the row count; null for a spring.
JointRow* JrJoint(JointRow* joint, int& n)
{
    // A null joint or a spring returns null and leaves n untouched, which is why every caller
    // starts n at 0. Otherwise the function steps back to the joint's first row, so any row of the
    // joint may be passed in.
    if (!joint || joint->kind == JointSpring)
        return nullptr;
    JointRow* first = qJointFirstRow(joint);
    n = qJointRowCount(first->kind, first);
    return first;
}

void JrSetSystemGroup(JointRow* joint, int32_t value)
{
    int n = 0;
    if (JointRow* first = JrJoint(joint, n))
        for (int i = 0; i < n; ++i)
            first[i].systemGroup = value;
}

// FLT_MAX and both infinities count as open. NaN fails both comparisons, so it is open too.
bool JrFinite(float v)
{
    return v < FLT_MAX && v > -FLT_MAX;
}

// The slider rows at anchor + axis x m into storage (3 prismatic rows, or 2 hinge rows with angle limits).
JointRow* JrBuildSlider(void* storage, const SimSliderArgs& s, float m)
{
    // Body A's anchor is moved m along the axis. The angle limits apply only when both ends are
    // finite.
    const Vec4 a = qSimAdd3(s.anchors[0], qSimScale3(s.axis, m));
    const bool limited = JrFinite(s.angleMin) && JrFinite(s.angleMax);
    JointRow* first;
    if (!limited)
    {
        // The prismatic rows are created with JointLimitRows set, and the flag is then cleared on
        // all three rows.
        first = qJointCreatePrismatic(storage, s.bodies[0], s.bodies[1], &a, &s.anchors[1], s.axis,
                                      s.flags | JointLimitRows, s.userValue);
        if (!first)
            return nullptr;
        for (int i = 0; i < 3; ++i)
            first[i].flags &= ~JointLimitRows;
    }
    else
    {
        first = qJointCreateHingeLimited(storage, s.bodies[0], s.bodies[1], &a, &s.anchors[1], s.axis,
                                         s.angleMin, s.angleMax, s.flags | JointLimitRows, s.userValue);
        if (!first)
            return nullptr;
        // In the hinge case, the first row gets the round limit and the slide axis. The second
        // row's three axis limits are opened to FLT_MAX.
        first->flags |= JointRoundLimit;
        first[1].axisLimit[0] = first[1].axisLimit[1] = first[1].axisLimit[2] = FLT_MAX;
        first->slideAxisA = first->primaryAxis = s.axis;
    }
    // anchorShift holds −axis × m, the reverse of the offset applied to a. axisLimit[2] becomes a
    // half range about m. Example: a slide from −1 to 3 gives m = 1 and a limit of 2, so ±2 about
    // m, which covers −1..3. freeAxisCount of at least 1 makes axis 2 the limited free axis in
    // JrUpdateRow (k ≥ 3 − freeCount).
    first->anchorShift = qSimScale3(s.axis, -m);
    first->axisLimit[2] = JrFinite(s.slideMax) ? s.slideMax - m : FLT_MAX;
    first->freeAxisCount = first->freeAxisCount < 1 ? 1 : first->freeAxisCount;
    return first;
}

float JrMiddle(const SimSliderArgs& s)
{
    // Returns 0 when slideMax is open; slideMin alone is not checked.
    return JrFinite(s.slideMax) ? (s.slideMin + s.slideMax) * 0.5f : 0.0f;
}

void JrSetRowFactorsHook(JointRow* joint, float a, float b)
{
    qJointSetRowFactorsOfJoint(joint, a, b);
}
} // namespace

void qJointUpdateRows(JointRow* row, bool wholeJoint)
{
    // Spring joints are never updated. With wholeJoint false, only the given row is updated, even
    // when it is not the first row.
    if (!row || row->kind == JointSpring)
        return;
    if (!wholeJoint)
    {
        JrUpdateRow(row);
        return;
    }
    int n = 0;
    JointRow* first = JrJoint(row, n);
    for (int i = 0; i < n; ++i)
        JrUpdateRow(first + i);
}

void qJointRefreshWorldVectors(JointRow* joint)
{
    // Recomputes only the frames; no errors or limit records are touched.
    int n = 0;
    if (JointRow* first = JrJoint(joint, n))
        for (int i = 0; i < n; ++i)
            qJointUpdateFrames(first + i);
}

int qJointSetRowTag(JointRow* joint, int32_t value)
{
    int n = 0;
    // Returns 1 after tagging every row, and 0 for a null joint or a spring.
    JointRow* first = JrJoint(joint, n);
    if (!first)
        return 0;
    for (int i = 0; i < n; ++i)
        first[i].rowTag = value;
    return 1;
}

void qJointSetRowValue(JointRow* joint, float value)
{
    int n = 0;
    if (JointRow* first = JrJoint(joint, n))
        for (int i = 0; i < n; ++i)
            first[i].rowValue = value;
}

void qJointSetRowFactorsOfJoint(JointRow* joint, float a, float b)
{
    int n = 0;
    JointRow* first = JrJoint(joint, n);
    if (!first)
        return;
    for (int i = 0; i < n; ++i)
    {
        first[i].rowFactors[0] = a;
        first[i].rowFactors[1] = b;
        // JointFactorsZero is set on a row only when both factors are zero, and cleared otherwise,
        // so it always matches the latest call.
        if (a == 0.0f && b == 0.0f)
            first[i].flags |= JointFactorsZero;
        else
            first[i].flags &= ~JointFactorsZero;
    }
}

void qSimSystemSetJointFactor(SimulationSystem* system, float v)
{
    // Each joint gets (v, 0), so v = 0 also sets JointFactorsZero on every row.
    if (!system || !system->joints)
        return;
    for (int i = 0; i < system->jointCount; ++i)
        qJointSetRowFactorsOfJoint(system->joints[i], v, 0.0f);
}

void qJointSetSprings(JointRow* joint, float a, float b, float c, float d, float e, float f)
{
    int n = 0;
    JointRow* first = JrJoint(joint, n);
    if (!first)
        return;
    // A zero value keeps the current scale, so this setter cannot set any scale to zero.
    auto put = [](float& to, float value)
    {
        if (value != 0.0f)
            to = value;
    };
    for (int i = 0; i < n; ++i)
    {
        JointRow* r = first + i;
        put(r->stiffnessScale, a);
        put(r->dampingScale, b);
        if ((r->flags & JointTwistInUse) && r->twistLimit)
        {
            // The limit records receive scaled copies of the arguments. Example: c = 10 gives the
            // cone record a stiffness scale of 3.
            put(r->twistLimit->stiffnessScale, e * 0.05f);
            put(r->twistLimit->dampingScale, f * 0.4f);
        }
        // The four-point limit of flag 0x40 keeps no response values of its own.
        if ((r->flags & JointConeInUse) && !(r->flags & JointAltLimit) && r->coneLimit)
        {
            put(r->coneLimit->stiffnessScale, c * 0.3f);
            put(r->coneLimit->dampingScale, d * 0.6f);
        }
    }
}

void qSimSystemSetJointSprings(SimulationSystem* system, float a, float b, float c, float d, float e, float f)
{
    if (!system || !system->joints)
        return;
    for (int i = 0; i < system->jointCount; ++i)
        qJointSetSprings(system->joints[i], a, b, c, d, e, f);
}

void qJointTransformFrames(JointRow* joint, const Quaternion& q, const Vec4* t)
{
    int n = 0;
    JointRow* first = JrJoint(joint, n);
    if (!first)
        return;
    Matrix44 m, transposed, transform;
    qmQuatToMatrixAndTranspose(m, transposed, q);
    // The translation is zero when t is null. It is combined with the transposed rotation into a
    // single transform.
    qmMatSetTranslation(transform, t ? t->x : 0.0f, t ? t->y : 0.0f, t ? t->z : 0.0f, transposed);
    for (int i = 0; i < n; ++i)
    {
        JointRow* r = first + i;
        // Rows with both bodies are skipped, so a joint between two bodies is left entirely
        // unchanged.
        if (r->bodyA && r->bodyB)
            continue; // only the world's side of a joint has a frame in the world
        qJointTransformFixedSide(transposed, r, transform);
    }
}

void qSimSystemSolverRebuild(JointBlockSolver* block)
{
    if (!block)
        return;
    // Every joint's world vectors are refreshed before the block is built from them.
    for (int k = 0; k < block->jointCount; ++k)
        qJointRefreshWorldVectors(block->joints[k]);
    qJointBlockBuild(block);
}

void qSimSystemSolve(JointBlockSolver* block)
{
    if (!block || block->jointCount <= 0 || !block->joints)
        return;
    const JointRow* first = block->joints[0];
    // The world comes from the first joint, or else from that joint's body A, then its body B.
    // With none, the threshold falls back to 0.0001.
    const SimulationWorld* w = first->world;
    if (!w)
        w = first->bodyA ? first->bodyA->world : (first->bodyB ? first->bodyB->world : nullptr);
    block->threshold = w ? w->solverTolerance[1] : 0.0001f;
    // When qJointBlockErrors reports nothing to solve, the function returns before any build,
    // relaxation or impulse.
    if (!qJointBlockErrors(block))
        return;
    qJointBlockBuild(block);
    qJointBlockGaussSeidel(block, block->rhs, block->solution, block->inverseDiagonal);
    qJointBlockApply(block);
}

void qJointScaleRows(JointRow* joint, float factor)
{
    int n = 0;
    JointRow* first = JrJoint(joint, n);
    // A factor of exactly 1 returns at once, without visiting the rows.
    if (!first || factor == 1.0f)
        return;
    for (int i = 0; i < n; ++i)
        qJointScale(first + i, factor);
}

void qJointShiftAnchors(JointRow* joint, const Vec4* offsetA, const Vec4* offsetB)
{
    int n = 0;
    JointRow* first = JrJoint(joint, n);
    if (!first)
        return;
    for (int i = 0; i < n; ++i)
    {
        JointRow* r = first + i;
        // Rows flagged JointRelativeToFirst keep their anchors and frames. Every other row gets
        // its frames recomputed right after its anchors move.
        if (r->flags & JointRelativeToFirst)
            continue;
        if (offsetA)
            r->localAnchorA = qSimAdd3(r->localAnchorA, *offsetA);
        if (offsetB)
            r->localAnchorB = qSimAdd3(r->localAnchorB, *offsetB);
        qJointUpdateFrames(r);
    }
}

JointRow* qJointCreateSliderOfRange(void* storage, const SimSliderArgs& s)
{
    // When the build fails, null is returned. Otherwise every row, counted by the slider kind, is
    // re-marked as JointSlider.
    JointRow* first = JrBuildSlider(storage, s, JrMiddle(s));
    if (!first)
        return nullptr;
    const int n = qJointRowCount(JointSlider, first);
    for (int i = 0; i < n; ++i)
        first[i].kind = JointSlider;
    return first;
}

JointRow* qJointCreateSliderPair(void* storage, const SimSliderArgs& s)
{
    const bool limited = JrFinite(s.angleMin) && JrFinite(s.angleMax);
    // With angle limits there are two hinge rows plus a distance row (3 rows); without them, three
    // prismatic rows plus a distance row (4 rows). The distance row always takes the last slot.
    const int n = limited ? 3 : 4;
    bool allocated = false;
    // Without storage, n zeroed rows are allocated here and freed again if the slider build fails.
    if (!storage)
    {
        storage = qkAllocate(sizeof(JointRow) * size_t(n), qkAllocDesc(QK_AD_SIMULATION), QK_KIND_RAW,
                             alignof(JointRow), "Joint rows");
        if (!storage)
            return nullptr;
        std::memset(storage, 0, sizeof(JointRow) * size_t(n));
        allocated = true;
    }
    const float m = JrMiddle(s);
    JointRow* first = JrBuildSlider(storage, s, m);
    if (!first)
    {
        if (allocated)
            qkFree(storage);
        return nullptr;
    }
    // The distance row's anchor uses springRest along the axis, not the middle m. JointFirstRow
    // and JointCallerStorage are cleared on it.
    const Vec4 a = qSimAdd3(s.anchors[0], qSimScale3(s.axis, s.springRest));
    JointRow* last = qJointCreateDistance(first + (n - 1), s.bodies[0], s.bodies[1], &a, &s.anchors[1],
                                          s.springStiffness, 0.0f, 0.0f, s.flags, s.userValue, nullptr);
    if (last)
        last->flags &= ~(JointFirstRow | JointCallerStorage);
    // With angle limits the first row keeps 0x4 so that the row count reads 3.
    for (int i = 1; i < n; ++i)
        first[i].flags &= ~JointLimitRows;
    if (!limited)
        first->flags &= ~JointLimitRows;
    // The row count below is taken from n, so every row, the distance row included, becomes
    // JointSliderSpring.
    for (int i = 0; i < n; ++i)
        first[i].kind = JointSliderSpring;
    first->anchorShift = qSimScale3(s.axis, -m);
    // When the rows were allocated here, JointCallerStorage is cleared on the first row. With
    // caller storage, the flag stays as the creation left it.
    if (allocated)
        first->flags &= ~JointCallerStorage;
    return first;
}

void qJointRowsInstall()
{
    // Fills five hook entries of SimWorldHooks. Until this runs, the entries hold whatever they
    // held before.
    SimWorldHooks.jointCreateSlider = qJointCreateSliderOfRange;
    SimWorldHooks.jointCreateSliderSpring = qJointCreateSliderPair;
    SimWorldHooks.jointSetRowFactors = JrSetRowFactorsHook;
    SimWorldHooks.jointSetSystemGroup = JrSetSystemGroup;
    SimWorldHooks.simulationApplyJointForces = qSimulationJointDrives;
}
